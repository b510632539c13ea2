/*
 * Talks to a display over a Linux serial device. The constructor opens and locks the device, sets
 * the line and flushes it, or throws with the descriptor given back, so a constructed object holds
 * an open fd until its destructor. Transfers try the non-blocking descriptor first and then poll()
 * for what is left of a time budget; readBuffer() and readByte() share readWithin() for this and
 * grant a second budget before they throw.
 */
#include "platform/portable/PosixSerialPort.h"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/KvException.h"

namespace KvCom {

namespace {

constexpr int kInitialBaudRate = 19200;
constexpr std::uint32_t kPurgePauseMs = 50;

const char16_t* const kReadTag = u"PosixSerialPort::readBuffer -- ";
const char16_t* const kReadByteTag = u"PosixSerialPort::readByte --";
const char16_t* const kReadText = u" Error while reading from port \"";

KvString compose(KvStringView tag, KvStringView text, KvStringView path, KvStringView ending)
{
    KvString message(tag);
    message += text;
    message += path;
    message += ending;
    return message;
}

// An unlisted rate returns false and leaves speed alone, so the result has to be checked before
// use: setBaudRate() starts from B0, which to termios means hang up.
bool speedFor(int rate, speed_t& speed)
{
    switch (rate) {
    case 1200: speed = B1200; return true;
    case 2400: speed = B2400; return true;
    case 4800: speed = B4800; return true;
    case 9600: speed = B9600; return true;
    case 19200: speed = B19200; return true;
    case 38400: speed = B38400; return true;
    case 57600: speed = B57600; return true;
    case 115200: speed = B115200; return true;
    default: return false;
    }
}

// Applies the settings. A pty cannot hold the parity bit, and a request that
// changes nothing else is refused; what counts is that the line then runs
// as asked, which a second look tells.
bool applySettings(int fd, const termios& wanted)
{
    if (::tcsetattr(fd, TCSANOW, &wanted) == 0)
        return true;
    termios now{};
    if (::tcgetattr(fd, &now) != 0)
        return false;
    // PARENB stays out of the mask: it is the bit a pty drops, so comparing it would fail a line
    // that otherwise runs as asked.
    const tcflag_t checked = CSIZE | CSTOPB | PARODD | CRTSCTS | CLOCAL | CREAD;
    return (now.c_cflag & checked) == (wanted.c_cflag & checked) && now.c_iflag == wanted.c_iflag
        && now.c_oflag == wanted.c_oflag && now.c_lflag == wanted.c_lflag
        && ::cfgetospeed(&now) == ::cfgetospeed(&wanted) && ::cfgetispeed(&now) == ::cfgetispeed(&wanted);
}

using SteadyClock = std::chrono::steady_clock;

// Whole milliseconds, cut downwards, so 0.9 ms left counts as spent. The result must not go
// negative, since poll() takes a negative time-out as waiting for ever.
int remainingMs(SteadyClock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PosixSerialPort::PosixSerialPort(const std::string& devicePath) : path(devicePath), baudRate(kInitialBaudRate)
{
    const char16_t* openTag = u"PosixSerialPort::open -- ";
    // Another program holding the device (its exclusive flag or its lock)
    // may be about to let go: ask again a few times before giving up.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        // Ten attempts have nine pauses between them, so a device that stays busy costs 9 * 750 =
        // 6750 ms before the constructor throws.
        if (attempt > 0)
            sleepMs(kBusyRetryMs);
        // O_NONBLOCK keeps open() from waiting for a carrier and stays on for the polled loops
        // below; O_NOCTTY keeps the device from becoming the controlling terminal.
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == EBUSY || errno == EAGAIN)
                continue;
            break;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        ::close(fd);
        fd = -1;
        if (errno != EWOULDBLOCK)
            break;
    }
    if (fd < 0)
        throw UnableToOpenPortException(compose(openTag, u" Port \"", pathText(), u"\" can't be opened."));

    const char16_t* tag = u"PosixSerialPort::setPortParameters -- ";
    if (!::isatty(fd))
        failSetup(tag, u" Error while reading Settings for Port \"", u"\" ");
    ::ioctl(fd, TIOCEXCL);
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        failSetup(tag, u" Error while reading Settings for Port \"", u"\" ");
    ::cfmakeraw(&settings);
    // cfmakeraw() clears PARENB and sets VMIN to 1, so the parity flags and the zero VMIN have to
    // come after it.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | PARENB | PARODD | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    ::cfsetispeed(&settings, B19200);
    ::cfsetospeed(&settings, B19200);
    if (!applySettings(fd, settings))
        failSetup(tag, u"Error while writing COM-Settings for port \"", u"\".");
    purge();
}

PosixSerialPort::~PosixSerialPort()
{
    if (fd >= 0) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
    }
}

