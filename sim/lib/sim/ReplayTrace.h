// A wire trace of morvane-tool (--trace FILE), read as the display's part of
// a conversation to play again: the sessions between an open and a close of
// the port, and in each the exchanges, one request of the computer and the
// display's answer to it.
//
// An exchange's request is every byte the computer wrote after the display's
// last answer (or after a time-out); its answer is every byte the computer
// read before it wrote again, in pieces as they were read. A piece that came
// after a time-out or a purge, or more than 50 ms after the line before it,
// came after a silence, which a replay keeps.
#ifndef KV_SIM_REPLAYTRACE_H
#define KV_SIM_REPLAYTRACE_H

#include <cstddef>
#include <string>
#include <vector>

#include "sim/SimTrace.h"

namespace KvSim {

// The newest trace format this reader knows.
constexpr int kReplayTraceFormat = 1;

struct ReplayPiece {
    Bytes bytes;
    double at = 0;  // seconds since the trace's start
    int line = 0;
    bool afterSilence = false;
};

struct ReplayExchange {
    Bytes request;
    // Where each line of the request starts in it: {offset, line}.
    std::vector<std::pair<std::size_t, int>> requestLines;
    double firstAt = 0;  // the request's first and last line
    double lastAt = 0;
    std::vector<ReplayPiece> answer;
    int baud = 0;  // the line rate in force, 0 when the trace does not say
    // The run this exchange belongs to (see ReplayTrace::runs).
    std::size_t runFirst = 0;
    std::size_t runLast = 0;

    int line() const { return requestLines.empty() ? (answer.empty() ? 0 : answer.front().line) : requestLines.front().second; }
    // The trace line of the request's byte at `offset`.
    int lineOf(std::size_t offset) const;
    Bytes answerBytes() const;
};

struct ReplaySession {
    int openLine = 0;
    double openAt = 0;
    int closeLine = 0;  // 0 when the trace ends with the port open
    double closeAt = 0;
    std::vector<ReplayExchange> exchanges;
};

struct ReplayTrace {
    int format = 0;  // 0: a trace from before the format line
    std::vector<ReplaySession> sessions;
    double endAt = 0;  // the last event's time

    // Throws std::invalid_argument naming the line of what it cannot read.
    static ReplayTrace parse(const std::string& text);
    // Reads the file; throws std::runtime_error when it cannot be read.
    static ReplayTrace load(const std::string& path);

    std::size_t exchangeCount() const;
};

// Whether the exchanges of a run share their answer: a retry or poll whose
// last answer differs (the display answered at last) does not.
bool uniformRun(const ReplaySession& session, std::size_t first);

// Bytes as "1B 0C 00", at most `limit` of them, then "... (N bytes)".
std::string shortHex(const Bytes& bytes, std::size_t limit = 24);

}  // namespace KvSim

#endif
