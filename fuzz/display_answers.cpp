// What a display sends back, as the bytes on the line followed by silence,
// to each exchange that reads the device's identity, service information or
// serial number. The first byte picks the exchange. Every exchange must end
// with a result or one of the library's failures, keep its texts within
// their limits and write only what its protocol says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "device/FramedSerialNumberRequestStrategy.h"
#include "device/InfoModeSerialNumberRequestStrategy.h"
#include "device/QuenbySerialNumberRequestStrategy.h"
#include "platform/KvException.h"
#include "serviceinfo/ServiceInfo.h"
#include "serviceinfo/ServiceInfoAwareDeviceMaintenanceStrategy.h"

using namespace KvCom;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class LinePort : public SerialPort {
public:
    LinePort(const std::uint8_t* data, std::size_t size, bool hid) : data(data), size(size), hid(hid) {}

    void writeBuffer(const std::uint8_t* bytes, unsigned length) override
    {
        written.insert(written.end(), bytes, bytes + length);
    }
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override
    {
        unsigned n = 0;
        while (n < length && read < size)
            buffer[n++] = data[read++];
        if (n == 0 && !hid)
            throw CannotReadFromPortException(u"silence");
        return n;
    }
    std::uint8_t readByte() override
    {
        if (read >= size) {
            if (hid)
                return 0;
            throw CannotReadFromPortException(u"silence");
        }
        return data[read++];
    }
    void purge() override {}
    void setBaudRate(int) override {}
    int getBaudRate() override { return 19200; }
    bool supportsBaudRateChange() override { return false; }
    PortType getPortType() override { return hid ? PortType::UsbHid : PortType::Native; }

    const std::uint8_t* data;
    std::size_t size;
    bool hid;
    std::size_t read = 0;
    std::vector<std::uint8_t> written;
};

constexpr std::uint8_t kType = 0x84;

void serviceInformation(LinePort& port)
{
    ServiceInfoAwareDeviceMaintenanceStrategy strategy(kType);
    ServiceInfo info;
    try {
        strategy.sendServiceInformation(port, info);
        check(info.writeObject().size() == ServiceInfo::kRecordSize);
    } catch (const KvException&) {
    }
    check(port.written == (std::vector<std::uint8_t>{0x79, kType, 0x01, 0x31, 0x16}));
    check(port.read <= 25);
}

void framedSerialNumber(LinePort& port)
{
    try {
        DnxSerialNumberRequestStrategy dnx(kType, port);
        try {
            check(dnx.getSerialNumber().size() <= FramedSerialNumberRequestStrategy::kMaxLength);
        } catch (const WrongProtocolVersionException&) {
        }
        dnx.hasDefaultSerialNumber();
        dnx.hasValidSerialNumber();
        try {
            int year = dnx.getDeliveryYear();
            check(year >= 0 && year <= 99);
        } catch (const DeliveryYearNotAvailable&) {
        }
    } catch (const KvException&) {
    }
    check(port.read <= 4 + 40);
}

void infoModeSerialNumber(LinePort& port)
{
    InfoModeSerialNumberRequestStrategy info(port);
    try {
        check(info.getSerialNumber().size() <= InfoModeSerialNumberRequestStrategy::kMaxLength);
    } catch (const WrongProtocolVersionException&) {
    }
    // Whatever came, the display is told to leave its info mode, unless the
    // line failed before.
    check(port.written.empty() || port.written.front() == 0xAE);
    check(port.written.size() <= 8);
}

void quenbySerialNumber(LinePort& port)
{
    QuenbySerialNumberRequestStrategy quenby(port);
    check(quenby.getSerialNumber().size() <= QuenbySerialNumberRequestStrategy::kLength);
    check(port.written.size() <= 2 * QuenbySerialNumberRequestStrategy::kAttempts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t pick = data[0];
    LinePort port(data + 1, size - 1, (pick & 0x80) != 0);
    switch (pick & 0x03) {
    case 0:
        serviceInformation(port);
        break;
    case 1:
        framedSerialNumber(port);
        break;
    case 2:
        infoModeSerialNumber(port);
        break;
    default:
        quenbySerialNumber(port);
        break;
    }
    return 0;
}
