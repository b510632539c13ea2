#include "sim/portable/PtyServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "sim/SimLine.h"

namespace KvSim {

namespace {

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PtyServer::PtyServer(SimDisplay& d) : display(d)
{
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        fail("posix_openpt");
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        int saved = errno;
        ::close(master);
        errno = saved;
        fail("unlockpt");
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
        int saved = errno;
        ::close(master);
        errno = saved;
        fail("ptsname_r");
    }
    path = name;
    int flags = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    idleLine();
}

PtyServer::~PtyServer()
{
    if (master >= 0)
        ::close(master);
}

void PtyServer::idleLine()
{
    // Termios requests on the master act on the slave's settings.
    termios t{};
    if (tcgetattr(master, &t) != 0)
        return;
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CRTSCTS);
    t.c_cflag |= CS7 | CSTOPB | CLOCAL | CREAD;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    tcsetattr(master, TCSANOW, &t);
}

void PtyServer::guardLine()
{
    termios t{};
    if (tcgetattr(master, &t) != 0)
        return;
    if ((t.c_cflag & CSTOPB) && !(t.c_cflag & PARODD))
        return;
    t.c_cflag &= ~static_cast<tcflag_t>(PARODD);
    t.c_cflag |= CSTOPB;
    tcsetattr(master, TCSANOW, &t);
}

void PtyServer::hungUp()
{
    if (attached)
        display.trace().mark(SimEvent::Close);
    attached = false;
    outgoing.clear();
    display.takeOutput();
    display.endSession();
    // Nothing from this session may reach the next program that opens the
    // port. Answers already written wait in the slave's input queue, which only
    // a flush through the slave empties; while the server runs this, it sends
    // nothing, so only stale answers are dropped. The master's own input is
    // left alone: a program that has already opened the port again may have
    // written into it.
    int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave >= 0) {
        tcflush(slave, TCIFLUSH);
        ::close(slave);
    }
    // A program that has opened the port again meanwhile may have set its
    // line already: setting the idle line under it would undo that, and makes
    // its own request fail when the C library finds the line unchanged.
    pollfd p{master, 0, 0};
    if (::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP))
        idleLine();
    ++closed;
}

int PtyServer::lineBaudRate() const
{
    static const struct {
        speed_t code;
        int baud;
    } rates[] = {{B300, 300}, {B600, 600}, {B1200, 1200}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600},
        {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
        {B460800, 460800}, {B921600, 921600}};
    termios t{};
    if (tcgetattr(master, &t) != 0)
        return 0;
    speed_t code = cfgetospeed(&t);
    for (const auto& r : rates)
        if (r.code == code)
            return r.baud;
    return 0;
}

void PtyServer::queue(SimOutput output)
{
    Time start = std::chrono::steady_clock::now() + std::chrono::milliseconds(output.delayMs);
    int baud = pacing ? lineBaudRate() : 0;
    if (baud <= 0) {
        outgoing.push_back({start, std::move(output.bytes)});
        return;
    }
    // One byte after the other, each when the line has carried it.
    start = std::max(start, lineFree);
    for (std::size_t i = 0; i < output.bytes.size(); ++i) {
        Time due = start + std::chrono::nanoseconds(transferTimeNs(i + 1, baud));
        outgoing.push_back({due, Bytes{output.bytes[i]}});
        lineFree = due;
    }
}

void PtyServer::flushDue()
{
    Time now = std::chrono::steady_clock::now();
    while (!outgoing.empty() && outgoing.front().due <= now) {
        Bytes& b = outgoing.front().bytes;
        ssize_t n = ::write(master, b.data(), b.size());
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return;
            outgoing.clear();
            return;
        }
        b.erase(b.begin(), b.begin() + n);
        if (!b.empty())
            return;
        outgoing.pop_front();
    }
}

void PtyServer::step(int timeoutMs)
{
    Time now = std::chrono::steady_clock::now();
    int wait = std::max(timeoutMs, 0);
    if (!outgoing.empty()) {
        auto untilDue = std::chrono::duration_cast<std::chrono::milliseconds>(outgoing.front().due - now).count();
        wait = static_cast<int>(std::clamp<long long>(untilDue, 0, wait));
    }
    pollfd p{master, POLLIN, 0};
    if (!outgoing.empty() && outgoing.front().due <= now)
        p.events |= POLLOUT;
    int r = ::poll(&p, 1, hangUpSeen ? 0 : wait);
    if (r < 0) {
        if (errno != EINTR)
            fail("poll");
        return;
    }
    bool hangUp = (p.revents & POLLHUP) != 0;
    if (!attached && ((p.revents & POLLIN) || (hangUpSeen && !hangUp))) {
        attached = true;
        display.trace().mark(SimEvent::Open);
    }
    // What the program wrote just before it closed the port still counts.
    if (p.revents & POLLIN) {
        std::uint8_t buffer[4096];
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            display.receive(buffer, static_cast<std::size_t>(n));
    }
    // Answers to what just came in, and anything the display sends on its own.
    for (SimOutput& o : display.takeOutput())
        queue(std::move(o));
    if (hangUp) {
        if (!hangUpSeen)
            hungUp();
        // Nobody listens: what the display sends is lost, as on a real line.
        outgoing.clear();
        hangUpSeen = true;
        // A master without a slave reports the hang-up at once and for as long
        // as nobody has the port open: look again soon, but do not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, 1)));
        return;
    }
    hangUpSeen = false;
    guardLine();
    flushDue();
}

}  // namespace KvSim
