// State a display keeps and that several protocol handlers and the tests share
// (a service information record, a serial number, ...), by key. Values are
// bytes; text and numbers are stored as their characters.
#ifndef KV_SIM_SIMSTATE_H
#define KV_SIM_SIMSTATE_H

#include <map>
#include <mutex>
#include <string>

#include "sim/SimTrace.h"

namespace KvSim {

class SimState {
public:
    void set(const std::string& key, Bytes value);
    void setText(const std::string& key, const std::string& value);
    void setNumber(const std::string& key, long long value);
    void erase(const std::string& key);

    bool has(const std::string& key) const;
    Bytes bytes(const std::string& key) const;  // empty when absent
    std::string text(const std::string& key) const;
    long long number(const std::string& key, long long fallback) const;
    std::map<std::string, Bytes> all() const;

private:
    mutable std::mutex lock;
    std::map<std::string, Bytes> values;
};

// How the text of a command-line setting becomes the stored value.
enum class SimOptionKind { Text, Hex, Number };

// A setting a handler reads from the state and offers to the command line.
struct SimOption {
    std::string key;
    SimOptionKind kind = SimOptionKind::Text;
    std::string help;
};

}  // namespace KvSim

#endif
