/*
 * Builds fault rules, decides which answers they hit and changes those answers, and parses the
 * text forms of faults, hex bytes and numbers. A rule comes from one of the static makers and is
 * narrowed by forHandler(), onAnswer() or fromAnswer(), which return the rule so that calls can be
 * chained. The display then asks hits() for each answer and passes the bytes through apply().
 * parseFault() takes the same route from a line of text, using the two smaller parsers, and
 * reports bad input by throwing std::invalid_argument.
 */
#include "sim/SimFault.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace KvSim {

// The defaults of the struct already describe this fault: silence, any handler, from answer 0 on
// without end.
SimFault SimFault::silence()
{
    return SimFault{};
}

SimFault SimFault::truncate(std::size_t keep)
{
    SimFault f;
    f.kind = SimFaultKind::Truncate;
    f.keep = keep;
    return f;
}

SimFault SimFault::garbage(Bytes replacement)
{
    SimFault f;
    f.kind = SimFaultKind::Garbage;
    f.bytes = std::move(replacement);
    return f;
}

SimFault SimFault::wrongAcknowledgement(std::uint8_t value, std::size_t index)
{
    SimFault f;
    f.kind = SimFaultKind::WrongAcknowledgement;
    f.value = value;
    f.index = index;
    return f;
}

SimFault SimFault::disconnectAfter(std::size_t bytes)
{
    SimFault f;
    f.kind = SimFaultKind::Disconnect;
    f.afterBytes = bytes;
    return f;
}

SimFault& SimFault::forHandler(std::string name)
{
    handler = std::move(name);
    return *this;
}

// Replaces an earlier choice of answers, as fromAnswer() does: the last call counts.
SimFault& SimFault::onAnswer(long number)
{
    first = number;
    count = 1;
    return *this;
}

SimFault& SimFault::fromAnswer(long number)
{
    first = number;
    count = -1;
    return *this;
}

// The caller must pass the number that fits the rule: the count over all handlers when the rule
// names none, otherwise the handler's own. onAnswer(3) covers 3 <= n < 4; a negative count leaves
// the upper end open.
bool SimFault::hits(const std::string& handlerName, long answerNumber) const
{
    // A disconnect counts bytes on the line instead of answers, so the display keeps it apart as
    // its line budget.
    if (kind == SimFaultKind::Disconnect)
        return false;
    if (!handler.empty() && handler != handlerName)
        return false;
    if (answerNumber < first)
        return false;
    return count < 0 || answerNumber < first + count;
}

// Returns a changed copy, so several rules can be applied one after the other, each to the result
// of the one before. An empty result means that nothing is sent.
Bytes SimFault::apply(const Bytes& answer) const
{
    switch (kind) {
    case SimFaultKind::Silence:
        return {};
    case SimFaultKind::Truncate:
        // Keeping more bytes than the answer has leaves it whole.
        return Bytes(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(std::min(keep, answer.size())));
    case SimFaultKind::Garbage:
        return bytes;
    case SimFaultKind::WrongAcknowledgement: {
        Bytes out = answer;
        // An index past the end leaves the answer as it is instead of making it longer.
        if (index < out.size())
            out[index] = value;
        return out;
    }
    case SimFaultKind::Disconnect:
        break;
    }
    return answer;
}

namespace {

// The casts matter: std::isspace is undefined for a negative char, which bytes above 0x7F can be.
std::string trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Gives one part more than there are separators, so even an empty text yields one and parts[0]
// exists. Empty parts are kept: "a,,b" gives three.
std::vector<std::string> split(const std::string& s, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(separator, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// Gathers the digits first and pairs them afterwards, so separators do not mark byte borders:
// "0x79 0x16" and "7 91 6" both give 79 16, and "0x7,0x9" is the single byte 79. Text without
// digits gives no bytes.
Bytes parseHex(const std::string& text)
{
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == ':' || c == ',' || c == '\t')
            continue;
        // Skips both characters of the prefix; its zero must not count as a digit or the pairs
        // would shift.
        if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            ++i;
            continue;
        }
        if (hexDigit(c) < 0)
            throw std::invalid_argument("not a hex digit: '" + std::string(1, c) + "' in \"" + text + "\"");
        digits += c;
    }
    if (digits.size() % 2)
        throw std::invalid_argument("odd number of hex digits in \"" + text + "\"");
    Bytes out;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(hexDigit(digits[i]) * 16 + hexDigit(digits[i + 1])));
    return out;
}

