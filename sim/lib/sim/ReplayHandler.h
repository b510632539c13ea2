// The display of a recorded wire trace, played again: a handler that takes
// every byte the computer sends, compares it with the recording and answers
// each request with the bytes the display sent then.
//
// - Sessions: the computer's first byte after the port was opened starts the
//   trace's next session; the port's close must come where the recording's
//   did (a port opened and closed without a byte leaves no mark on the line
//   and is passed over; a close and open quicker than the pty shows a hang-up
//   is taken where the recording has them).
// - Time: without pacing an answer goes as soon as its request is complete,
//   except that a piece recorded after a time-out or purge keeps its distance
//   from the request (a silence stays a silence). With pacing every piece
//   keeps its recorded time, counted from the first request, as long as the
//   computer is not clearly slower than it was (then from its latest request).
// - Runs: consecutive exchanges with the same request, all but the last with
//   the same answer (a retry after a time-out, a poll until the display is
//   ready), match any number of that request. Each repetition gets the run's
//   first answer until it comes at least halfway between the times of the
//   run's last two requests (counted from the run's first), then the last
//   answer. When every answer of the run is the same, the computer may leave
//   it after any repetition.
// - The line rate the trace records at an open or a "baud" line must be the
//   line's rate when the request after it arrives, when the transport can tell.
// - When the computer's bytes differ, the replay stops: it reports the trace
//   line, the bytes expected and seen and the exchanges before, and from then
//   on takes everything and answers nothing.
#ifndef KV_SIM_REPLAYHANDLER_H
#define KV_SIM_REPLAYHANDLER_H

#include <deque>
#include <functional>
#include <string>

#include "sim/ReplayTrace.h"
#include "sim/SimDisplay.h"
#include "sim/SimHandler.h"

namespace KvSim {

class ReplayHandler final : public SimHandler {
public:
    // `now` gives seconds on a steady clock (tests give their own).
    explicit ReplayHandler(ReplayTrace trace, bool paced = false, std::function<double()> now = {});

    const char* name() const override { return "replay"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
    // First in line for every byte: the recording answers all of them.
    bool midExchange() const override { return true; }
    void sessionEnded(SimDisplay& display) override;

    // The line rate the transport has set, 0 when it cannot tell.
    void setLineRate(std::function<int()> rate);

    // The computer is done: a trace not played to its end stops here.
    void finish();
    bool stopped() const { return hasStopped; }
    bool finished() const { return hasFinished; }
    // Why it stopped (several lines), empty while it plays.
    const std::string& report() const { return stopReport; }
    // One line: what was played, and the time it took against the recording.
    std::string summary() const;
    // Seconds from the computer's first request to its last, as they came in
    // and as recorded: the pace the program kept against the recording's
    // answers. A close is not counted: a program may pause around its close
    // in a way the line does not show.
    double replayedSeconds() const { return lastByteNow > firstByteNow ? lastByteNow - firstByteNow : 0; }
    double recordedSeconds() const { return lastByteAt > firstByteAt ? lastByteAt - firstByteAt : 0; }

private:
    struct Played {
        int line;
        Bytes request;
        Bytes answer;
    };

    void take(SimDisplay& display, std::uint8_t byte, const std::uint8_t* rest, std::size_t restSize);
    bool beginSession(SimDisplay& display);
    void endOfSession();
    void completeRequest(SimDisplay& display);
    void play(SimDisplay& display, const ReplayExchange& exchange, double received);
    bool mayLeaveRun() const;
    bool sessionDone() const;
    const ReplayExchange* expected() const;
    void stop(const std::string& why, int line, const Bytes& expectedBytes, const Bytes& seenBytes);

    ReplayTrace recording;
    bool pace;
    std::function<double()> clock;
    std::function<int()> lineRate;

    std::size_t session = 0;
    std::size_t exchange = 0;  // in the session; inside a run, its first
    std::size_t pos = 0;       // bytes of the request matched so far
    std::size_t repetitions = 0;
    double runStarted = 0;
    bool attached = false;
    bool rateChecked = false;
    double anchor = 0;
    bool anchored = false;
    Bytes seen;  // of the request under way

    std::deque<Played> history;
    std::size_t exchangesPlayed = 0;
    std::size_t sessionsPlayed = 0;
    bool hasStopped = false;
    bool hasFinished = false;
    std::string stopReport;
    double firstByteNow = 0;
    double firstByteAt = 0;
    bool firstByteSeen = false;
    double lastByteNow = 0;
    double lastByteAt = 0;
};

}  // namespace KvSim

#endif
