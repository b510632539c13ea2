// Playing a recorded wire trace back as the display: reading the trace, the
// answers and their times, runs of retries and polls, sessions, and the
// report where the computer's bytes part from the recording.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/ReplayHandler.h"
#include "sim/ReplayTrace.h"
#include "sim/SimDisplay.h"

using namespace KvSim;

namespace {

struct Replay {
    double now = 100.0;
    SimDisplay display{0, 0};
    ReplayHandler* handler = nullptr;

    explicit Replay(const std::string& trace, bool paced = false)
    {
        handler = static_cast<ReplayHandler*>(&display.addHandler(
            std::make_unique<ReplayHandler>(ReplayTrace::parse(trace), paced, [this] { return now; })));
    }
    std::vector<SimOutput> send(const Bytes& bytes)
    {
        display.receive(bytes.data(), bytes.size());
        return display.takeOutput();
    }
};

Bytes answerOf(const std::vector<SimOutput>& out)
{
    Bytes all;
    for (const SimOutput& o : out)
        all.insert(all.end(), o.bytes.begin(), o.bytes.end());
    return all;
}

const char* const kInfo =
    "# morvane-tool 1.3.0.0 wire trace, started 2027-01-04T02:46:48Z\n"
    "# trace format 1\n"
    "0.050 open serial 19200\n"  // line 3
    "0.051 purge\n"
    "0.100 > FF\n"               // line 5
    "0.101 < FE\n"
    "0.101 < 74\n"
    "0.150 > 0C\n"               // line 8
    "0.151 < 06 0C 00 02 16\n"
    "0.152 > 06\n"               // line 10
    "0.152 > 16\n"
    "0.200 close\n";

}  // namespace

TEST(ReplayTraceTest, ReadsSessionsExchangesAndSilences)
{
    ReplayTrace t = ReplayTrace::parse(std::string(kInfo)
        + "0.300 open serial 19200\n"
          "0.310 > 79 74 01 31 16\n"
          "0.311 < 79 74\n"
          "1.311 timeout (2 of 25 bytes)\n"
          "1.400 < 15\n"
          "1.500 < 16\n"
          "1.600 close\n");
    EXPECT_EQ(t.format, 1);
    ASSERT_EQ(t.sessions.size(), 2u);
    const ReplaySession& first = t.sessions[0];
    EXPECT_EQ(first.openLine, 3);
    EXPECT_EQ(first.closeLine, 12);
    ASSERT_EQ(first.exchanges.size(), 3u);
    EXPECT_EQ(first.exchanges[0].answerBytes(), (Bytes{0xFE, 0x74}));
    // Writes one after the other are one request; its lines stay known.
    EXPECT_EQ(first.exchanges[2].request, (Bytes{0x06, 0x16}));
    EXPECT_EQ(first.exchanges[2].lineOf(0), 10);
    EXPECT_EQ(first.exchanges[2].lineOf(1), 11);
    EXPECT_EQ(first.exchanges[2].baud, 19200);

    const std::vector<ReplayPiece>& pieces = t.sessions[1].exchanges[0].answer;
    ASSERT_EQ(pieces.size(), 3u);
    // A short read's bytes came before its time-out, not a silence after the request.
    EXPECT_FALSE(pieces[0].afterSilence);
    EXPECT_TRUE(pieces[1].afterSilence);   // after the time-out
    EXPECT_TRUE(pieces[2].afterSilence);   // 100 ms after the line before
    EXPECT_DOUBLE_EQ(t.endAt, 1.6);
}

