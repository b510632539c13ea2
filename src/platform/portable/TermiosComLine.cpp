/*
 * Maps COM numbers to Linux device files and runs them as ComLine objects over termios.
 * assignComPortDevice() records a path, devicePath() hands it out, and open() accepts only a path
 * in that table, then opens and locks the device and wraps it in a TermiosComLine, which owns the
 * descriptor. The two functions at the end share one system object, whose table is guarded by a
 * mutex. The line reports failures as result codes or false, and its time-outs have to be set
 * before the transfers that should use them.
 */
#include "platform/portable/TermiosComLine.h"

#include <cerrno>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/ComLine.h"

namespace KvCom {

namespace {

const ComPortTags kTermiosTags = {
    u"PosixSerialPort::open -- ",       u"PosixSerialPort::setPortParameters -- ",
    u"PosixSerialPort::setBaudRate -- ", u"PosixSerialPort::readBuffer -- ",
    u"PosixSerialPort::readByte --",    u"PosixSerialPort::writeBuffer -- ",
};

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
    const tcflag_t checked = CSIZE | CSTOPB | PARODD | CRTSCTS | CLOCAL | CREAD;
    return (now.c_cflag & checked) == (wanted.c_cflag & checked) && now.c_iflag == wanted.c_iflag
        && now.c_oflag == wanted.c_oflag && now.c_lflag == wanted.c_lflag
        && ::cfgetospeed(&now) == ::cfgetospeed(&wanted) && ::cfgetispeed(&now) == ::cfgetispeed(&wanted);
}

// Any size other than 5, 6 or 7 becomes 8 data bits, so an unknown value does not fail the setup.
tcflag_t sizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

class TermiosComLine final : public ComLine {
public:
    explicit TermiosComLine(int descriptor) : fd(descriptor) {}
    // Exclusive mode belongs to the terminal, not to this descriptor, and could outlast it while
    // something else has the device open, so it is lifted before the close. The close also
    // releases the lock taken in open().
    ~TermiosComLine() override
    {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
    }

    // The new settings are built from the current ones and handed over in one request, so a rate
    // that speedFor() does not know leaves the device untouched.
    ComSetupResult setLineSettings(int baudRate, int parityCode, int dataBits, int stopBitCode) override
    {
        termios settings{};
        if (!::isatty(fd) || ::tcgetattr(fd, &settings) != 0)
            return ComSetupResult::ReadFailed;
        // Saved before cfmakeraw(), which clears PARENB: an unknown parity or stop bit code below
        // puts the old bits back.
        const tcflag_t parityBefore = settings.c_cflag & (PARENB | PARODD | CMSPAR);
        const tcflag_t stopBefore = settings.c_cflag & CSTOPB;
        // Raw bytes, no flow control of either kind, reads that never block:
        // the time-outs are this line's own.
        ::cfmakeraw(&settings);
        settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | CRTSCTS | PARENB | PARODD | CMSPAR);
        settings.c_cflag |= sizeFlag(dataBits) | CLOCAL | CREAD;
        switch (parityCode) {
        case kOddParity: settings.c_cflag |= PARENB | PARODD; break;
        case kEvenParity: settings.c_cflag |= PARENB; break;
        case kNoParity: break;
        // CMSPAR makes the parity bit a constant: 1 together with PARODD (mark), 0 without it
        // (space).
        case kMarkParity: settings.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case kSpaceParity: settings.c_cflag |= PARENB | CMSPAR; break;
        default: settings.c_cflag |= parityBefore; break;
        }
        switch (stopBitCode) {
        case kOneStopBit: break;
        case kTwoStopBits:
        // termios has a single flag for more than one stop bit, so both codes share it.
        case kOneAndAHalfStopBits: settings.c_cflag |= CSTOPB; break;
        default: settings.c_cflag |= stopBefore; break;
        }
        settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        // Set after cfmakeraw(), which leaves VMIN at 1. With both at 0 a read that finds no data
        // returns at once, and the waiting is left to poll() in read().
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
        speed_t speed = B0;
        if (!speedFor(baudRate, speed) || ::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0
            || !applySettings(fd, settings))
            return ComSetupResult::WriteFailed;
        return ComSetupResult::Done;
    }

    ComSetupResult setTimeouts(const ComTimeouts& wanted) override
    {
        timeouts = wanted;
        return ComSetupResult::Done;
    }

