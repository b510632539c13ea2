// What crossed the simulated line, in order: the bytes the computer wrote,
// the bytes the display put on the line (after injected faults), and the
// port events around them. Tests compare it with tables of expected frames.
#ifndef KV_SIM_SIMTRACE_H
#define KV_SIM_SIMTRACE_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace KvSim {

using Bytes = std::vector<std::uint8_t>;

enum class SimEvent {
    ToDisplay,    // bytes written by the computer
    FromDisplay,  // bytes sent by the display
    Open,         // a port was opened on the display
    Close,        // that port was closed
    Purge,        // the computer purged its port
    BaudRate,     // the computer set the line speed (value)
};

struct SimTraceEntry {
    SimEvent event = SimEvent::ToDisplay;
    Bytes bytes;    // ToDisplay, FromDisplay
    int value = 0;  // BaudRate

    static SimTraceEntry toDisplay(Bytes b) { return {SimEvent::ToDisplay, std::move(b), 0}; }
    static SimTraceEntry fromDisplay(Bytes b) { return {SimEvent::FromDisplay, std::move(b), 0}; }
    static SimTraceEntry open() { return {SimEvent::Open, {}, 0}; }
    static SimTraceEntry close() { return {SimEvent::Close, {}, 0}; }
    static SimTraceEntry purge() { return {SimEvent::Purge, {}, 0}; }
    static SimTraceEntry baudRate(int baud) { return {SimEvent::BaudRate, {}, baud}; }

    bool operator==(const SimTraceEntry& o) const
    {
        return event == o.event && bytes == o.bytes && value == o.value;
    }
    bool operator!=(const SimTraceEntry& o) const { return !(*this == o); }
};

// Thread-safe: a monitor thread may write while a test reads.
class SimTrace {
public:
    // Consecutive bytes of one direction are merged into one entry, so the
    // trace does not depend on how the computer chunks its writes.
    void record(SimEvent direction, const std::uint8_t* data, std::size_t size);
    void mark(SimEvent event, int value = 0);

    std::vector<SimTraceEntry> entries() const;
    // Only the byte entries, merged again across the events between them.
    std::vector<SimTraceEntry> bytes() const;
    Bytes toDisplay() const;
    Bytes fromDisplay() const;
    std::size_t size() const;
    // Entries recorded since position `from` (for live logging).
    std::vector<SimTraceEntry> since(std::size_t from) const;
    void clear();

    // One line per entry: "> FF", "< FE 74", "purge", "baud 19200".
    std::string describe() const;

private:
    mutable std::mutex lock;
    std::vector<SimTraceEntry> log;
};

std::string hexText(const Bytes& bytes);
std::string describe(const SimTraceEntry& entry);
std::ostream& operator<<(std::ostream& out, const SimTraceEntry& entry);

}  // namespace KvSim

#endif
