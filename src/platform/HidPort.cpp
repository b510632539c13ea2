/*
 * Finds the displays among the present HID interfaces and runs one as a byte stream. Opening
 * checks the path, opens the device, sizes the report buffers and starts the reader thread, and
 * only then sends control reports. After that writeBuffer cuts outgoing bytes into output reports,
 * while the reader thread stores incoming bytes in the ring and signals the reads. ringLock guards
 * the ring and its indices, eventLock the two signals, and neither is taken while the other is
 * held. Closing joins the reader before it frees the device and the buffers.
 */
#include "platform/HidPort.h"

#include <algorithm>

#include "config/ProductSettings.h"
#include "platform/DriverWindow.h"
#include "platform/Clock.h"
#include "platform/KvException.h"
#include "platform/Text.h"

namespace KvCom {

namespace {

constexpr std::uint8_t kDataOutReportId = 0x02;
constexpr std::uint8_t kDataInReportId = 0x01;
constexpr std::uint8_t kBridgeEnableReportId = 0xFB;
constexpr std::uint8_t kBridgeBaudReportId = 0xFD;
constexpr unsigned kInputBufferCount = 200;
constexpr int kInitialBaudRate = 19200;
constexpr std::uint32_t kSettleAfterOpenMs = 300;
constexpr std::uint32_t kSettleAfterCloseMs = 100;
constexpr std::uint32_t kPurgePauseMs = 50;
// A data report needs its ID, its count and at least one data byte.
constexpr unsigned kMinimumOutputReportLength = 3;
// Room for the longest control report (ID and four baud rate bytes), so a
// device declaring short reports never makes us write past the buffer.
constexpr std::size_t kMinimumReportBuffer = 6;

// Builds the lower-case text in front of the product ID, taking the vendor ID one hex digit at a
// time from the top: 0x12AB would give hid#vid_12ab&pid_.
KvString vendorPattern()
{
    static const char digits[] = "0123456789abcdef";
    KvString pattern = u"hid#vid_";
    for (int shift = 12; shift >= 0; shift -= 4)
        pattern.push_back(static_cast<char16_t>(digits[(KV_USB_VENDOR_ID >> shift) & 0xF]));
    pattern += u"&pid_";
    return pattern;
}

template <std::size_t N>
bool contains(const std::uint16_t (&ids)[N], std::uint16_t id)
{
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

}  // namespace

bool isAcceptedHidProductId(std::uint16_t productId) { return contains(kAcceptedHidProductIds, productId); }
bool isNativeHidProductId(std::uint16_t productId) { return contains(kNativeHidProductIds, productId); }

bool parseHidDevicePath(const char16_t* path, std::uint16_t& productId)
{
    if (!path)
        return false;
    KvStringView text(path);
    if (text.find(u"&mi_") != KvStringView::npos && text.find(u"&mi_00#") == KvStringView::npos)
        return false;
    static const KvString pattern = vendorPattern();
    std::size_t at = text.find(pattern);
    if (at == KvStringView::npos)
        return false;
    KvStringView digits = text.substr(at + pattern.size(), 4);
    if (digits.size() < 4)
        return false;
    unsigned value = 0;
    for (char16_t c : digits) {
        int v = hexDigitValue(c);
        if (v < 0)
            return false;
        // Digits 0054 run through 0, 0, 5 and 5 * 16 + 4 = 84. Four hex digits fit in 16 bits, so
        // the cast below loses nothing.
        value = value * 16 + static_cast<unsigned>(v);
    }
    productId = static_cast<std::uint16_t>(value);
    return true;
}

void HidDeviceList::clear() { entries.clear(); }

int HidDeviceList::count() const { return static_cast<int>(entries.size()); }

void HidDeviceList::add(std::uint8_t code, const char16_t* path)
{
    auto entry = std::make_unique<Entry>();
    entry->code = code;
    copyText(entry->path, kHidPathSize, KvStringView(path ? path : u""));
    entries.push_back(std::move(entry));
}

std::uint8_t HidDeviceList::get(int index, char16_t* buffer, int maximum) const
{
    if (index < 0 || index >= count())
        return 0;
    const Entry& entry = *entries[static_cast<std::size_t>(index)];
    if (buffer && maximum > 0)
        copyText(buffer, static_cast<std::size_t>(maximum), KvStringView(entry.path));
    return entry.code;
}

void enumerateHidDevices(HidDeviceList& list)
{
    list.clear();
    for (const KvString& path : hidBus().interfacePaths()) {
        std::uint16_t productId = 0;
        // The accepted IDs are all below 256, so the low byte kept as the code is the whole ID.
        if (parseHidDevicePath(path.c_str(), productId) && isAcceptedHidProductId(productId))
            list.add(static_cast<std::uint8_t>(productId & 0xFF), path.c_str());
    }
}

HidPort::HidPort(const char16_t* path) : HidPort(hidBus(), path) {}

HidPort::HidPort(HidBus& deviceBus, const char16_t* path) : bus(deviceBus)
{
    copyText(portLabel, kHidPortLabelSize, u"USB-HID");
    copyText(devicePath, kHidPathSize, KvStringView(path ? path : u""));
    std::uint16_t productId = 0;
    // Refused before the bus is asked to open anything. The accepted list is not consulted here;
    // only the enumeration filters by it.
    if (!parseHidDevicePath(devicePath, productId))
        throw UnableToOpenPortException(u"Invalide USB vendor and product ID");
    isSerialBridge = !isNativeHidProductId(productId);
    initializePort();
}

// Runs only from the constructor. When it throws, the destructor does not run, so each failure
// below must itself end the reader, release the device and give back a port taken from the driver.
void HidPort::initializePort()
{
    handle = openPort(devicePath);
    if (!handle)
        throw UnableToOpenPortException(u"Can not open port");

    capabilities = HidCapabilities{};
    if (!handle->getCapabilities(capabilities) || capabilities.outputReportLength < kMinimumOutputReportLength) {
        handle.reset();
        capabilities = HidCapabilities{};
        if (takenFromDriver)
            giveBackToDriver();
        throwUnableToOpen(u"HidPort::initializePort -- ", portLabel);
    }
    // Sized before the reader starts and left at that size until closeDevice has joined it,
    // because the reader holds a pointer into inputReport.
    outputReport.assign(std::max<std::size_t>(capabilities.outputReportLength + 1u, kMinimumReportBuffer), 0);
    inputReport.assign(capabilities.inputReportLength + 1u, 0);

    if (!readerThread.start([this] { readerLoop(); })) {
        // No thread, no input: the port cannot work, and callers expect a
        // port failure rather than a foreign exception.
        handle.reset();
        if (takenFromDriver)
            giveBackToDriver();
        throwUnableToOpen(u"HidPort::initializePort -- ", portLabel);
    }
    try {
        if (isSerialBridge) {
            const std::uint8_t enable[] = {0x01};
            bool sent = false;
            sendControlReport(kBridgeEnableReportId, enable, sizeof(enable), sent);
        }
        purge();
        baudRate = kInitialBaudRate;
        setBaudRate(kInitialBaudRate);
        sleepMs(kSettleAfterOpenMs);
    } catch (...) {
        closeDevice();
        if (takenFromDriver)
            giveBackToDriver();
        throw;
    }
}

HidPort::~HidPort()
{
    closeDevice();
    if (takenFromDriver)
        giveBackToDriver();
}

void HidPort::closeDevice()
{
    if (!handle)
        return;
    handle->cancelIo();
    // cancelIo covers only this thread's I/O; stop is what ends the reader's pending read, and
    // without it the join below would not return.
    handle->stop();
    {
        std::lock_guard<std::mutex> g(eventLock);
        stopSignalled = true;
    }
    eventChanged.notify_all();
    // The reader must be gone before its buffer and the device go away; it
    // notices the stop within one wait.
    if (readerThread.joinable())
        readerThread.join();
    purge();
    sleepMs(kSettleAfterCloseMs);
    handle.reset();
    outputReport.clear();
    inputReport.clear();
    capabilities = HidCapabilities{};
}

// A device that is in use (access denied or sharing violation) is asked for from the driver;
// missing events throw at once, and other errors return null for initializePort to report.
std::unique_ptr<HidDevice> HidPort::openPort(const char16_t* path)
{
    takenFromDriver = false;
    HidOpenError error = HidOpenError::None;
    std::unique_ptr<HidDevice> device = bus.open(path, error);
    if (!device && error == HidOpenError::NoEvents)
        throw UnableToOpenPortException(u"Invalide event.");
    if (!device && (error == HidOpenError::AccessDenied || error == HidOpenError::SharingViolation)) {
        // Each round claims the port, tries again, and on failure hands it back before the next
        // round. takenFromDriver makes the later cleanup return the port.
        for (int attempt = 0; attempt < kDriverOpenAttempts && !device; ++attempt) {
            claimFromDriver();
            device = bus.open(path, error);
            if (device)
                takenFromDriver = true;
            else
                giveBackToDriver();
        }
        if (!device)
            throwUnableToOpen(u"HidPort::openPort -- ", portLabel);
    }
    if (device)
        device->setInputBufferCount(kInputBufferCount);
    return device;
}

void HidPort::claimFromDriver()
{
    // The driver answers 0 when it holds a HID display.
    if (findDriverWindow() && queryDriverPort() == 0) {
        requestPortRelease();
        sleepMs(kHidReleaseWaitMs);
    }
}

void HidPort::giveBackToDriver()
{
    sleepMs(kHandBackWaitMs);
    returnPortToDriver();
}

void HidPort::throwUnableToOpen(KvStringView tag, KvStringView name)
{
    throwTagged<UnableToOpenPortException>(tag, u" Port \"", name, u"\" can't be opened.");
}

// Every report goes out at full length with its ID and byte count in front. With a report length
// of 65 a chunk holds 63 bytes, so 100 bytes become reports of 63 and 37; length 0 sends nothing.
void HidPort::writeBuffer(const std::uint8_t* data, unsigned length)
{
    if (!handle)
        throw CannotWriteToPortException(u"Error writing data to port");
    const unsigned reportLength = capabilities.outputReportLength;
    // At least 1, because initializePort refuses output reports shorter than 3 bytes; with 0 the
    // loop would not end.
    const unsigned chunkMax = reportLength - 2;
    unsigned remaining = length;
    while (remaining > 0) {
        unsigned chunk = std::min(remaining, chunkMax);
        // Bytes beyond the chunk go out as zeros, never as leftovers of an
        // earlier report.
        std::fill(outputReport.begin(), outputReport.end(), std::uint8_t{0});
        outputReport[0] = kDataOutReportId;
        outputReport[1] = static_cast<std::uint8_t>(chunk);
        std::copy(data + (length - remaining), data + (length - remaining) + chunk, outputReport.begin() + 2);
        unsigned written = 0;
        switch (handle->writeReport(outputReport.data(), reportLength, kReportTimeoutMs, written)) {
        case HidWriteOutcome::Completed:
            if (written < reportLength)
                throw CannotWriteToPortException(u"Error writing data to port");
            break;
        // A closing port drops the bytes without an exception.
        case HidWriteOutcome::Stopped:
            break;
        case HidWriteOutcome::EventFailed:
            throw CannotWriteToPortException(u"Overlapped write evnet couln't be created.");
        case HidWriteOutcome::ResultFailed:
            throw CannotWriteToPortException(u"GetOverlappedResult failed");
        case HidWriteOutcome::StartFailed:
        case HidWriteOutcome::TimedOut:
        default:
            throw CannotWriteToPortException(u"Error writing data to port");
        }
        remaining -= chunk;
    }
}

// Body of the reader thread. Stopped is its one way out, and it guarantees that no read still uses
// inputReport; a time-out or a failed read just leads to another try.
void HidPort::readerLoop()
{
    const unsigned length = capabilities.inputReportLength;
    for (;;) {
        unsigned count = 0;
        HidReadOutcome outcome = handle->readReport(inputReport.data(), length, kReportTimeoutMs, count);
        if (outcome == HidReadOutcome::Stopped)
            return;
        if (outcome == HidReadOutcome::Report && count > 0)
            onInputReport(inputReport.data(), std::min(count, length));
    }
}

void HidPort::onInputReport(const std::uint8_t* report, unsigned length)
{
    if (length <= 2 || report[0] != kDataInReportId)
        return;
    // The count the device declares is limited to the bytes that arrived: a report of 10 bytes
    // declaring 60 gives 8.
    unsigned count = std::min<unsigned>(report[1], length - 2);
    {
        std::lock_guard<std::mutex> g(ringLock);
        // One slot stays empty, because equal indices mean an empty ring, so it holds 1023 bytes
        // at most.
        for (unsigned i = 0; i < count; ++i) {
            // A full ring keeps what it holds; later bytes are dropped.
            if (((writeIndex - readIndex) % kRingSize) == kRingSize - 1)
                break;
            ring[writeIndex] = report[2 + i];
            writeIndex = (writeIndex + 1) % kRingSize;
        }
    }
    {
        // Raised after the bytes are stored, so a read that wakes finds them. Taking eventLock
        // keeps the signal from falling between a waiter's check and its sleep.
        std::lock_guard<std::mutex> g(eventLock);
        dataSignalled = true;
    }
    eventChanged.notify_all();
}

unsigned HidPort::unreadBytes() const
{
    std::lock_guard<std::mutex> g(ringLock);
    // The unsigned difference stays right when writeIndex has wrapped, since 1024 divides 2^32:
    // write 5 and read 1020 give 9.
    return (writeIndex - readIndex) % kRingSize;
}

// Waits once, without a loop: it may return early on an old signal, so takeFromRing counts the
// ring again each time. The stop signal stays set.
void HidPort::waitForData(std::uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(eventLock);
    if (!dataSignalled && !stopSignalled)
        clock().waitFor(eventChanged, lock, milliseconds);
    dataSignalled = false;
}

// With 4 of 10 wanted bytes in the ring it waits about 2 seconds for the rest, then gives the 4.
// ringLock is not held while waiting, or the reader could not add bytes.
unsigned HidPort::takeFromRing(std::uint8_t* destination, unsigned length)
{
    unsigned available = unreadBytes();
    const Deadline deadline(kReadDeadlineMs);
    while (available < length) {
        waitForData(kReadPollMs);
        available = unreadBytes();
        if (deadline.elapsedMs() > kReadDeadlineMs)
            break;
    }
    std::lock_guard<std::mutex> g(ringLock);
    // A purge may have emptied the ring since it was counted.
    available = std::min(available, (writeIndex - readIndex) % kRingSize);
    unsigned taken = std::min(available, length);
    for (unsigned i = 0; i < taken; ++i) {
        destination[i] = ring[readIndex];
        readIndex = (readIndex + 1) % kRingSize;
    }
    return taken;
}

unsigned HidPort::readBuffer(std::uint8_t* buffer, unsigned length, bool retry)
{
    unsigned count = takeFromRing(buffer, length);
    // The second try has a deadline of its own, so a read can last about 4 seconds. If the first
    // gave 4 of 10 bytes, it asks for 6 more at buffer + 4.
    if (retry && count < length)
        count += takeFromRing(buffer + count, length - count);
    return count;
}

std::uint8_t HidPort::readByte()
{
    std::uint8_t value = 0;
    return takeFromRing(&value, 1) ? value : 0;
}

void HidPort::purge()
{
    if (handle) {
        sleepMs(kPurgePauseMs);
        handle->flushInput();
    }
    std::lock_guard<std::mutex> g(ringLock);
    writeIndex = readIndex = 0;
}

// Needs an open device and at most 5 data bytes, the room the smallest buffer leaves after the ID.
// Unlike a data report it carries no byte count.
void HidPort::sendControlReport(std::uint8_t id, const std::uint8_t* data, unsigned length, bool& sent)
{
    std::fill(outputReport.begin(), outputReport.end(), std::uint8_t{0});
    outputReport[0] = id;
    std::copy(data, data + length, outputReport.begin() + 1);
    sent = handle->setOutputReport(outputReport.data(), capabilities.outputReportLength);
}

void HidPort::setBaudRate(int rate)
{
    if (isSerialBridge) {
        const std::uint32_t value = static_cast<std::uint32_t>(rate);
        // Highest byte first: 19200 is 0x4B00 and goes out as 00 00 4B 00.
        const std::uint8_t bytes[] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
        bool sent = false;
        if (handle)
            sendControlReport(kBridgeBaudReportId, bytes, sizeof(bytes), sent);
        if (!sent) {
            returnPortToDriver();
            throw ErrorOnInitializationException(u"HidPort::setBaudRate -- " u" Error while setting Baudrate for HID.");
        }
    }
    baudRate = rate;
}

int HidPort::getDevicePath(char16_t* buffer, int maximum)
{
    if (!buffer || maximum <= 0)
        return 0;
    return static_cast<int>(copyText(buffer, static_cast<std::size_t>(maximum), KvStringView(devicePath)));
}

}  // namespace KvCom