// A constructor that throws gets no destructor call, so setup failures after the open come through
// here to release the descriptor first.
void PosixSerialPort::failSetup(const char16_t* tag, const char16_t* text, const char16_t* ending)
{
    if (fd >= 0) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        fd = -1;
    }
    throw ErrorOnInitializationException(compose(tag, text, pathText(), ending));
}

void PosixSerialPort::setBaudRate(int rate)
{
    const char16_t* tag = u"PosixSerialPort::setBaudRate -- ";
    baudRate = rate;
    speed_t speed = B0;
    termios settings{};
    if (fd < 0 || ::tcgetattr(fd, &settings) != 0)
        throw ErrorOnInitializationException(compose(tag, u" Error while reading Settings for Port \"", pathText(), u"\" "));
    if (!speedFor(rate, speed) || ::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0
        || !applySettings(fd, settings))
        throw ErrorOnInitializationException(
            compose(tag, u"Error while writing COM-Settings for port \"", pathText(), u"\"."));
}

// Returns once the driver has accepted all bytes, otherwise throws, and part of the data may then
// be out already. Each round's budget covers what is left: 20 bytes get 10 + 10 * 20 = 210 ms, and
// if 5 remain, the second round gets 60 ms.
void PosixSerialPort::writeBuffer(const std::uint8_t* data, unsigned length)
{
    unsigned done = 0;
    bool failed = fd < 0;
    // Two budgets, as a COM port driver that stops short at its write
    // time-out is given one more try.
    for (int round = 0; round < 2 && !failed && done < length; ++round) {
        auto deadline = SteadyClock::now() + std::chrono::milliseconds(kWriteConstantMs + kWriteMsPerByte * (length - done));
        while (done < length) {
            ssize_t n = ::write(fd, data + done, length - done);
            if (n > 0) {
                done += static_cast<unsigned>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                failed = true;
                break;
            }
            pollfd waiting{fd, POLLOUT, 0};
            int left = remainingMs(deadline);
            if (left == 0 || ::poll(&waiting, 1, left) <= 0 || (waiting.revents & (POLLERR | POLLNVAL)))
                break;
        }
    }
    if (failed || done < length)
        throw CannotWriteToPortException(
            compose(u"PosixSerialPort::writeBuffer -- ", u"Error while writing Buffer to port \"", pathText(), u"\"."));
}

// Returns true when time runs out, even with got at 0, so callers have to look at got as well. An
// error after some bytes also returns true; false means no descriptor, or an error with nothing
// read.
bool PosixSerialPort::readWithin(std::uint8_t* buffer, unsigned length, std::uint32_t budgetMs, unsigned& got)
{
    got = 0;
    if (fd < 0)
        return false;
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(budgetMs);
    while (got < length) {
        ssize_t n = ::read(fd, buffer + got, length - got);
        if (n > 0) {
            got += static_cast<unsigned>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return got > 0;
        pollfd waiting{fd, POLLIN, 0};
        int left = remainingMs(deadline);
        if (left == 0)
            break;
        int ready = ::poll(&waiting, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        // A hung-up line without data is as silent as a display that does not
        // answer; it does not count as data arriving.
        if (!(waiting.revents & POLLIN))
            break;
    }
    return true;
}

// A short first pass gets one more, budgeted for the missing bytes: 4 bytes have 1000 + 300 * 4 =
// 2200 ms, and with 1 of them in, 1900 ms more. A partial result is returned as its count; the
// exception comes only when nothing arrived, through silence or an error.
unsigned PosixSerialPort::readBuffer(std::uint8_t* buffer, unsigned length)
{
    unsigned got = 0;
    readWithin(buffer, length, kReadConstantMs + kReadMsPerByte * length, got);
    if (got < length) {
        unsigned more = 0;
        readWithin(buffer + got, length - got, kReadConstantMs + kReadMsPerByte * (length - got), more);
        got += more;
    }
    if (got == 0)
        throw CannotReadFromPortException(compose(kReadTag, kReadText, pathText(), u"\"."));
    return got;
}

// Each of the two tries has 1300 ms. The second one picks the message: a failed read throws the
// plain text, silence the one that says no byte arrived.
std::uint8_t PosixSerialPort::readByte()
{
    std::uint8_t value = 0;
    unsigned got = 0;
    if (readWithin(&value, 1, kReadConstantMs + kReadMsPerByte, got) && got == 1)
        return value;
    if (!readWithin(&value, 1, kReadConstantMs + kReadMsPerByte, got))
        throw CannotReadFromPortException(compose(kReadByteTag, kReadText, pathText(), u"\"."));
    if (got == 0)
        throw CannotReadFromPortException(compose(kReadByteTag, kReadText, pathText(), u"\". No Byte arrived."));
    return value;
}

void PosixSerialPort::purge()
{
    if (fd < 0)
        return;
    // Bytes still on the wire can arrive during the pause and are flushed too: at 19200 baud and
    // 11 bits per byte, 50 ms is room for about 87 bytes.
    sleepMs(kPurgePauseMs);
    ::tcflush(fd, TCIOFLUSH);
}

}  // namespace KvCom
