// Faults the simulated display can be told to commit. All but the disconnect
// act on answers: a rule picks answers by the handler that gave them and by
// their number among that handler's answers, and changes them before they
// reach the line.
#ifndef KV_SIM_SIMFAULT_H
#define KV_SIM_SIMFAULT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimTrace.h"

namespace KvSim {

enum class SimFaultKind {
    Silence,               // the answer is never sent
    Truncate,              // only the first `keep` bytes are sent
    Garbage,               // `bytes` are sent instead of the answer
    WrongAcknowledgement,  // byte `index` of the answer is replaced by `value`
    Disconnect,            // the line goes dead after `afterBytes` bytes, both directions counted
};

struct SimFault {
    SimFaultKind kind = SimFaultKind::Silence;
    std::string handler;  // empty: answers of every handler
    long first = 0;       // number of the first answer hit (0-based, per the handler chosen)
    long count = -1;      // how many answers are hit from `first` on; -1: all
    std::size_t keep = 0;
    Bytes bytes;
    std::size_t index = 0;
    std::uint8_t value = 0;
    std::size_t afterBytes = 0;

    static SimFault silence();
    static SimFault truncate(std::size_t keep);
    static SimFault garbage(Bytes replacement);
    static SimFault wrongAcknowledgement(std::uint8_t value, std::size_t index = 0);
    static SimFault disconnectAfter(std::size_t bytes);

    SimFault& forHandler(std::string name);
    SimFault& onAnswer(long number);    // that answer only
    SimFault& fromAnswer(long number);  // that answer and every later one

    bool hits(const std::string& handlerName, long answerNumber) const;
    // The answer as this fault lets it reach the line.
    Bytes apply(const Bytes& answer) const;
};

// Command-line form: KIND[:ARG][,handler=NAME][,answer=N|,from=N], with KIND
// one of silence, truncate:KEEP, garbage:HEX, wrongack:BYTE[@INDEX],
// disconnect:BYTES. Throws std::invalid_argument with a readable reason.
SimFault parseFault(const std::string& text);

// Hex digits, optionally separated by spaces, colons or commas; "0x" prefixes allowed.
Bytes parseHex(const std::string& text);
// Decimal or 0x-prefixed hexadecimal, within [low, high].
long parseNumber(const std::string& text, long low, long high);

}  // namespace KvSim

#endif