TEST(ReplayTraceTest, RefusesWhatItCannotPlayNamingTheLine)
{
    const struct {
        const char* trace;
        const char* reason;
    } cases[] = {
        {"0.1 open serial 19200\n0.2 > F\n", "line 2: \"F\" is not bytes"},
        {"0.1 open serial 19200\n0.2 > FF\n0.1 < FE\n", "line 3: the time goes back"},
        {"0.1 open serial 19200\n0.2 open serial 19200\n", "line 2: a second open"},
        {"0.1 open hid\n", "line 1: the trace is of a HID port"},
        {"0.1 open serial 19200\n0.2 wiggle\n", "line 2: \"wiggle\" is no event"},
        {"# trace format 2\n0.1 open serial 19200\n", "line 1: trace format 2 is newer"},
        {"0.1 > FF\n", "line 1: \"> FF\" while no port is open"},
        {"bytes\n", "line 1: \"bytes\" does not start with its time"},
        {"# only words\n", "no events"},
    };
    for (const auto& c : cases) {
        try {
            ReplayTrace::parse(c.trace);
            ADD_FAILURE() << "accepted: " << c.trace;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(ReplayTraceTest, AnOlderTraceWithoutFormatLineIsRead)
{
    ReplayTrace t = ReplayTrace::parse("0.05 open\n0.10 > FF\n0.11 < FE 74\n0.2 close\n");
    EXPECT_EQ(t.format, 0);
    ASSERT_EQ(t.exchangeCount(), 1u);
    EXPECT_EQ(t.sessions[0].exchanges[0].baud, 0);
}

TEST(ReplayHandlerTest, AnswersEachRequestWithTheRecordedBytes)
{
    Replay r(kInfo);
    EXPECT_EQ(answerOf(r.send({0xFF})), (Bytes{0xFE, 0x74}));
    EXPECT_EQ(answerOf(r.send({0x0C})), (Bytes{0x06, 0x0C, 0x00, 0x02, 0x16}));
    // A request may come in any chunks; one without an answer gets none.
    EXPECT_TRUE(r.send({0x06}).empty());
    EXPECT_TRUE(r.send({0x16}).empty());
    r.display.endSession();
    r.handler->finish();
    EXPECT_TRUE(r.handler->finished());
    EXPECT_FALSE(r.handler->stopped()) << r.handler->report();
}

TEST(ReplayHandlerTest, BytesThatDifferStopTheReplayWithItsReport)
{
    Replay r(kInfo);
    r.send({0xFF});
    r.send({0x0C});
    EXPECT_TRUE(r.send({0x06, 0x17, 0xAA}).empty());
    ASSERT_TRUE(r.handler->stopped());
    const std::string& report = r.handler->report();
    EXPECT_NE(report.find("replay stopped at trace line 11: the program's bytes differ from the recording at byte 2 of 2"),
        std::string::npos) << report;
    EXPECT_NE(report.find("expected: 06 16\n"), std::string::npos) << report;
    EXPECT_NE(report.find("seen:     06 17 AA\n"), std::string::npos) << report;
    EXPECT_NE(report.find("line 5: > FF\n"), std::string::npos) << report;
    EXPECT_NE(report.find("< 06 0C 00 02 16\n"), std::string::npos) << report;
    // Stopped, it answers nothing more, not even a request it knows.
    EXPECT_TRUE(r.send({0xFF}).empty());
    r.handler->finish();
    EXPECT_FALSE(r.handler->finished());
}

TEST(ReplayHandlerTest, SessionsMustEndWhereTheRecordingEnds)
{
    const std::string two = std::string(kInfo) + "0.300 open serial 19200\n0.31 > AE\n0.32 < 4F\n0.4 close\n";
    {
        Replay r(two);  // the program closes in the middle of a session
        r.send({0xFF});
        r.display.endSession();
        ASSERT_TRUE(r.handler->stopped());
        EXPECT_NE(r.handler->report().find("trace line 8: the program closed the port"), std::string::npos)
            << r.handler->report();
    }
    {
        Replay r(two);  // the program ends before the second session
        r.send({0xFF});
        r.send({0x0C});
        r.send({0x06, 0x16});
        r.display.endSession();
        r.handler->finish();
        ASSERT_TRUE(r.handler->stopped());
        EXPECT_NE(r.handler->report().find("trace line 14: the program ended"), std::string::npos)
            << r.handler->report();
    }
    {
        Replay r(two);  // a close and open too quick for the pty to show
        r.send({0xFF});
        r.send({0x0C});
        r.send({0x06, 0x16});
        EXPECT_EQ(answerOf(r.send({0xAE})), (Bytes{0x4F}));
        r.display.endSession();
        r.handler->finish();
        EXPECT_TRUE(r.handler->finished()) << r.handler->report();
    }
    {
        Replay r(kInfo);  // more than the recording holds
        r.send({0xFF});
        r.send({0x0C});
        r.send({0x06, 0x16, 0x0C});
        ASSERT_TRUE(r.handler->stopped());
        EXPECT_NE(r.handler->report().find("trace line 12: the program wrote more than the recording"),
            std::string::npos) << r.handler->report();
    }
}

TEST(ReplayHandlerTest, TheLineRateMustBeTheRecordedOne)
{
    Replay r("0.0 open serial 19200\n0.1 > FF\n0.2 < FE 74\n0.3 baud 57600\n0.4 > 0C\n0.5 < 06\n0.6 close\n");
    int rate = 19200;
    r.handler->setLineRate([&rate] { return rate; });
    EXPECT_EQ(answerOf(r.send({0xFF})), (Bytes{0xFE, 0x74}));
    r.send({0x0C});  // the program did not change the rate
    ASSERT_TRUE(r.handler->stopped());
    EXPECT_NE(r.handler->report().find("trace line 5: the line is at 19200 baud, the recording's at 57600"),
        std::string::npos) << r.handler->report();
}

// A probe sent until the display answers: three unanswered, the fourth answered.
const char* const kPoll =
    "0.0 open serial 19200\n"
    "1.0 > FF\n2.0 timeout (nothing within the read time-out)\n"
    "2.0 > FF\n3.0 timeout (nothing within the read time-out)\n"
    "3.0 > FF\n4.0 timeout (nothing within the read time-out)\n"
    "4.0 > FF\n4.1 < FE 74\n"
    "4.2 > 0C\n4.3 < 06\n"
    "5.0 close\n";

TEST(ReplayHandlerTest, ARetryRunIsAnsweredOnceItsRecordedTimeHasCome)
{
    const struct {
        const char* what;
        std::vector<double> repeats;  // seconds after the first request
        std::size_t answeredAt;       // which repetition gets the answer
    } cases[] = {
        {"as recorded", {0, 1, 2, 3}, 3},
        {"slightly early", {0, 0.99, 1.98, 2.97}, 3},
        {"fewer, slower retries", {0, 2.6}, 1},
        {"more, faster retries", {0, 0.5, 1, 1.5, 2, 2.5, 3}, 5},
    };
    for (const auto& c : cases) {
        Replay r(kPoll);
        double start = r.now;
        for (std::size_t i = 0; i < c.repeats.size(); ++i) {
            r.now = start + c.repeats[i];
            Bytes got = answerOf(r.send({0xFF}));
            if (i < c.answeredAt) {
                EXPECT_TRUE(got.empty()) << c.what << ": repetition " << i;
                continue;
            }
            EXPECT_EQ(got, (Bytes{0xFE, 0x74})) << c.what << ": repetition " << i;
            break;
        }
        EXPECT_EQ(answerOf(r.send({0x0C})), (Bytes{0x06})) << c.what;
        EXPECT_FALSE(r.handler->stopped()) << c.what << ": " << r.handler->report();
    }
}

TEST(ReplayHandlerTest, ARunWithOneAnswerMayBeLeftAfterAnyRepetition)
{
    const char* const trace =
        "0.0 open serial 19200\n"
        "0.1 > 1B 0C\n0.2 < 06\n0.3 > 1B 0C\n0.4 < 06\n0.5 > 1B 0C\n0.6 < 06\n"
        "0.7 > 1B 0D\n0.8 < 15\n0.9 close\n";
    for (int repetitions : {1, 3, 5}) {
        Replay r(trace);
        for (int i = 0; i < repetitions; ++i)
            EXPECT_EQ(answerOf(r.send({0x1B, 0x0C})), (Bytes{0x06})) << repetitions;
        // The next request starts like the run's: the bytes go to it.
        EXPECT_EQ(answerOf(r.send({0x1B})), Bytes{});
        EXPECT_EQ(answerOf(r.send({0x0D})), (Bytes{0x15})) << repetitions;
        r.display.endSession();
        r.handler->finish();
        EXPECT_TRUE(r.handler->finished()) << repetitions << ": " << r.handler->report();
    }
    // A run whose last answer differs may not be left before it.
    Replay r(kPoll);
    r.send({0xFF});
    r.send({0x0C});
    EXPECT_TRUE(r.handler->stopped());
}

TEST(ReplayHandlerTest, TimeOfAnswersWithAndWithoutPace)
{
    const char* const trace =
        "0.0 open serial 19200\n"
        "1.000 > 1B 01\n1.010 < 06\n1.300 < 16 79 54 0C\n"  // the display streams after 290 ms
        "2.000 > 0C\n2.040 < 06 0C\n"
        "3.0 close\n";
    {
        Replay r(trace);
        std::vector<SimOutput> out = r.send({0x1B, 0x01});
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].delayMs, 0u);    // at once
        EXPECT_EQ(out[1].delayMs, 300u);  // the silence is kept
        r.now += 0.5;
        out = r.send({0x0C});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].delayMs, 0u);
    }
    {
        Replay r(trace, true);
        std::vector<SimOutput> out = r.send({0x1B, 0x01});
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].delayMs, 10u);
        EXPECT_EQ(out[1].delayMs, 300u);
        // Sooner than recorded: the answer keeps the recording's clock.
        r.now += 0.9;
        out = r.send({0x0C});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].delayMs, 140u);
        // The report's times: the first request to the last, both ways.
        EXPECT_NEAR(r.handler->recordedSeconds(), 1.0, 1e-9);
        EXPECT_NEAR(r.handler->replayedSeconds(), 0.9, 1e-9);
    }
    {
        Replay r(trace, true);
        r.send({0x1B, 0x01});
        // Half a second later than recorded: the pace follows the program.
        r.now += 1.5;
        std::vector<SimOutput> out = r.send({0x0C});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].delayMs, 40u);
    }
}
