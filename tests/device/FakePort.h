// A port whose display side is a script: each answer goes on the line once
// the computer has written a given number of bytes in all, so a purge before
// a command cannot swallow the answer to it. When nothing is on the line a
// COM-like port throws, a HID-like port returns 0, as the real ports do.
#ifndef KV_TESTS_DEVICE_FAKEPORT_H
#define KV_TESTS_DEVICE_FAKEPORT_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/SerialPort.h"

namespace KvTest {

using Bytes = std::vector<std::uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts);
Bytes ascii(const std::string& text);
// "79 36 01 31 16" style hex.
std::string hexOf(const Bytes& bytes);

class FakePort : public KvCom::SerialPort {
public:
    explicit FakePort(bool hid = false) : hidLike(hid) {}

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

    const Bytes& written() const { return out; }
    // Each write call as hex, purges as "P", reads as "R<n>": "P | FF | R1".
    std::string trace() const;
    int purges() const { return purgeCount; }
    int writes() const { return writeCalls; }
    std::size_t unread() const { return pending.size(); }
    bool touched() const { return !out.empty() || purgeCount != 0 || reads != 0; }

private:
    void release();

    struct Answer {
        std::size_t after;
        Bytes bytes;
    };
    bool hidLike;
    std::deque<Answer> script;
    std::deque<std::uint8_t> pending;
    Bytes out;
    std::vector<std::string> events;
    std::size_t writeLimit = static_cast<std::size_t>(-1);
    int purgeCount = 0;
    int writeCalls = 0;
    int reads = 0;
    int baud = 19200;
};

}  // namespace KvTest

#endif
