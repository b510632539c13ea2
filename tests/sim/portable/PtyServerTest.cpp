/*
 * Runs a PtyServer on a background thread and talks to it through the slave end of its
 * pseudo-terminal, as a separate program would. Bytes go from Program through the pty to the
 * server and its SimDisplay, and answers come back the same way. Here time is real and two threads
 * are at work, so the tests wait for a state with a deadline and don't expect it at once. The
 * display is declared before Served in each test, so it outlives the thread that uses it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "sim/IdentityHandlers.h"
#include "sim/SimDisplay.h"
#include "sim/portable/PtyServer.h"

using namespace KvSim;
using ::testing::ElementsAre;

namespace {

// The server on a thread of its own, as morvane-sim runs it.
class Served {
public:
    explicit Served(SimDisplay& display, bool paced = false) : server(display), thread([this, paced] {
        // Set on the server's own thread before the first step, so no byte is handled with the
        // wrong pacing.
        server.setPacing(paced);
        while (!stop)
            server.step(5);
    })
    {
    }
    ~Served()
    {
        // The loop looks at the flag between steps, so the join waits for the step in progress. A
        // std::thread destroyed without a join would end the process.
        stop = true;
        thread.join();
    }
    const std::string& path() const { return server.slavePath(); }
    unsigned hangUps() const { return server.hangUps(); }

private:
    PtyServer server;
    std::atomic<bool> stop{false};
    // Must stay the last member: the thread starts as soon as it is constructed and uses server
    // and stop at once, and members are constructed in the order of their declaration.
    std::thread thread;
};

// A program's end of the line: opens the slave and asks for 19200 8O1, which
// the C library refuses when the request changes nothing on the line.
class Program {
public:
    explicit Program(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    ~Program() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    bool open() const { return fd >= 0; }

    // Returns 0 or the errno of the call that failed, so that a failed test shows the reason.
    int configure()
    {
        termios t{};
        if (tcgetattr(fd, &t) != 0)
            return errno;
        // Raw mode turns off echo, which would send the display's answers back to it as commands,
        // and line editing, which would hold bytes back until a newline. It also resets character
        // size and parity, so it has to come before the flags below.
        cfmakeraw(&t);
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB);
        t.c_cflag |= CS8 | PARENB | PARODD | CLOCAL | CREAD;
        cfsetispeed(&t, B19200);
        cfsetospeed(&t, B19200);
        return tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : errno;
    }

    // A failed ASSERT leaves only this function; the test itself runs on.
    void send(const Bytes& b) { ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size())); }

    // Returns as soon as n bytes are there, or whatever has come when the patience runs out. A
    // short result is therefore how a missing answer shows.
    Bytes receive(std::size_t n, int patienceMs = 5000)
    {
        Bytes got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
        while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            std::uint8_t buffer[64];
            // Never takes more than was asked for, so bytes of a following answer stay in the pty
            // for the next call.
            ssize_t r = ::read(fd, buffer, std::min(sizeof buffer, n - got.size()));
            if (r > 0)
                got.insert(got.end(), buffer, buffer + r);
        }
        return got;
    }

private:
    int fd;
};

// Tries the predicate every 2 ms for up to five seconds. It is for states that the server thread
// reaches in its own time.
template <class Predicate>
bool eventually(Predicate p)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!p()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(PtyServer, AnswersTheHandshakesOverThePty)
{
    SimDisplay display(0x74, 2);
    Served served(display);
    Program program(served.path());
    ASSERT_TRUE(program.open());
    ASSERT_EQ(program.configure(), 0);
    program.send({0xFF});
    EXPECT_EQ(program.receive(2), (Bytes{0xFE, 0x74}));
    program.send({0x0C});
    EXPECT_EQ(program.receive(5), (Bytes{0x06, 0x0C, 0x00, 0x02, 0x16}));
}

TEST(PtyServer, WhatTheDisplaySendsOnItsOwnReachesTheProgram)
{
    SimDisplay display(0x74, 2);
    Served served(display);
    Program program(served.path());
    ASSERT_EQ(program.configure(), 0);
    // The exchange shows that the server is serving this program before the display speaks
    // unasked.
    program.send({0xFF});
    EXPECT_EQ(program.receive(2), (Bytes{0xFE, 0x74}));
    display.answer({0x3A, 0x3B}, 20);
    EXPECT_EQ(program.receive(2), (Bytes{0x3A, 0x3B}));
}

TEST(PtyServer, PacedAnswersArriveWholeAndInOrder)
{
    SimDisplay display(0x74, 2);
    Served served(display, true);
    Program program(served.path());
    ASSERT_EQ(program.configure(), 0);
    // Three commands in one write; their answers of 2, 5 and 2 bytes must not mix.
    program.send({0xFF, 0x0C, 0xFF});
    EXPECT_EQ(program.receive(9), (Bytes{0xFE, 0x74, 0x06, 0x0C, 0x00, 0x02, 0x16, 0xFE, 0x74}));
}

TEST(PtyServer, EveryOpenCanSetTheDisplaysLineSettings)
{
    SimDisplay display(0x74, 2);
    Served served(display);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Program program(served.path());
        ASSERT_TRUE(program.open());
        // The rounds ask for identical settings. If the line still had those of the round before,
        // the request would change nothing and be refused, as described at Program.
        ASSERT_EQ(program.configure(), 0);
        program.send({0xFF});
        EXPECT_EQ(program.receive(2), (Bytes{0xFE, 0x74}));
        // Closed and opened again at once, before the server may have seen the hang-up.
    }
}

TEST(PtyServer, SettingsCanBeRequestedAgainAfterTheFirstAnswer)
{
    SimDisplay display(0x74, 2);
    Served served(display);
    Program program(served.path());
    ASSERT_TRUE(program.open());
    ASSERT_EQ(program.configure(), 0);
    program.send({0xFF});
    EXPECT_EQ(program.receive(2), (Bytes{0xFE, 0x74}));
    // The same request without a hang-up in between: the line must have moved away from these
    // settings by the time the first answer is read.
    EXPECT_EQ(program.configure(), 0);
    program.send({0xFF});
    EXPECT_EQ(program.receive(2), (Bytes{0xFE, 0x74}));
}

TEST(PtyServer, HangUpEndsTheSessionAndKeepsWhatWasSentLast)
{
    SimDisplay display(0x74, 2);
    Served served(display);
    {
        Program program(served.path());
        ASSERT_EQ(program.configure(), 0);
        program.send({0x0C});
        EXPECT_EQ(program.receive(5), (Bytes{0x06, 0x0C, 0x00, 0x02, 0x16}));
        // The confirmation goes out right before the port closes.
        program.send({0x06, 0x16});
    }
    // The trace is complete only after the hang-up is counted. Looking at it earlier could miss
    // the 06 16 still on its way through the pty.
    ASSERT_TRUE(eventually([&] { return served.hangUps() == 1; }));
    EXPECT_THAT(display.trace().bytes(),
        ElementsAre(SimTraceEntry::toDisplay({0x0C}), SimTraceEntry::fromDisplay({0x06, 0x0C, 0x00, 0x02, 0x16}),
            SimTraceEntry::toDisplay({0x06, 0x16})));
    auto entries = display.trace().entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front(), SimTraceEntry::open());
    EXPECT_EQ(entries.back(), SimTraceEntry::close());

    // An answer the program did not read does not wait for the next program.
    {
        Program program(served.path());
        ASSERT_EQ(program.configure(), 0);
        program.send({0xFF});
        // Seven is the five bytes of the first session plus FE 74. Waiting for them makes sure the
        // answer has been sent, and is left unread, before the program closes.
        ASSERT_TRUE(eventually([&] { return display.trace().fromDisplay().size() == 7; }));
    }
    ASSERT_TRUE(eventually([&] { return served.hangUps() == 2; }));
    Program program(served.path());
    ASSERT_EQ(program.configure(), 0);
    // Nothing should come, so this call runs its full time; 300 ms replace the default of five
    // seconds.
    EXPECT_EQ(program.receive(1, 300), Bytes{});
}

}  // namespace
