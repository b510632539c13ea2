/*
 * Opens a COM port, sets it up and moves bytes over it, taking the port over from a running driver
 * when access is denied. The constructor determines the port type, opens the line, applies line
 * settings and time-outs and purges, in that order. Later reads and writes go through the ComLine
 * in handle, and a failure becomes an exception whose text combines one of the system's tags with
 * devicePath. The destructor closes the line before it hands a port taken from the driver back.
 */
#include "platform/WinSerialPort.h"

#include "platform/DriverWindow.h"
#include "platform/Clock.h"
#include "platform/ComPortType.h"
#include "platform/KvException.h"

namespace KvCom {

namespace {

constexpr int kInitialBaudRate = 19200;
constexpr std::uint32_t kPurgePauseMs = 50;
constexpr std::uint32_t kSettlingPauseMs = 500;
// Read budget: a constant plus a per-byte part that is longer on adapters,
// whose drivers deliver bytes in bursts.
constexpr std::uint32_t kNativeMsPerByte = 100;
constexpr std::uint32_t kOtherMsPerByte = 300;
constexpr std::uint32_t kReadConstantMs = 1000;
constexpr std::uint32_t kWriteMsPerByte = 10;
constexpr std::uint32_t kWriteConstantMs = 10;

const char16_t* const kReadText = u" Error while reading from port \"";

const ComPortTags kWindowsTags = {
    u"WinSerialPort::reset -- ",      u"WinSerialPort::setPortParameters -- ", u"WinSerialPort::reset -- ",
    u"WinSerialPort::readBuffer -- ", u"WinSerialPort::readByte --",           u"WinSerialPort::writeBuffer -- ",
};

struct MaskName {
    std::uint32_t mask;
    const char16_t* name;
};

const MaskName kMaskNames[] = {
    {0x0001, u"Receive Queue overflow"},   {0x0002, u"Receive Overrun Error"},
    {0x0004, u"Receive Parity Error"},     {0x0008, u"Receive Framing error"},
    {0x0010, u"Break Detected"},           {0x0100, u"TX Queue is full"},
    {0x0200, u"LPTx Timeout"},             {0x0400, u"LPTx I/O Error"},
    {0x0800, u"LPTx Device not selected"}, {0x1000, u"LPTx Out-Of-Paper"},
    {0x8000, u"Requested mode unsupported"},
};

}  // namespace

KvString ComPortSystem::devicePath(int portNumber)
{
    return KvString(u"\\\\.\\COM") + toDecimal(portNumber);
}

bool ComPortSystem::needsSettlingPause(PortType type)
{
    return type == PortType::Bluetooth || type == PortType::Other;
}

const ComPortTags& ComPortSystem::tags()
{
    return kWindowsTags;
}

// The mask is compared as a whole, not bit by bit: 0x0008 is a framing error, but 0x000A, with two
// bits set, gives "undefined error".
const char16_t* comErrorName(std::uint32_t mask)
{
    for (const MaskName& entry : kMaskNames)
        if (entry.mask == mask)
            return entry.name;
    return u"undefined error";
}

WinSerialPort::WinSerialPort(int portNumber) : WinSerialPort(comPortSystem(), portNumber) {}

WinSerialPort::WinSerialPort(ComPortSystem& comSystem, int portNumber) : system(comSystem), tags(comSystem.tags())
{
    baudRate = kInitialBaudRate;
    // The type must be known before the line is opened and set up, since the settling pause and
    // the read time-outs depend on it.
    portType = getComPortType(portNumber);
    settles = system.needsSettlingPause(portType);
    handle = openPort(portNumber);
    try {
        setPortParameters(handle.get(), kInitialBaudRate, kOddParity, 8, kOneStopBit);
        setTimeouts(handle.get(), portType);
        purge();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the line is
        // closed here.
        handle.reset();
        throw;
    }
    if (settles)
        sleepMs(kSettlingPauseMs);
}

WinSerialPort::~WinSerialPort()
{
    if (handle) {
        // The line must be closed, and a slow port type given its pause, before the driver is told
        // to take the port again.
        handle.reset();
        if (settles)
            sleepMs(kSettlingPauseMs);
    }
    if (takenFromDriver)
        giveBackToDriver();
}

std::unique_ptr<ComLine> WinSerialPort::openPort(int portNumber)
{
    takenFromDriver = false;
    devicePath = system.devicePath(portNumber);
    ComOpenError error = ComOpenError::None;
    std::unique_ptr<ComLine> line = system.open(devicePath.c_str(), error);
    if (!line && error == ComOpenError::Unavailable)
        throwUnableToOpen(tags.open, devicePath);
    if (!line && error == ComOpenError::AccessDenied) {
        // Only a denied access gets here. Each round asks the driver to let go and tries once
        // more; after a failure the port is handed back, so the driver is not left waiting when
        // the last round ends in the exception.
        for (int attempt = 0; attempt < kDriverOpenAttempts; ++attempt) {
            claimFromDriver(portNumber);
            line = system.open(devicePath.c_str(), error);
            if (line) {
                takenFromDriver = true;
                return line;
            }
            giveBackToDriver();
        }
        throwUnableToOpen(tags.open, devicePath);
    }
    // Any other failure leaves no line; setting the line up then fails.
    return line;
}

void WinSerialPort::claimFromDriver(int portNumber)
{
    if (!findDriverWindow())
        return;
    // The driver answers the COM number it holds, or 0; a driver on another
    // port is not asked to let go.
    int held = queryDriverPort();
    // If COM3 is wanted, a driver that answers 5 is left alone, while one that answers 3 or 0 is
    // asked to release. The wait gives it time to close the port before the next attempt to open
    // it.
    if (held == portNumber || held == 0) {
        requestPortRelease();
        sleepMs(kComReleaseWaitMs);
    }
}

void WinSerialPort::giveBackToDriver()
{
    sleepMs(kHandBackWaitMs);
    returnPortToDriver();
}

void WinSerialPort::throwUnableToOpen(KvStringView tag, KvStringView name)
{
    throw UnableToOpenPortException(taggedMessage(tag, u" Port \"", name, u"\" can't be opened."));
}

// Does not return: the callers rely on the exception to skip whatever would follow a failed step.
// A failed speed change on a port already in use ends here too.
void WinSerialPort::failSetup(const char16_t* tag, const char16_t* text, const char16_t* ending)
{
    // Every failed setup step gives the port back at once, taken or not.
    returnPortToDriver();
    throw ErrorOnInitializationException(taggedMessage(tag, text, devicePath, ending));
}

void WinSerialPort::setPortParameters(ComLine* line, int rate, int parityCode, int dataBits, int stopBitCode)
{
    const char16_t* tag = tags.setup;
    // A missing line counts as a failed read of the settings, which is how an open that failed for
    // some other reason is finally reported.
    ComSetupResult result = line ? line->setLineSettings(rate, parityCode, dataBits, stopBitCode)
                                 : ComSetupResult::ReadFailed;
    if (result == ComSetupResult::ReadFailed)
        failSetup(tag, u" Error while reading Settings for Port \"", u"\" ");
    if (result == ComSetupResult::WriteFailed)
        failSetup(tag, u"Error while writing COM-Settings for port \"", u"\".");
}

void WinSerialPort::setTimeouts(ComLine* line, PortType type)
{
    const char16_t* tag = tags.setup;
    ComTimeouts timeouts;
    timeouts.readInterval = 0xFFFFFFFFu;
    // The budget grows with the request: 10 bytes allow 1000 + 10 * 100 = 2000 ms on a native port
    // and 1000 + 10 * 300 = 4000 ms on any other.
    timeouts.readTotalMultiplier = type == PortType::Native ? kNativeMsPerByte : kOtherMsPerByte;
    timeouts.readTotalConstant = kReadConstantMs;
    timeouts.writeTotalMultiplier = kWriteMsPerByte;
    timeouts.writeTotalConstant = kWriteConstantMs;
    ComSetupResult result = line ? line->setTimeouts(timeouts) : ComSetupResult::ReadFailed;
    if (result == ComSetupResult::ReadFailed)
        failSetup(tag, u"Error while reading COM-Timeouts of port \"", u"\".");
    if (result == ComSetupResult::WriteFailed)
        failSetup(tag, u"Error while writing COM-Settings for port \"", u"\".");
}

void WinSerialPort::setBaudRate(int rate)
{
    const char16_t* tag = tags.speed;
    baudRate = rate;
    ComSetupResult result = handle ? handle->setBaudRate(rate) : ComSetupResult::ReadFailed;
    if (result == ComSetupResult::ReadFailed)
        failSetup(tag, u" Error while reading Settings for Port \"", u"\" ");
    if (result == ComSetupResult::WriteFailed)
        failSetup(tag, u"Error while writing COM-Settings for port \"", u"\".");
}

void WinSerialPort::writeBuffer(const std::uint8_t* data, unsigned length)
{
    unsigned first = 0;
    bool ok = handle && handle->write(data, length, first);
    if (ok && first < length) {
        // Drivers may stop short at their write time-out; one more try.
        unsigned second = 0;
        // The second try must deliver all that is left: if 60 of 100 bytes went out first, it has
        // to write the other 40. A first write that fails outright is not repeated.
        ok = handle->write(data + first, length - first, second) && first + second >= length;
    }
    if (!ok)
        throw CannotWriteToPortException(
            taggedMessage(tags.write, u"Error while writing Buffer to port \"", devicePath, u"\"."));
}

unsigned WinSerialPort::readBuffer(std::uint8_t* buffer, unsigned length, bool retry)
{
    unsigned got = 0;
    if (!handle || !handle->read(buffer, length, got))
        got = 0;
    // The retry asks only for what is missing and stores it behind the bytes already there: after
    // 5 of 8, it reads 3 more at buffer + 5.
    if (retry && got < length) {
        unsigned more = 0;
        if (!handle || !handle->read(buffer + got, length - got, more))
            more = 0;
        got += more;
    }
    if (got < length) {
        std::uint32_t mask = 0;
        // A short read is checked for line errors, and one that is found discards even the bytes
        // that did arrive, as they may be damaged. Without an error the shorter count is returned.
        if (handle && handle->takeErrors(mask) && mask != 0) {
            KvString ending = u"\". COM error: ";
            ending += comErrorName(mask);
            throw CannotReadFromPortException(taggedMessage(tags.read, kReadText, devicePath, ending));
        }
    }
    // Nothing arrived and no line error was reported, so silence itself becomes the exception;
    // callers never get 0 back.
    if (got == 0) {
        std::uint32_t mask = 0;
        if (handle)
            handle->takeErrors(mask);
        throw CannotReadFromPortException(taggedMessage(tags.read, kReadText, devicePath, u"\"."));
    }
    return got;
}

std::uint8_t WinSerialPort::readByte()
{
    std::uint8_t value = 0;
    unsigned got = 0;
    // The first try may fail or stay empty without consequence. Only the second decides, and it
    // tells a failed read from one where no byte came, with a separate message for each. On a
    // silent native port each try may last 1000 + 100 ms.
    if (handle && handle->read(&value, 1, got) && got == 1)
        return value;
    got = 0;
    if (!handle || !handle->read(&value, 1, got))
        throw CannotReadFromPortException(taggedMessage(tags.readByte, kReadText, devicePath, u"\"."));
    if (got == 0)
        throw CannotReadFromPortException(taggedMessage(tags.readByte, kReadText, devicePath, u"\". No Byte arrived."));
    return value;
}

void WinSerialPort::purge()
{
    if (!handle)
        return;
    // The pause comes first so that bytes still on their way can arrive and be discarded with the
    // rest, instead of turning up in the next answer.
    sleepMs(kPurgePauseMs);
    handle->purge();
}

}  // namespace KvCom