long parseNumber(const std::string& text, long low, long high)
{
    std::string t = trim(text);
    if (t.empty())
        throw std::invalid_argument("a number is missing");
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(t.c_str(), &end, 0);
    // strtol reports overflow through errno, which is why it is cleared before the call, and stops
    // at the first character it cannot use. Trailing text and text without digits therefore leave
    // *end non-zero. The test of the first character turns away a leading plus sign, which strtol
    // would take.
    if (errno || *end != '\0' || !(std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-'))
        throw std::invalid_argument("not a number: \"" + t + "\"");
    if (value < low || value > high)
        throw std::invalid_argument("out of range " + std::to_string(low) + ".." + std::to_string(high) + ": " + t);
    return value;
}

// Reads "wrongack:0x15@3,handler=serviceinfo,from=2" as follows: the part before the first comma
// gives the kind "wrongack" and the argument "0x15@3", hence value 21 at index 3; the remaining
// parts set the handler and make the rule start at its answer 2, the third one.
SimFault parseFault(const std::string& text)
{
    std::vector<std::string> parts = split(text, ',');
    std::string head = trim(parts[0]);
    std::string kind = head, argument;
    bool hasArgument = false;
    // Only the first colon divides, so the hex bytes of a garbage fault may have colons between
    // them. Commas cannot be used there, since they have already split the text.
    if (std::size_t colon = head.find(':'); colon != std::string::npos) {
        kind = head.substr(0, colon);
        argument = head.substr(colon + 1);
        hasArgument = true;
    }
    auto need = [&](const char* what) {
        if (!hasArgument || trim(argument).empty())
            throw std::invalid_argument("fault \"" + kind + "\" needs " + what);
    };
    // Small enough that first + count in hits() cannot overflow a long of 32 bits.
    const long maxCount = 1L << 30;
    SimFault fault;
    if (kind == "silence") {
        if (hasArgument)
            throw std::invalid_argument("fault \"silence\" takes no argument");
        fault = SimFault::silence();
    } else if (kind == "truncate") {
        need("the number of bytes kept");
        fault = SimFault::truncate(static_cast<std::size_t>(parseNumber(argument, 0, maxCount)));
    } else if (kind == "garbage") {
        need("the bytes sent instead, in hex");
        fault = SimFault::garbage(parseHex(argument));
    } else if (kind == "wrongack") {
        need("the byte sent instead");
        std::string value = argument, index = "0";
        if (std::size_t at = argument.find('@'); at != std::string::npos) {
            value = argument.substr(0, at);
            index = argument.substr(at + 1);
        }
        fault = SimFault::wrongAcknowledgement(static_cast<std::uint8_t>(parseNumber(value, 0, 255)),
            static_cast<std::size_t>(parseNumber(index, 0, maxCount)));
    } else if (kind == "disconnect") {
        need("the number of bytes before the line goes dead");
        fault = SimFault::disconnectAfter(static_cast<std::size_t>(parseNumber(argument, 0, maxCount)));
    } else {
        throw std::invalid_argument("unknown fault \"" + kind +
            "\" (silence, truncate:N, garbage:HEX, wrongack:BYTE[@INDEX], disconnect:N)");
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string p = trim(parts[i]);
        std::size_t eq = p.find('=');
        if (eq == std::string::npos)
            throw std::invalid_argument("expected key=value in fault \"" + text + "\", got \"" + p + "\"");
        std::string key = p.substr(0, eq), value = p.substr(eq + 1);
        // hits() never looks at these keys for a disconnect, so they are refused rather than
        // silently ignored.
        if (fault.kind == SimFaultKind::Disconnect)
            throw std::invalid_argument("a disconnect counts bytes and takes no \"" + key + "\"");
        if (key == "handler")
            fault.forHandler(trim(value));
        else if (key == "answer")
            fault.onAnswer(parseNumber(value, 0, maxCount));
        else if (key == "from")
            fault.fromAnswer(parseNumber(value, 0, maxCount));
        else
            throw std::invalid_argument("unknown fault key \"" + key + "\" (handler, answer, from)");
    }
    return fault;
}

}  // namespace KvSim
