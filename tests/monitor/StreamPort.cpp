/*
 * Plays a scripted display to code that reads and writes a serial port. Each read first has fill()
 * move arrivals into the line; if that yields nothing, silent() runs the stop hook and counts the
 * read, which then returns 0 or throws. Writes and purges go into one ordered list of events, so
 * trace() shows how they interleave.
 */
#include "StreamPort.h"

#include <cstdio>
#include <cstring>

#include "platform/KvException.h"

namespace KvTest {

StreamPort::StreamPort(std::vector<Bytes> a, bool hid) : hidLike(hid), arrivals(a.begin(), a.end()) {}

void StreamPort::writeBuffer(const std::uint8_t* data, unsigned length)
{
    out.insert(out.end(), data, data + length);
    events.push_back(hex(Bytes(data, data + length)));
}

bool StreamPort::fill()
{
    while (line.empty() && !arrivals.empty()) {
        bool pause = arrivals.front().empty();
        line.insert(line.end(), arrivals.front().begin(), arrivals.front().end());
        arrivals.pop_front();
        if (pause)
            return false;
    }
    return !line.empty();
}

void StreamPort::silent()
{
    if (onDrained && arrivals.empty()) {
        // Moved out and cleared before the call, so the hook runs once, even if it reads from the
        // port itself.
        auto hook = std::move(onDrained);
        onDrained = nullptr;
        hook();
    }
    ++silentReads;
    // With a limit of 2, two silent reads pass as plain silence and the third throws; a negative
    // limit switches this off.
    if (failAfterSilentReads >= 0 && silentReads > failAfterSilentReads)
        throw KvCom::CannotWriteToPortException(u"StreamPort -- the line is gone");
}

unsigned StreamPort::readBuffer(std::uint8_t* buffer, unsigned length)
{
    if (!fill()) {
        silent();
        if (hidLike)
            return 0;
        throw KvCom::CannotReadFromPortException(u"StreamPort::readBuffer -- time-out");
    }
    // The loop does not fetch a further arrival, so a request for 4 bytes gets 2 when the arrival
    // held 2. Tests make short reads this way.
    unsigned n = 0;
    while (n < length && !line.empty()) {
        buffer[n++] = line.front();
        line.pop_front();
    }
    return n;
}

std::uint8_t StreamPort::readByte()
{
    if (!fill()) {
        silent();
        if (hidLike)
            return 0;
        throw KvCom::CannotReadFromPortException(u"StreamPort::readByte -- time-out");
    }
    std::uint8_t b = line.front();
    line.pop_front();
    return b;
}

void StreamPort::purge()
{
    ++purgeCount;
    line.clear();
    events.push_back("P");
}

std::string StreamPort::trace() const
{
    std::string s;
    for (const std::string& e : events) {
        if (!s.empty())
            s += " | ";
        s += e;
    }
    return s;
}

void RecordingListener::monitorDataReceived(KvCom::MorvaneDevice* device, const std::uint8_t* data, int position,
                                            int changed)
{
    MonitorCall c{{}, {}, position, changed, device};
    if (keep == 0)
        c.text = reinterpret_cast<const char*>(data);
    else
        c.cells.assign(data, data + keep);
    calls.push_back(c);
    if (afterCall)
        afterCall();
}

}  // namespace KvTest
