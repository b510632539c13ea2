#include "SimDevice.h"

namespace KvTest {

namespace {

class LivePort : public KvCom::SerialPort {
public:
    LivePort(KvSim::SimDisplay& display, const KvSim::SimPortOptions& options, std::atomic<int>& counter)
        : inner(display, options), live(counter)
    {
        ++live;
    }
    ~LivePort() override { --live; }
    void writeBuffer(const std::uint8_t* data, unsigned length) override { inner.writeBuffer(data, length); }
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override { return inner.readBuffer(buffer, length); }
    std::uint8_t readByte() override { return inner.readByte(); }
    void purge() override { inner.purge(); }
    void setBaudRate(int rate) override { inner.setBaudRate(rate); }
    int getBaudRate() override { return inner.getBaudRate(); }
    bool supportsBaudRateChange() override { return inner.supportsBaudRateChange(); }
    KvCom::PortType getPortType() override { return inner.getPortType(); }

private:
    KvSim::SimPort inner;
    std::atomic<int>& live;
};

}  // namespace

std::unique_ptr<KvCom::SerialPort> MonitorPortFactory::openComPort(int)
{
    ++opens;
    return std::make_unique<LivePort>(display, options, live);
}

std::unique_ptr<KvCom::SerialPort> MonitorPortFactory::openHidPort(const char16_t*)
{
    ++opens;
    KvSim::SimPortOptions hid = options;
    hid.kind = KvSim::SimPortKind::Hid;
    return std::make_unique<LivePort>(display, hid, live);
}

}  // namespace KvTest
