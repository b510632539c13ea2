#include "sim/ReplayHandler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace KvSim {

namespace {

constexpr std::size_t kHistory = 3;   // exchanges a report shows before the difference
constexpr std::size_t kContext = 8;   // bytes of a long request shown before the difference
constexpr double kBehind = 0.020;     // seconds the program may lag the recording before the pace follows it

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Bytes tail(const Bytes& bytes, std::size_t from)
{
    from = std::min(from, bytes.size());
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
}

}  // namespace

ReplayHandler::ReplayHandler(ReplayTrace trace, bool paced, std::function<double()> now)
    : recording(std::move(trace)), pace(paced), clock(now ? std::move(now) : steadySeconds)
{
}

void ReplayHandler::setLineRate(std::function<int()> rate)
{
    lineRate = std::move(rate);
}

SimMatch ReplayHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        take(display, data[i], data + i + 1, size - i - 1);
    return SimMatch::consumed(size);
}

const ReplayExchange* ReplayHandler::expected() const
{
    if (session >= recording.sessions.size())
        return nullptr;
    const std::vector<ReplayExchange>& x = recording.sessions[session].exchanges;
    return exchange < x.size() ? &x[exchange] : nullptr;
}

bool ReplayHandler::mayLeaveRun() const
{
    const ReplayExchange* e = expected();
    return e && e->runLast > exchange && repetitions > 0 && uniformRun(recording.sessions[session], exchange);
}

bool ReplayHandler::sessionDone() const
{
    if (pos != 0)
        return false;
    const ReplayExchange* e = expected();
    return !e || (mayLeaveRun() && e->runLast + 1 == recording.sessions[session].exchanges.size());
}

bool ReplayHandler::beginSession(SimDisplay& display)
{
    attached = true;
    while (session < recording.sessions.size() && recording.sessions[session].exchanges.empty())
        ++session;
    if (session >= recording.sessions.size()) {
        stop("the program opened the port again and wrote to it, but the recording has no more sessions",
            recording.sessions.empty() ? 0 : recording.sessions.back().closeLine, {}, {});
        return false;
    }
    exchange = 0;
    pos = 0;
    repetitions = 0;
    rateChecked = false;
    seen.clear();
    const ReplayExchange& first = recording.sessions[session].exchanges.front();
    double now = clock();
    if (!firstByteSeen) {
        firstByteSeen = true;
        firstByteNow = now;
        firstByteAt = first.firstAt;
    }
    if (first.request.empty()) {
        // What the display sent on its own after the open goes with the first bytes.
        play(display, first, now);
        exchange = 1;
    }
    return true;
}

void ReplayHandler::take(SimDisplay& display, std::uint8_t byte, const std::uint8_t* rest, std::size_t restSize)
{
    if (hasStopped || hasFinished)
        return;
    if (!attached && !beginSession(display))
        return;
    for (;;) {
        const ReplayExchange* e = expected();
        if (!e && recording.sessions[session].closeLine && session + 1 < recording.sessions.size()) {
            // A program that closes and opens again at once leaves no hang-up
            // a pty's master sees: the recording's close and open stand for it.
            endOfSession();
            if (!beginSession(display))
                return;
            continue;
        }
        if (!e) {
            const ReplaySession& s = recording.sessions[session];
            Bytes more{byte};
            more.insert(more.end(), rest, rest + std::min<std::size_t>(restSize, 32));
            stop("the program wrote more than the recording; the recording closes the port here",
                s.closeLine, {}, more);
            return;
        }
        if (pos == 0 && !rateChecked && lineRate && e->baud > 0) {
            rateChecked = true;
            int rate = lineRate();
            if (rate > 0 && rate != e->baud) {
                stop("the line is at " + std::to_string(rate) + " baud, the recording's at " + std::to_string(e->baud),
                    e->line(), {}, {});
                return;
            }
        }
        if (byte == e->request[pos]) {
            seen.push_back(byte);
            if (++pos == e->request.size())
                completeRequest(display);
            return;
        }
        if (mayLeaveRun()) {
            // The program has left the run; what it sent so far is the next request's.
            Bytes again = seen;
            exchange = e->runLast + 1;
            repetitions = 0;
            pos = 0;
            rateChecked = false;
            seen.clear();
            for (std::uint8_t b : again) {
                take(display, b, nullptr, 0);
                if (hasStopped)
                    return;
            }
            continue;
        }
        Bytes got = seen;
        got.push_back(byte);
        got.insert(got.end(), rest, rest + std::min<std::size_t>(restSize, 16));
        std::size_t from = pos > kContext ? pos - kContext : 0;
        std::string where = e->request.size() == 1
            ? std::string()
            : " at byte " + std::to_string(pos + 1) + " of " + std::to_string(e->request.size());
        if (from)
            where += " (shown from byte " + std::to_string(from + 1) + ")";
        stop("the program's bytes differ from the recording" + where, e->lineOf(pos), tail(e->request, from),
            tail(got, from));
        return;
    }
}

