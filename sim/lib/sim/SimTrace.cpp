/*
 * Logs the traffic with a display as a list of entries behind a mutex: runs of bytes by direction,
 * and marks for events such as a purge or a new baud rate. The reading calls return copies or text
 * made from the log, so callers work on a snapshot while recording goes on.
 */
#include "sim/SimTrace.h"

#include <cstdio>

namespace KvSim {

void SimTrace::record(SimEvent direction, const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    std::lock_guard<std::mutex> g(lock);
    // Bytes that follow others in the same direction extend the last entry; a mark in between
    // starts a new one.
    if (!log.empty() && log.back().event == direction) {
        log.back().bytes.insert(log.back().bytes.end(), data, data + size);
        return;
    }
    log.push_back({direction, Bytes(data, data + size), 0});
}

void SimTrace::mark(SimEvent event, int value)
{
    std::lock_guard<std::mutex> g(lock);
    log.push_back({event, {}, value});
}

std::vector<SimTraceEntry> SimTrace::entries() const
{
    std::lock_guard<std::mutex> g(lock);
    return log;
}

// Leaves out the marks and joins the runs they had split: 01 to the display, a purge, then 02 to
// the display gives one entry, 01 02.
std::vector<SimTraceEntry> SimTrace::bytes() const
{
    std::lock_guard<std::mutex> g(lock);
    std::vector<SimTraceEntry> out;
    for (const SimTraceEntry& e : log) {
        if (e.event != SimEvent::ToDisplay && e.event != SimEvent::FromDisplay)
            continue;
        if (!out.empty() && out.back().event == e.event)
            out.back().bytes.insert(out.back().bytes.end(), e.bytes.begin(), e.bytes.end());
        else
            out.push_back(e);
    }
    return out;
}

// Takes no lock itself; the caller must hold it.
static Bytes collect(const std::vector<SimTraceEntry>& log, SimEvent direction)
{
    Bytes out;
    for (const SimTraceEntry& e : log)
        if (e.event == direction)
            out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    return out;
}

Bytes SimTrace::toDisplay() const
{
    std::lock_guard<std::mutex> g(lock);
    return collect(log, SimEvent::ToDisplay);
}

Bytes SimTrace::fromDisplay() const
{
    std::lock_guard<std::mutex> g(lock);
    return collect(log, SimEvent::FromDisplay);
}

std::size_t SimTrace::size() const
{
    std::lock_guard<std::mutex> g(lock);
    return log.size();
}

// The position counts entries, not bytes, and size() gives the one to start from. Bytes that only
// extend the last entry do not move it.
std::vector<SimTraceEntry> SimTrace::since(std::size_t from) const
{
    std::lock_guard<std::mutex> g(lock);
    if (from >= log.size())
        return {};
    return std::vector<SimTraceEntry>(log.begin() + static_cast<std::ptrdiff_t>(from), log.end());
}

void SimTrace::clear()
{
    std::lock_guard<std::mutex> g(lock);
    log.clear();
}

std::string SimTrace::describe() const
{
    std::string out;
    // entries() takes the lock and copies, so this method must not hold the non-recursive mutex
    // itself.
    for (const SimTraceEntry& e : entries()) {
        // Qualified because the member of the same name hides the free function.
        out += KvSim::describe(e);
        out += '\n';
    }
    return out;
}

std::string hexText(const Bytes& bytes)
{
    std::string out;
    char buffer[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Two digits and the terminator fit the buffer; 0A and FF become "0A FF".
        std::snprintf(buffer, sizeof buffer, "%02X", bytes[i]);
        if (i)
            out += ' ';
        out += buffer;
    }
    return out;
}

std::string describe(const SimTraceEntry& e)
{
    switch (e.event) {
    case SimEvent::ToDisplay:
        return "> " + hexText(e.bytes);
    case SimEvent::FromDisplay:
        return "< " + hexText(e.bytes);
    case SimEvent::Open:
        return "open";
    case SimEvent::Close:
        return "close";
    case SimEvent::Purge:
        return "purge";
    case SimEvent::BaudRate:
        return "baud " + std::to_string(e.value);
    }
    return "?";
}

std::ostream& operator<<(std::ostream& out, const SimTraceEntry& entry)
{
    return out << describe(entry);
}

}  // namespace KvSim
