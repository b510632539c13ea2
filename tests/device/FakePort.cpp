/*
 * Plays the far end of a serial line for the tests. Answers are queued with the number of bytes
 * that must be written before they are due, and each write moves the due ones to the bytes waiting
 * to be read. Reads take from there and, when nothing waits, throw or give 0 depending on hidLike.
 * Writes, reads and purges also leave the events that trace() joins.
 */
#include "FakePort.h"

#include <cstdio>

#include "platform/KvException.h"

namespace KvTest {

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes ascii(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string hexOf(const Bytes& bytes)
{
    std::string text;
    char buffer[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X", b);
        if (!text.empty())
            text += ' ';
        text += buffer;
    }
    return text;
}

void FakePort::answerAfter(std::size_t afterWritten, Bytes reply)
{
    script.push_back({afterWritten, std::move(reply)});
    release();
}

void FakePort::release()
{
    // Looks at the front entry alone, so an answer with a small count queued behind one with a
    // larger count waits for it.
    while (!script.empty() && script.front().after <= out.size()) {
        pending.insert(pending.end(), script.front().bytes.begin(), script.front().bytes.end());
        script.pop_front();
    }
}

void FakePort::writeBuffer(const std::uint8_t* data, unsigned length)
{
    // Tested before anything is recorded, so a refused write leaves neither bytes nor an event
    // behind.
    if (out.size() + length > writeLimit)
        throw KvCom::CannotWriteToPortException(u"FakePort::writeBuffer -- line down");
    ++writeCalls;
    events.push_back(hexOf(Bytes(data, data + length)));
    for (unsigned i = 0; i < length; ++i) {
        out.push_back(data[i]);
        // Byte by byte, so an answer is on the line exactly when the display
        // has seen what it waits for.
        release();
    }
}

unsigned FakePort::readBuffer(std::uint8_t* buffer, unsigned length)
{
    // Counted and recorded before the test for data, so a failing read still shows in the trace.
    ++reads;
    events.push_back("R" + std::to_string(length));
    if (pending.empty()) {
        if (hidLike)
            return 0;
        throw KvCom::CannotReadFromPortException(u"FakePort::readBuffer -- nothing received");
    }
    unsigned n = 0;
    while (n < length && !pending.empty()) {
        buffer[n++] = pending.front();
        pending.pop_front();
    }
    return n;
}

std::uint8_t FakePort::readByte()
{
    ++reads;
    events.push_back("R1");
    if (pending.empty()) {
        if (hidLike)
            return 0;
        throw KvCom::CannotReadFromPortException(u"FakePort::readByte -- nothing received");
    }
    std::uint8_t b = pending.front();
    pending.pop_front();
    return b;
}

void FakePort::purge()
{
    ++purgeCount;
    events.push_back("P");
    // Drops the answers already released; those still in the script come later, as the count of
    // written bytes goes on.
    pending.clear();
}

std::string FakePort::trace() const
{
    std::string text;
    for (const std::string& e : events) {
        if (!text.empty())
            text += " | ";
        text += e;
    }
    return text;
}

}  // namespace KvTest
