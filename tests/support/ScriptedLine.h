// A port whose display side is a script: each answer goes on the line once
// the computer has written a given number of bytes in all, so that a purge
// before a command cannot swallow the answer to it. When nothing is on the
// line a COM-like port throws, a HID-like port returns 0, as the real ports do.
#ifndef KV_TESTS_SUPPORT_SCRIPTEDLINE_H
#define KV_TESTS_SUPPORT_SCRIPTEDLINE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/SerialPort.h"
#include "support/Bytes.h"

namespace KvTest {

class ScriptedLine : public KvCom::SerialPort {
public:
    // name: the class the exception messages name.
    ScriptedLine(const char* name, bool hid) : className(name), hidLike(hid) {}

    // The display sends reply once the computer has written afterWritten bytes.
    void answerAfter(std::size_t afterWritten, Bytes reply);
    // Fails the next write once the computer has written this many bytes.
    void failWritesAfter(std::size_t written) { writeLimit = written; }

    void writeBuffer(const std::uint8_t* data, unsigned length) override;
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override;
    std::uint8_t readByte() override;
    void purge() override;
    void setBaudRate(int rate) override { baud = rate; }
    int getBaudRate() override { return baud; }
    bool supportsBaudRateChange() override { return !hidLike; }
    KvCom::PortType getPortType() override { return hidLike ? KvCom::PortType::UsbHid : KvCom::PortType::Native; }

    // Everything the computer wrote, in order.
    const Bytes& written() const { return out; }
    // Each write call as hex, purges as "P", reads as "R<n>": "P | FF | R1".
    std::string callTrace() const;
    // The written bytes with "P" for each purge, as hex: "P 03 04 00 ...".
    std::string byteTrace() const { return bytesAndPurges; }
    int purges() const { return purgeCount; }
    int writes() const { return writeCalls; }
    int readCalls() const { return reads; }
    std::size_t unread() const { return pending.size(); }
    bool touched() const { return !out.empty() || purgeCount != 0 || reads != 0; }

protected:
    void setHidLike(bool hid) { hidLike = hid; }

private:
    struct Answer {
        std::size_t after;
        Bytes bytes;
    };
    void release();
    std::u16string tag(const char* member) const;

    const char* className;
    bool hidLike;
    std::deque<Answer> script;
    std::deque<std::uint8_t> pending;
    Bytes out;
    std::vector<std::string> calls;
    std::string bytesAndPurges;
    std::size_t writeLimit = static_cast<std::size_t>(-1);
    int purgeCount = 0;
    int writeCalls = 0;
    int reads = 0;
    int baud = 19200;
};

}  // namespace KvTest

#endif
