#include "firmware/KvBrlOsFirmwareUploadStrategy.h"

#include <vector>

#include "protocol/ExtendedFrame.h"
#include "firmware/DebugOutput.h"
#include "firmware/FirmwareFileCheck.h"
#include "firmware/FirmwareRecords.h"
#include "platform/Clock.h"
#include "platform/HidPort.h"
#include "platform/KvException.h"

namespace KvCom {

namespace {

constexpr std::uint8_t kRestart = 0x99;
constexpr std::uint8_t kFlashLock = 0x4A;
constexpr std::uint8_t kEraseFlash = 0x4B;
constexpr std::uint8_t kBeginUpload = 0x4C;
constexpr std::uint8_t kRecord = 0x4D;
constexpr std::uint8_t kEndUpload = 0x4E;
constexpr std::uint8_t kAbortUpload = 0x4F;
constexpr std::uint8_t kInstallSecondary = 0x5A;
constexpr std::uint8_t kProgressFrame = '[';
constexpr std::uint8_t kEndFrame = '\\';
// Frames the display sends while a secondary processor installs its firmware.
constexpr std::size_t kStatusFrameSize = 7;
// Offsets count from the start byte, which is at 0.
constexpr std::size_t kStatusKind = 3;
constexpr std::size_t kStatusValue = 5;

constexpr std::uint32_t kAfterRestartMs = 3000;
constexpr std::uint32_t kListingPauseMs = 100;
constexpr std::uint32_t kEraseMs = 3000;
constexpr std::uint32_t kBrailleWindowMs = 5000;
constexpr std::uint32_t kUsbWindowMs = 25000;

const char16_t* const kLoadTag = u"KvBrlOsFirmwareUploadStrategy::loadFirmware -- ";
const char16_t* const kSecondaryTag = u"KvBrlOsFirmwareUploadStrategy::updateSecondaryProcessor -- ";

KvString devicePathOf(SerialPort& port, const UploadDevice& device)
{
    if (auto* hid = dynamic_cast<HidPort*>(&port)) {
        char16_t path[kHidPathSize + 1] = {};
        hid->getDevicePath(path, static_cast<int>(kHidPathSize + 1));
        return KvString(path);
    }
    // Another kind of HID port: the device opened it on its own path.
    return device.getPortName();
}

}  // namespace

KvBrlOsFirmwareUploadStrategy::KvBrlOsFirmwareUploadStrategy(UploadDevice& owner) : device(owner) {}

void KvBrlOsFirmwareUploadStrategy::report(FirmwareUploadSink* sink, FirmwarePhase phase)
{
    if (sink)
        sink->phase(device.progressDevice(), phase);
}

// Unlike command, this neither purges nor pauses, and port exceptions pass through: uploadHexFile
// catches them, updateSecondaryProcessor lets them go to its caller.
bool KvBrlOsFirmwareUploadStrategy::sendFrame(SerialPort& port, std::uint8_t code, const std::uint8_t* data,
                                              std::size_t count)
{
    std::vector<std::uint8_t> frame = ExtendedFrame::build(device.getDeviceType(), code, data, count);
    port.writeBuffer(frame.data(), static_cast<unsigned>(frame.size()));
    std::uint8_t ack[ExtendedFrame::kAckSize] = {};
    port.readBuffer(ack, ExtendedFrame::kAckSize);
    return ExtendedFrame::acknowledges(ack);
}

// Every failure, exceptions included, comes back as false, so that loadFirmware can choose the
// exception that fits the step.
bool KvBrlOsFirmwareUploadStrategy::command(SerialPort* port, std::uint8_t code, const std::uint8_t* data,
                                            std::size_t count, std::uint32_t pauseMs)
{
    if (!port)
        return false;
    try {
        // Drops old input first, so that the bytes read below are the answer to this command and
        // not a leftover.
        port->purge();
        std::vector<std::uint8_t> frame = ExtendedFrame::build(device.getDeviceType(), code, data, count);
        port->writeBuffer(frame.data(), static_cast<unsigned>(frame.size()));
        // Gives a slow command time to finish before its acknowledgement is read; eraseFlash waits
        // 3000 ms here.
        if (pauseMs)
            sleepMs(pauseMs);
        std::uint8_t ack[ExtendedFrame::kAckSize] = {};
        port->readBuffer(ack, ExtendedFrame::kAckSize);
        return ExtendedFrame::acknowledges(ack);
    } catch (...) {
        return false;
    }
}

bool KvBrlOsFirmwareUploadStrategy::sendRestart(SerialPort* port, bool toBootLoader)
{
    const std::uint8_t target = toBootLoader ? 1 : 0;
    return command(port, kRestart, &target, 1);
}

bool KvBrlOsFirmwareUploadStrategy::setFlashLock(SerialPort* port, bool lock)
{
    const std::uint8_t value = lock ? 1 : 0;
    return command(port, kFlashLock, &value, 1);
}

bool KvBrlOsFirmwareUploadStrategy::eraseFlash(SerialPort* port)
{
    // The display acknowledges only once the flash is empty.
    return command(port, kEraseFlash, nullptr, 0, kEraseMs);
}

// Restarts the display and waits until the HID listing has at least as many entries as before. On
// success the port has been reopened; callers must go on with their own pointer passed in here,
// not with an earlier copy of it.
bool KvBrlOsFirmwareUploadStrategy::restartAndReconnect(SerialPort*& port, bool toBootLoader)
{
    HidDeviceList before;
    // Has to be taken before the restart, while the display is still listed; it is the count to
    // wait for.
    enumerateHidDevices(before);
    if (!sendRestart(port, toBootLoader))
        return false;
    // Without this wait the first listing could still contain the display that is about to drop
    // off.
    sleepMs(kAfterRestartMs);

    HidDeviceList after;
    int listings = 0;
    // The list starts empty, so with two displays attached before, listing goes on until two are
    // back. It gives up after kReconnectListings listings, each followed by a pause of 100 ms.
    while (after.count() < before.count()) {
        if (listings == kReconnectListings)
            return false;
        enumerateHidDevices(after);
        sleepMs(kListingPauseMs);
        ++listings;
    }

    KvString path;
    char16_t entry[kHidPathSize] = {};
    // A single entry is taken without comparing paths, so here the display may come back under a
    // changed path.
    if (after.count() <= 1) {
        after.get(0, entry, static_cast<int>(kHidPathSize));
        path = entry;
    } else {
        // With another of the maker's displays attached only an unchanged
        // path tells which one is ours.
        KvString current = devicePathOf(*port, device).substr(0, kHidPathSize);
        // Both sides are cut to kHidPathSize, the size of a listing entry, so that a long path can
        // still match. Without a match path stays empty and the reconnect fails rather than
        // opening another display.
        for (int i = 0; i < after.count(); ++i) {
            after.get(i, entry, static_cast<int>(kHidPathSize));
            if (KvStringView(entry).substr(0, kHidPathSize) == current) {
                path = current;
                break;
            }
        }
    }
    if (path.empty())
        return false;
    device.reopenPort(port, path.c_str());
    return true;
}

void KvBrlOsFirmwareUploadStrategy::loadFirmware(SerialPort& port, const char16_t* path, FirmwareUploadSink* sink)
{
    running.store(true);
    if (port.getPortType() != PortType::UsbHid)
        throw NoDeviceFoundException(taggedMessage(kLoadTag, u"No USB-HID port used."));

    // The whole file is checked before the display is restarted and its
    // flash erased: a file it would refuse half-way leaves it untouched.
    requireGoodFirmware(checkHexFirmwareFile(path, FirmwareTarget::IapFlash), kLoadTag);

    SerialPort* current = &port;
    report(sink, BootModeReached);
    if (!restartAndReconnect(current, true))
        throw CannotSwitchToEpromException(taggedMessage(kLoadTag, u"Cannot switch into IAP mode."));
    report(sink, PreparingFlash);
    if (!setFlashLock(current, false))
        throw CannotDeleteFlashException(taggedMessage(kLoadTag, u"Cannot unlock flash."));
    if (!restartAndReconnect(current, true))
        throw CannotDeleteFlashException(taggedMessage(kLoadTag, u"Cannot restart system after unlock flash."));
    if (!eraseFlash(current))
        throw CannotDeleteFlashException(taggedMessage(kLoadTag, u"Cannot erase flash."));
    report(sink, UploadingFile);
    if (!uploadHexFile(current, path, sink))
        throw ErrorWhileLoadingHexFileException(taggedMessage(kLoadTag, u"Cannot upload hex file."));
    setFlashLock(current, true);
    report(sink, LeavingBootMode);
    if (!restartAndReconnect(current, false))
        throw CannotSwitchToFlashException(taggedMessage(kLoadTag, u"Cannot restart system in normal mode."));
}

bool KvBrlOsFirmwareUploadStrategy::uploadHexFile(SerialPort*& port, const char16_t* path, FirmwareUploadSink* sink)
{
    if (!port)
        return false;
    try {
        port->purge();
        if (!sendFrame(*port, kBeginUpload, nullptr, 0))
            return false;
        const char16_t* name = path ? path : u"";
        std::vector<std::uint8_t> data = readFirmwareFile(name);
        const std::uint64_t length = data.size();
        if (sink) {
            sink->phase(device.progressDevice(), UploadingFile);
            sink->progress(device.progressDevice(), name, 1, 0, length, length, 0, 0);
        }
        std::uint64_t done = 0;
        for (const FirmwareRecord& record : cutFirmwareRecords(data.data(), data.size())) {
            done = record.next;
            if (!running.load()) {
                std::uint8_t ignored[ExtendedFrame::kAckSize] = {};
                std::vector<std::uint8_t> abort = ExtendedFrame::build(device.getDeviceType(), kAbortUpload);
                port->writeBuffer(abort.data(), static_cast<unsigned>(abort.size()));
                port->readBuffer(ignored, ExtendedFrame::kAckSize);
                restartAndReconnect(port, false);
                return false;
            }
            if (record.length > kMaxRecordLength)
                return false;
            if (!sendFrame(*port, kRecord, data.data() + record.start, record.length))
                return false;
            if (sink)
                sink->progress(device.progressDevice(), name, 1, 0, length, length, done, done);
        }
        if (sink)
            sink->progress(device.progressDevice(), name, 1, 0, length, length, done, done);
        port->purge();
        std::vector<std::uint8_t> end = ExtendedFrame::build(device.getDeviceType(), kEndUpload);
        port->writeBuffer(end.data(), static_cast<unsigned>(end.size()));
        std::uint8_t ack[ExtendedFrame::kAckSize] = {};
        port->readBuffer(ack, ExtendedFrame::kAckSize);
        return ExtendedFrame::acknowledges(ack);
    } catch (...) {
        return false;
    }
}

// Reads and discards single bytes until the start byte comes or the time is up. A read that throws
// counts as nothing received and is tried again. On true the start byte has been consumed, so the
// caller must put it into the frame itself.
bool KvBrlOsFirmwareUploadStrategy::waitForFrameStart(SerialPort& port, std::uint32_t timeoutMs)
{
    const Deadline deadline(timeoutMs);
    while (!deadline.passed()) {
        try {
            if (port.readByte() == ExtendedFrame::kStart)
                return true;
        } catch (const KvException&) {
        }
    }
    return false;
}

void KvBrlOsFirmwareUploadStrategy::executeBrailleFirmwareUpdate(SerialPort& port, const char16_t* fileName,
                                                                 SecondaryFirmwareUploadProgressSink* sink)
{
    updateSecondaryProcessor(port, BrailleController, fileName, sink);
}

void KvBrlOsFirmwareUploadStrategy::executeUsbFirmwareUpdate(SerialPort& port, const char16_t* fileName,
                                                             SecondaryFirmwareUploadProgressSink* sink)
{
    updateSecondaryProcessor(port, UsbController, fileName, sink);
}

void KvBrlOsFirmwareUploadStrategy::updateSecondaryProcessor(SerialPort& port, int target, const char16_t* fileName,
                                                             SecondaryFirmwareUploadProgressSink* sink)
{
    const char16_t* name = fileName ? fileName : u"";
    std::vector<std::uint8_t> data;
    data.push_back(target == UsbController ? 2 : 1);
    for (const char16_t* c = name; *c; ++c)
        data.push_back(static_cast<std::uint8_t>(*c & 0xFF));
    port.purge();
    if (!sendFrame(port, kInstallSecondary, data.data(), data.size()))
        throw NoDeviceFoundException(taggedMessage(kSecondaryTag, u"Cannot start secondary firmware upload."));
    port.purge();

    const std::uint32_t window = target == UsbController ? kUsbWindowMs : kBrailleWindowMs;
    const Deadline budget(kSecondaryUpdateBudgetMs);
    for (;;) {
        if (budget.passed())
            throw ErrorWhileLoadingHexFileException(
                taggedMessage(kSecondaryTag, u"Cannot finish updating secondary processor."));
        if (!waitForFrameStart(port, window))
            continue;
        std::uint8_t frame[kStatusFrameSize] = {ExtendedFrame::kStart};
        unsigned got = port.readBuffer(frame + 1, kStatusFrameSize - 1);
        // Only a whole frame from this display counts.
        if (got != kStatusFrameSize - 1 || frame[1] != device.getDeviceType())
            throw ErrorWhileLoadingHexFileException(taggedMessage(kSecondaryTag, u"unknown response from device"));
        const std::uint8_t value = frame[kStatusValue];
        if (frame[kStatusKind] == kProgressFrame) {
            writeDebugLine(u"updating progress: " + toDecimal(value) + u" \n");
            if (sink)
                sink->progress(device.progressDevice(), target, name, value);
            continue;
        }
        if (frame[kStatusKind] == kEndFrame) {
            writeDebugLine(u"finish updating progress with code: " + toDecimal(value) + u" \n");
            const char16_t* text = u"Cannot finish updating secondary processor.";
            switch (value) {
            case 0:
                if (sink)
                    sink->progress(device.progressDevice(), target, name, 100);
                return;
            case 1:
                throw HexFilesAreEmptyException(taggedMessage(kSecondaryTag, text));
            case 2:
                throw NoHexFileFoundException(taggedMessage(kSecondaryTag, text));
            case 3:
                throw CannotSwitchToEpromException(taggedMessage(kSecondaryTag, text));
            default:
                throw ErrorWhileLoadingHexFileException(taggedMessage(kSecondaryTag, text));
            }
        }
        throw ErrorWhileLoadingHexFileException(taggedMessage(kSecondaryTag, u"unknown response from device"));
    }
}

}  // namespace KvCom
