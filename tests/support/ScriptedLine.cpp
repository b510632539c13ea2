/*
 * Simulates a line by counting bytes. Written bytes collect in out; when their number reaches the
 * mark of the next scripted answer, release moves that answer to pending, from which reads take it
 * and which purge empties. Writes and purges also go into two text traces, reads into one of them.
 */
#include "support/ScriptedLine.h"

#include "platform/KvException.h"
#include "platform/Text.h"

namespace KvTest {

void ScriptedLine::answerAfter(std::size_t afterWritten, Bytes reply)
{
    script.push_back({afterWritten, std::move(reply)});
    // The mark may already be reached, for example 0 before any write.
    release();
}

void ScriptedLine::release()
{
    // Only the front is tested, so answers leave in script order: one due after 10 bytes holds
    // back a later one due after 5.
    while (!script.empty() && script.front().after <= out.size()) {
        pending.insert(pending.end(), script.front().bytes.begin(), script.front().bytes.end());
        script.pop_front();
    }
}

std::u16string ScriptedLine::tag(const char* member) const
{
    return KvCom::fromAscii(className) + u"::" + KvCom::fromAscii(member) + u" -- ";
}

void ScriptedLine::writeBuffer(const std::uint8_t* data, unsigned length)
{
    // Rejected whole, before anything is logged: with a limit of 10 and 8 bytes written, 3 more
    // throw and out keeps its 8.
    if (out.size() + length > writeLimit)
        throw KvCom::CannotWriteToPortException(tag("writeBuffer") + u"line down");
    ++writeCalls;
    const Bytes bytes(data, data + length);
    calls.push_back(hex(bytes));
    for (std::uint8_t b : bytes) {
        out.push_back(b);
        if (!bytesAndPurges.empty())
            bytesAndPurges += ' ';
        bytesAndPurges += hex({b});
        // Byte by byte, so an answer is on the line exactly when the display
        // has seen what it waits for, and a later purge discards it.
        release();
    }
}

unsigned ScriptedLine::readBuffer(std::uint8_t* buffer, unsigned length)
{
    // Counted and logged first, so a read that throws still shows in the trace.
    ++reads;
    calls.push_back("R" + std::to_string(length));
    if (pending.empty()) {
        if (hidLike)
            return 0;
        throw KvCom::CannotReadFromPortException(tag("readBuffer") + u"nothing received");
    }
    unsigned n = 0;
    // Does not wait for more: with 3 bytes pending, a request for 5 returns 3.
    while (n < length && !pending.empty()) {
        buffer[n++] = pending.front();
        pending.pop_front();
    }
    return n;
}

std::uint8_t ScriptedLine::readByte()
{
    ++reads;
    calls.push_back("R1");
    if (pending.empty()) {
        if (hidLike)
            return 0;
        throw KvCom::CannotReadFromPortException(tag("readByte") + u"nothing received");
    }
    std::uint8_t b = pending.front();
    pending.pop_front();
    return b;
}

void ScriptedLine::purge()
{
    ++purgeCount;
    calls.push_back("P");
    pending.clear();
    if (!bytesAndPurges.empty())
        bytesAndPurges += ' ';
    bytesAndPurges += 'P';
}

std::string ScriptedLine::callTrace() const
{
    std::string text;
    for (const std::string& c : calls) {
        if (!text.empty())
            text += " | ";
        text += c;
    }
    return text;
}

}  // namespace KvTest
