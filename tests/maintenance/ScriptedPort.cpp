/*
 * Plays a display's side of a conversation from a queue of replies, each due once a given number
 * of bytes has been written. Writing logs every byte and moves due replies into the pending input,
 * reads drain that input, and a purge discards it and marks the log with P. Replies leave the
 * queue from the front only, so they have to be queued in ascending order of their thresholds.
 */
#include "ScriptedPort.h"

#include <cstdio>

#include "platform/KvException.h"

namespace KvTest {

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string hex(const Bytes& bytes)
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

void ScriptedPort::answerAfter(std::size_t afterWritten, Bytes reply)
{
    script.push_back({afterWritten, std::move(reply)});
    release();
}

void ScriptedPort::release()
{
    // A threshold of 0 is met at once, so such a reply is readable before any write. With
    // thresholds 8 and then 1, the second would wait behind the first until eight bytes are out.
    while (!script.empty() && script.front().after <= out.size()) {
        pending.insert(pending.end(), script.front().bytes.begin(), script.front().bytes.end());
        script.pop_front();
    }
}

void ScriptedPort::writeBuffer(const std::uint8_t* data, unsigned length)
{
    for (unsigned i = 0; i < length; ++i) {
        out.push_back(data[i]);
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%02X", data[i]);
        if (!log.empty())
            log += ' ';
        log += buffer;
        // Byte by byte: an answer is on the line exactly from the moment the
        // display has seen what it waits for, so a later purge discards it.
        release();
    }
}

unsigned ScriptedPort::readBuffer(std::uint8_t* buffer, unsigned length)
{
    ++reads;
    if (pending.empty()) {
        // The caller must check the count here, since the buffer stays untouched.
        if (hid)
            return 0;
        throw KvCom::CannotReadFromPortException(u"ScriptedPort::readBuffer -- nothing received");
    }
    unsigned n = 0;
    while (n < length && !pending.empty()) {
        buffer[n++] = pending.front();
        pending.pop_front();
    }
    return n;
}

std::uint8_t ScriptedPort::readByte()
{
    ++reads;
    if (pending.empty()) {
        if (hid)
            return 0;
        throw KvCom::CannotReadFromPortException(u"ScriptedPort::readByte -- nothing received");
    }
    std::uint8_t b = pending.front();
    pending.pop_front();
    return b;
}

void ScriptedPort::purge()
{
    ++purgeCount;
    pending.clear();
    if (!log.empty())
        log += ' ';
    log += 'P';
}

}  // namespace KvTest
