// What a display sends back, as the bytes on the line followed by silence,
// to each exchange that reads the device's identity, service information or
// serial number, or that writes a new serial number. The first byte picks
// the exchange (bits 0-1), the framed strategy (bit 2) and the number written
// (bit 3), and whether the line is a HID port (bit 7). Every exchange must end
// with a result or one of the library's failures, keep its texts within
// their limits and write only what its protocol says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "device/FramedSerialNumberRequestStrategy.h"
#include "device/InfoModeSerialNumberRequestStrategy.h"
#include "device/QuenbySerialNumberRequestStrategy.h"
#include "platform/KvException.h"
#include "serviceinfo/ServiceInfo.h"
#include "serviceinfo/ServiceInfoAwareDeviceMaintenanceStrategy.h"
#include "FuzzCheck.h"

using namespace KvCom;

namespace {

using KvFuzz::check;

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

// The number the framed answer carries, read as the display sends it:
// header 0x79, type, length 1 to 40, 0x41; then length bytes, the last one
// the frame end. Empty for every other answer.
KvString framedNumber(const LinePort& port)
{
    const std::uint8_t* a = port.data;
    if (port.size < 4 || a[0] != 0x79 || a[1] != kType || a[3] != 0x41 || a[2] < 1 || a[2] > 40 ||
        port.size < 4u + a[2])
        return KvString();
    // The number is text: it ends at a zero byte.
    KvString number;
    for (unsigned i = 0; i + 1 < a[2] && a[4 + i] != 0; ++i)
        number.push_back(static_cast<char16_t>(a[4 + i]));
    return number;
}

// Both framed strategies read the number alike; then a new number is written
// and the rest of the input is the display's acknowledgement.
void framedSerialNumber(LinePort& port, std::uint8_t pick)
{
    const bool kvBrlOs = (pick & 0x04) != 0;
    std::unique_ptr<FramedSerialNumberRequestStrategy> strategy;
    try {
        if (kvBrlOs)
            strategy = std::make_unique<KvBrlOsSerialNumberRequestStrategy>(kType, port);
        else
            strategy = std::make_unique<DnxSerialNumberRequestStrategy>(kType, port);
    } catch (const KvException&) {
        // Only a silent line fails the request (a HID port never does).
        check(!port.hid && port.read == port.size);
        return;
    }
    check(port.written == (std::vector<std::uint8_t>{0x79, kType, 0x01, 0x41, 0x16}));
    check(port.read <= 4 + 40);

    const KvString expected = framedNumber(port);
    try {
        check(strategy->getSerialNumber() == expected);
        check(!expected.empty());
    } catch (const WrongProtocolVersionException&) {
        check(expected.empty());
    }
    strategy->hasDefaultSerialNumber();
    strategy->hasValidSerialNumber();
    try {
        int year = strategy->getDeliveryYear();
        check(year >= 0 && year <= 99);
    } catch (const DeliveryYearNotAvailable&) {
    }

    // Only the first 40 characters of a longer text go out.
    const KvString text = (pick & 0x08) ? KvString(u"AB") : KvString(u"ABCDA0-12000-0123456789-0123456789-0123456789");
    const KvString sent = text.substr(0, 40);
    std::vector<std::uint8_t> frame = {0x79, kType, static_cast<std::uint8_t>(sent.size() + 2), 0x40, 0};
    std::uint8_t sum = 0;
    for (char16_t c : sent) {
        frame.push_back(static_cast<std::uint8_t>(c));
        sum = static_cast<std::uint8_t>(sum + c);
    }
    frame[4] = static_cast<std::uint8_t>(0x100 - sum);
    frame.push_back(0x16);

    const std::size_t from = port.read;
    port.written.clear();
    bool acknowledged = false;
    bool lineFailed = false;
    try {
        strategy->setSerialNumber(port, text);
        acknowledged = true;
    } catch (const ErrorOnSettingSerialNumber&) {
    } catch (const CannotReadFromPortException&) {
        lineFailed = true;
    }
    check(port.written == frame);
    const std::uint8_t* answer = port.data + from;
    const std::size_t got = std::min<std::size_t>(port.size - from, 6);
    check(lineFailed == (!port.hid && got == 0));
    check(acknowledged == (got >= 5 && answer[3] == 0x07 && answer[4] == 0x7E));
    try {
        check(strategy->getSerialNumber() == (acknowledged ? sent : expected));
    } catch (const WrongProtocolVersionException&) {
        check(!acknowledged && expected.empty());
    }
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
        framedSerialNumber(port, pick);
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
