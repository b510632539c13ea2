// A port that passes every call to another one: the base of the test ports
// that count, watch or hook what goes through to a simulated display, so that
// each of them spells out only what it adds.
#ifndef KV_TESTS_SUPPORT_FORWARDINGPORT_H
#define KV_TESTS_SUPPORT_FORWARDINGPORT_H

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/SerialPort.h"

namespace KvTest {

class ForwardingPort : public KvCom::SerialPort {
public:
    explicit ForwardingPort(KvCom::SerialPort& port) : target(port) {}
    explicit ForwardingPort(std::unique_ptr<KvCom::SerialPort> port) : owned(std::move(port)), target(*owned) {}

    void writeBuffer(const std::uint8_t* data, unsigned length) override { target.writeBuffer(data, length); }
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override { return target.readBuffer(buffer, length); }
    std::uint8_t readByte() override { return target.readByte(); }
    void purge() override { target.purge(); }
    void setBaudRate(int rate) override { target.setBaudRate(rate); }
    int getBaudRate() override { return target.getBaudRate(); }
    bool supportsBaudRateChange() override { return target.supportsBaudRateChange(); }
    KvCom::PortType getPortType() override { return target.getPortType(); }

protected:
    KvCom::SerialPort& inner() { return target; }

private:
    std::unique_ptr<KvCom::SerialPort> owned;
    KvCom::SerialPort& target;
};

}  // namespace KvTest

#endif