    // A rate missing from speedFor() gives WriteFailed before anything is sent to the device; one
    // already in force in both directions gives Unchanged without a tcsetattr() call.
    ComSetupResult setBaudRate(int baudRate) override
    {
        termios settings{};
        if (::tcgetattr(fd, &settings) != 0)
            return ComSetupResult::ReadFailed;
        speed_t speed = B0;
        if (!speedFor(baudRate, speed))
            return ComSetupResult::WriteFailed;
        if (::cfgetospeed(&settings) == speed && ::cfgetispeed(&settings) == speed)
            return ComSetupResult::Unchanged;
        if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0
            || !applySettings(fd, settings))
            return ComSetupResult::WriteFailed;
        return ComSetupResult::Done;
    }

    // True with written below length means that the time ran out; false means a write error, with
    // written telling how much went before it. The budget covers the whole call: a constant of 10,
    // a multiplier of 10 and 20 bytes give 10 + 10 * 20 = 210 ms.
    bool write(const std::uint8_t* data, unsigned length, unsigned& written) override
    {
        written = 0;
        Deadline deadline(timeouts.writeTotalConstant + timeouts.writeTotalMultiplier * length, platformClock());
        while (written < length) {
            ssize_t n = ::write(fd, data + written, length - written);
            if (n > 0) {
                written += static_cast<unsigned>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd waiting{fd, POLLOUT, 0};
            std::uint32_t left = deadline.remainingMs();
            if (left == 0 || ::poll(&waiting, 1, static_cast<int>(left)) <= 0
                || (waiting.revents & (POLLERR | POLLNVAL)))
                break;
        }
        return true;
    }

    // Running out of time is no failure here either: the result is true with got below length,
    // possibly 0. An error after some bytes returns true as well, so that those bytes reach the
    // caller.
    bool read(std::uint8_t* buffer, unsigned length, unsigned& got) override
    {
        got = 0;
        Deadline deadline(timeouts.readTotalConstant + timeouts.readTotalMultiplier * length, platformClock());
        while (got < length) {
            ssize_t n = ::read(fd, buffer + got, length - got);
            if (n > 0) {
                got += static_cast<unsigned>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return got > 0;
            // Reached on 0 bytes as well as on EAGAIN, since with VMIN at 0 an empty read is no
            // end of input.
            pollfd waiting{fd, POLLIN, 0};
            std::uint32_t left = deadline.remainingMs();
            if (left == 0)
                break;
            int ready = ::poll(&waiting, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            // A hung-up line without data is as silent as a display that does
            // not answer; it does not count as data arriving.
            if (!(waiting.revents & POLLIN))
                break;
        }
        return true;
    }

    // A tty keeps no error mask that a display exchange could tell apart.
    bool takeErrors(std::uint32_t& mask) override
    {
        mask = 0;
        return true;
    }

    // Drops unread input and unsent output at once, with no pause first, so bytes that arrive
    // later stay readable.
    void purge() override { ::tcflush(fd, TCIOFLUSH); }

private:
    int fd;
    ComTimeouts timeouts;
};

class TermiosComPortSystem final : public ComPortSystem {
public:
    std::unique_ptr<ComLine> open(const char16_t* path, ComOpenError& error) override
    {
        std::string device = assignedDevice(path);
        // Set before the first return so that each failure below reports it; only the successful
        // end replaces it with None.
        error = ComOpenError::Unavailable;
        if (device.empty())
            return nullptr;
        int fd = -1;
        // Another program holding the device (its exclusive flag or its lock)
        // may be about to let go: ask again a few times before giving up.
        for (int attempt = 0; attempt < kTermiosOpenAttempts; ++attempt) {
            // At most nine pauses of 750 ms, 6750 ms in all. The table's mutex is not held
            // meanwhile: assignedDevice() has released it and returned a copy.
            if (attempt > 0)
                sleepMs(kTermiosBusyRetryMs);
            fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
            return nullptr;
        ::ioctl(fd, TIOCEXCL);
        error = ComOpenError::None;
        return std::make_unique<TermiosComLine>(fd);
    }

    // The device file's own name stands in the port's messages.
    KvString devicePath(int portNumber) override
    {
        std::lock_guard<std::mutex> hold(lock);
        auto found = devices.find(portNumber);
        return found != devices.end() ? fromUtf8(found->second) : ComPortSystem::devicePath(portNumber);
    }

    // A tty is ready as soon as it is open, and free as soon as it is closed.
    bool needsSettlingPause(PortType) override { return false; }

    const ComPortTags& tags() override { return kTermiosTags; }

    // Affects later opens only; a line already open keeps its descriptor. Empty paths are never
    // stored, and assignedDevice() relies on that: a null or empty name matches no entry.
    void assign(int portNumber, const std::string& devicePath)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (devicePath.empty())
            devices.erase(portNumber);
        else
            devices[portNumber] = devicePath;
    }

private:
    // Only a name that devicePath() gave out opens anything: "\\.\COM4" is
    // no file name to try here.
    std::string assignedDevice(const char16_t* path)
    {
        std::string name = toUtf8(KvStringView(path ? path : u""));
        std::lock_guard<std::mutex> hold(lock);
        for (const auto& entry : devices)
            if (entry.second == name)
                return name;
        return std::string();
    }

    std::mutex lock;
    std::map<int, std::string> devices;
};

// Gives the concrete type because assignComPortDevice() calls assign() on it. Both functions below
// have to reach this same object, or open() would not see the assignments.
TermiosComPortSystem& termiosSystem()
{
    static TermiosComPortSystem instance;
    return instance;
}

}  // namespace

ComPortSystem& platformComPortSystem()
{
    return termiosSystem();
}

void assignComPortDevice(int portNumber, const std::string& devicePath)
{
    termiosSystem().assign(portNumber, devicePath);
}

}  // namespace KvCom