void ReplayHandler::completeRequest(SimDisplay& display)
{
    const std::vector<ReplayExchange>& x = recording.sessions[session].exchanges;
    std::size_t first = exchange;
    std::size_t last = x[first].runLast;
    double now = clock();
    const ReplayExchange* answered = &x[first];
    if (first == last) {
        exchange = first + 1;
    } else if (uniformRun(recording.sessions[session], first)) {
        answered = &x[std::min(first + repetitions, last)];
        ++repetitions;
    } else {
        if (repetitions == 0)
            runStarted = now;
        double threshold = (x[last - 1].firstAt + x[last].firstAt) / 2 - x[first].firstAt;
        if (now - runStarted >= threshold) {
            answered = &x[last];
            exchange = last + 1;
            repetitions = 0;
        } else {
            answered = &x[std::min(first + repetitions, last - 1)];
            ++repetitions;
        }
    }
    play(display, *answered, now);
    history.push_back({answered->line(), seen, answered->answerBytes()});
    if (history.size() > kHistory)
        history.pop_front();
    ++exchangesPlayed;
    pos = 0;
    rateChecked = false;
    seen.clear();
}

void ReplayHandler::play(SimDisplay& display, const ReplayExchange& e, double received)
{
    if (pace) {
        // The recording's clock, placed on this one at the first request; moved
        // only when the program falls clearly behind it (a slower start, a
        // slower machine), so that the line's own delays, which the recording
        // holds already, are not added once more with every exchange.
        double a = received - e.lastAt;
        if (!anchored || a > anchor + kBehind)
            anchor = a;
        anchored = true;
    }
    double now = clock();
    double previous = received;
    lastByteNow = std::max(lastByteNow, received);
    lastByteAt = std::max(lastByteAt, e.lastAt);
    for (const ReplayPiece& p : e.answer) {
        double due = pace ? anchor + p.at : (p.afterSilence ? received + (p.at - e.lastAt) : received);
        due = std::max(due, previous);
        previous = due;
        double ms = std::max(0.0, (due - now) * 1000);
        display.answer(p.bytes, static_cast<std::uint32_t>(std::llround(ms)));
    }
}

void ReplayHandler::sessionEnded(SimDisplay&)
{
    if (!attached)
        return;
    attached = false;
    if (hasStopped || hasFinished)
        return;
    if (!sessionDone()) {
        const ReplayExchange* e = expected();
        stop("the program closed the port; the recording goes on with its bytes", e->lineOf(pos),
            tail(e->request, pos), {});
        return;
    }
    endOfSession();
}

void ReplayHandler::endOfSession()
{
    ++sessionsPlayed;
    ++session;
    exchange = 0;
    pos = 0;
    repetitions = 0;
}

void ReplayHandler::finish()
{
    if (hasStopped || hasFinished)
        return;
    if (attached) {
        if (!sessionDone()) {
            const ReplayExchange* e = expected();
            stop("the program ended; the recording goes on with its bytes", e->lineOf(pos), tail(e->request, pos),
                {});
            return;
        }
        attached = false;
        endOfSession();
    }
    for (std::size_t s = session; s < recording.sessions.size(); ++s) {
        const ReplaySession& rest = recording.sessions[s];
        if (!rest.exchanges.empty()) {
            const ReplayExchange& e = rest.exchanges.front();
            stop("the program ended; the recording opens the port again and goes on", e.line(), e.request, {});
            return;
        }
    }
    hasFinished = true;
}

void ReplayHandler::stop(const std::string& why, int line, const Bytes& expectedBytes, const Bytes& seenBytes)
{
    hasStopped = true;
    std::string r = "replay stopped at trace line " + std::to_string(line) + ": " + why + "\n";
    r += "  expected: " + shortHex(expectedBytes) + "\n";
    r += "  seen:     " + shortHex(seenBytes) + "\n";
    if (history.empty()) {
        r += "  no exchange was played before\n";
    } else {
        r += "  the last exchanges before:\n";
        for (const Played& p : history) {
            char lineText[24];
            std::snprintf(lineText, sizeof lineText, "    line %d: ", p.line);
            std::string indent(std::string(lineText).size(), ' ');
            r += lineText + std::string("> ") + shortHex(p.request, 16) + "\n";
            r += indent + "< " + shortHex(p.answer, 16) + "\n";
        }
    }
    stopReport = r;
}

std::string ReplayHandler::summary() const
{
    char text[256];
    double replayed = replayedSeconds();
    double recorded = recordedSeconds();
    std::snprintf(text, sizeof text, "%zu exchanges in %zu sessions; %.3f s from the program's first request to its last "
                                     "(recorded %.3f s, %+.2f %%)",
        exchangesPlayed, sessionsPlayed, replayed, recorded, recorded > 0 ? (replayed - recorded) / recorded * 100 : 0.0);
    return text;
}

}  // namespace KvSim
