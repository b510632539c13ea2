/*
 * Turns the text of a wire trace into sessions, exchanges and answer pieces that can be played
 * back. Loading reads the whole file and hands it to the parser, which walks the lines once, in
 * order, and carries a few local flags from line to line: whether the port is open, the rate in
 * force, whether a silence is pending. A line it cannot place ends the parse with an exception
 * naming that line, so no partial trace comes out. When the lines are all in, a second pass groups
 * repeated exchanges into runs, whose indices uniformRun relies on.
 */
#include "sim/ReplayTrace.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/Text.h"

namespace KvSim {

namespace {

// Seconds between two lines of a trace that make a silence a replay keeps.
constexpr double kSilence = 0.050;

// Does not return, so the code after a failed check may count on the check having held.
[[noreturn]] void bad(int line, const std::string& what)
{
    throw std::invalid_argument("line " + std::to_string(line) + ": " + what);
}

// " 1B 0C 00" after the direction sign.
Bytes hexBytes(const std::string& text, int line)
{
    Bytes out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        int high = KvCom::hexDigitValue(static_cast<unsigned char>(text[i]));
        int low = i + 1 < text.size() ? KvCom::hexDigitValue(static_cast<unsigned char>(text[i + 1])) : -1;
        // A pair must end the text or be followed by a space: "1B 0C" gives 27 and 12, while
        // "1B0C" is refused, and so is a lone last digit, whose low stays -1.
        if (high < 0 || low < 0 || (i + 2 < text.size() && text[i + 2] != ' '))
            bad(line, "\"" + text + "\" is not bytes in hexadecimal pairs");
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
        i += 2;
    }
    if (out.empty())
        bad(line, "no bytes after the direction");
    return out;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Runs: consecutive exchanges with the same request at the same rate, of
// which all but the last have the first one's answer.
void markRuns(ReplaySession& session)
{
    std::vector<ReplayExchange>& x = session.exchanges;
    std::size_t i = 0;
    while (i < x.size()) {
        std::size_t j = i;
        // An exchange without a request repeats nothing and stays a run of its own.
        if (!x[i].request.empty()) {
            // The answer compared is that of x[j], not of the exchange about to join, so the first
            // differing answer still joins and then ends the run. Answers A, A, B to one request
            // give the run 0 to 2; A, B, B give 0 to 1, and the second B starts the next run.
            while (j + 1 < x.size() && x[j + 1].request == x[i].request && x[j + 1].baud == x[i].baud
                   && x[j].answerBytes() == x[i].answerBytes())
                ++j;
        }
        for (std::size_t k = i; k <= j; ++k) {
            x[k].runFirst = i;
            x[k].runLast = j;
        }
        i = j + 1;
    }
}

}  // namespace

int ReplayExchange::lineOf(std::size_t offset) const
{
    int line = requestLines.empty() ? 0 : requestLines.front().second;
    for (const auto& l : requestLines)
        if (l.first <= offset)
            line = l.second;
    return line;
}

// Joins the pieces, so two answers compare equal even when they were read in different portions or
// at a different pace.
Bytes ReplayExchange::answerBytes() const
{
    Bytes all;
    for (const ReplayPiece& p : answer)
        all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    return all;
}

ReplayTrace ReplayTrace::parse(const std::string& text)
{
    ReplayTrace trace;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    double last = 0;
    double previous = 0;
    bool pieceLast = false;     // the line before was bytes from the display
    bool pieceSilence = false;  // and came after a time-out or purge
    bool open = false;
    bool silence = false;  // a time-out or purge since the last request or piece
    bool anyEvent = false;
    int baud = 0;
    while (std::getline(in, raw)) {
        ++line;
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        if (raw.empty())
            continue;
        if (raw[0] == '#') {
            const std::string formatLine = "# trace format ";
            if (startsWith(raw, formatLine)) {
                char* end = nullptr;
                long f = std::strtol(raw.c_str() + formatLine.size(), &end, 10);
                // Rejects a line without digits, one with anything after the number, and numbers
                // below 1, as 0 is kept for traces that have no format line.
                if (end == raw.c_str() + formatLine.size() || *end != '\0' || f < 1)
                    bad(line, "\"" + raw + "\" is not a format line");
                if (f > kReplayTraceFormat)
                    bad(line, "trace format " + std::to_string(f) + " is newer than this simulator reads (up to "
                        + std::to_string(kReplayTraceFormat) + ")");
                trace.format = static_cast<int>(f);
            }
            continue;
        }
        char* end = nullptr;
        double at = std::strtod(raw.c_str(), &end);
        // Written as a negated comparison so that "nan", which strtod accepts, is refused along
        // with negative times.
        if (end == raw.c_str() || *end != ' ' || !(at >= 0))
            bad(line, "\"" + raw + "\" does not start with its time in seconds");
        if (at < last)
            bad(line, "the time goes back (" + std::to_string(at) + " after " + std::to_string(last) + ")");
        // Keeps the time of the event before this one, from which an answer piece measures its
        // gap. Comments and blank lines do not count as events.
        previous = last;
        last = at;
        anyEvent = true;
        std::string event(end + 1);
        // Must be saved before pieceLast is renewed for the current line, because a time-out asks
        // what the event before it was.
        bool lastWasPiece = pieceLast;
        pieceLast = startsWith(event, "< ");
        // Adding a session can move the vector's elements and leave this pointer dangling, so the
        // open branch goes straight to the next line after adding one. Past the check for an open
        // port it is not null.
        ReplaySession* session = trace.sessions.empty() ? nullptr : &trace.sessions.back();

        if (startsWith(event, "open")) {
            if (open)
                bad(line, "a second open before the port was closed (open of line "
                    + std::to_string(session->openLine) + "); a replay serves one port");
            std::string kind = event.substr(4);
            if (startsWith(kind, " hid"))
                bad(line, "the trace is of a HID port; a replay plays serial lines only");
            // The rate of an earlier session does not carry over; it stays 0 until this open or a
            // baud line names one.
            baud = 0;
            if (startsWith(kind, " serial ")) {
                baud = std::atoi(kind.c_str() + 8);
                if (baud <= 0)
                    bad(line, "\"" + event + "\" names no line rate");
            } else if (!kind.empty() && kind != " serial") {
                bad(line, "\"" + event + "\" is no kind of port this trace format knows");
            }
            trace.sessions.push_back({});
            trace.sessions.back().openLine = line;
            trace.sessions.back().openAt = at;
            open = true;
            silence = false;
            continue;
        }
        if (!open)
            bad(line, "\"" + event + "\" while no port is open");
        std::vector<ReplayExchange>& x = session->exchanges;

        if (event == "close") {
            session->closeLine = line;
            session->closeAt = at;
            open = false;
        } else if (event == "purge" || startsWith(event, "timeout")) {
            // A read that ended short returned its bytes only at its time-out:
            // they came earlier, how much earlier the trace does not say.
            if (startsWith(event, "timeout") && lastWasPiece)
                x.back().answer.back().afterSilence = pieceSilence;
            silence = true;
        } else if (startsWith(event, "baud ")) {
            int rate = std::atoi(event.c_str() + 5);
            if (rate <= 0)
                bad(line, "\"" + event + "\" names no line rate");
            baud = rate;
        } else if (startsWith(event, "> ")) {
            Bytes b = hexBytes(event.substr(2), line);
            // Bytes written one after the other, with nothing read or
            // waited for between them and at one rate, are one request.
            bool extends = !x.empty() && x.back().answer.empty() && !x.back().request.empty() && !silence
                && x.back().baud == baud;
            if (!extends) {
                x.push_back({});
                x.back().firstAt = at;
                x.back().baud = baud;
            }
            // The offset is the request's size before these bytes are added, so this has to come
            // before the insert. Writes of two bytes and then one byte are recorded at offsets 0
            // and 2.
            x.back().requestLines.push_back({x.back().request.size(), line});
            x.back().request.insert(x.back().request.end(), b.begin(), b.end());
            x.back().lastAt = at;
            silence = false;
        } else if (startsWith(event, "< ")) {
            Bytes b = hexBytes(event.substr(2), line);
            if (x.empty()) {
                // The display spoke before the computer wrote anything.
                x.push_back({});
                // There is no request to take a time from, so the opening of the port stands in
                // for it and answer delays count from there.
                x.back().firstAt = x.back().lastAt = session->openAt;
                x.back().baud = baud;
            }
            // A piece that came long after the line before it came after a
            // silence too (a display that thinks, or streams on its own).
            bool late = at - previous > kSilence;
            x.back().answer.push_back({std::move(b), at, line, silence || late});
            // Remembers only the silence that a time-out or purge marked, without the late part,
            // so that a time-out right after this piece can withdraw a silence inferred from the
            // gap alone.
            pieceSilence = silence;
            silence = false;
        } else {
            bad(line, "\"" + event + "\" is no event this trace format knows");
        }
    }
    if (!anyEvent)
        throw std::invalid_argument("the trace holds no events");
    // Runs compare whole answers, so they can be marked only after the last line has been read.
    for (ReplaySession& s : trace.sessions)
        markRuns(s);
    trace.endAt = last;
    return trace;
}

ReplayTrace ReplayTrace::load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the trace " + path);
    std::ostringstream text;
    // An empty file yields empty text, which parse then rejects as holding no events.
    text << in.rdbuf();
    return parse(text.str());
}

std::size_t ReplayTrace::exchangeCount() const
{
    std::size_t n = 0;
    for (const ReplaySession& s : sessions)
        n += s.exchanges.size();
    return n;
}

bool uniformRun(const ReplaySession& session, std::size_t first)
{
    // Comparing the two ends is enough, since markRuns lets only the last answer of a run differ.
    // The index must be that of the run's first exchange; a run of one is uniform.
    const ReplayExchange& x = session.exchanges[first];
    return session.exchanges[x.runLast].answerBytes() == x.answerBytes();
}

std::string shortHex(const Bytes& bytes, std::size_t limit)
{
    if (bytes.empty())
        return "(nothing)";
    if (bytes.size() <= limit)
        return hexText(bytes);
    // With the limit at 24, 24 bytes are written in full, while 30 become the first 24 and "...
    // (30 bytes)".
    return hexText(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(limit))) + " ... ("
        + std::to_string(bytes.size()) + " bytes)";
}

}  // namespace KvSim
