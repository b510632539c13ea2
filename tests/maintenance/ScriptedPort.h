// A port whose display side is a script: each answer becomes readable once the
// computer has written a given number of bytes in all, so that a purge before
// a command does not swallow the answer to it. Reads that find nothing throw,
// as a COM port does after its time-out.
#ifndef KV_TESTS_MAINTENANCE_SCRIPTEDPORT_H
#define KV_TESTS_MAINTENANCE_SCRIPTEDPORT_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/SerialPort.h"

namespace KvTest {

using Bytes = std::vector<std::uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts);

class ScriptedPort : public KvCom::SerialPort {
public:
    // Reads that find nothing return 0 bytes (or the byte 0), as a HID port's do.
    void useHidSemantics() { hid = true; }
    // The display sends reply once the computer has written afterWritten bytes.
    void answerAfter(std::size_t afterWritten, Bytes reply);

    void writeBuffer(const std::uint8_t* data, unsigned length) override;
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override;
    std::uint8_t readByte() override;
    void purge() override;
    void setBaudRate(int rate) override { baud = rate; }
    int getBaudRate() override { return baud; }
    bool supportsBaudRateChange() override { return true; }
    KvCom::PortType getPortType() override { return hid ? KvCom::PortType::UsbHid : KvCom::PortType::Native; }

    // Everything the computer wrote, in order.
    const Bytes& written() const { return out; }
    // The written bytes with "P" for each purge, as hex: "P 03 04 00 ...".
    std::string trace() const { return log; }
    int purges() const { return purgeCount; }
    std::size_t unread() const { return pending.size(); }
    int readCalls() const { return reads; }
    bool touched() const { return !out.empty() || purgeCount != 0 || reads != 0; }

private:
    struct Answer {
        std::size_t after;
        Bytes bytes;
    };
    void release();

    std::deque<Answer> script;
    std::deque<std::uint8_t> pending;
    Bytes out;
    std::string log;
    int purgeCount = 0;
    int reads = 0;
    int baud = 19200;
    bool hid = false;
};

// "03 1C 41" style hex of a byte sequence.
std::string hex(const Bytes& bytes);

}  // namespace KvTest

#endif
