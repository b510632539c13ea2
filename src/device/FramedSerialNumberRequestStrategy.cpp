/*
 * Reads and rewrites a display's serial number with extended frames and keeps the number for later
 * queries. The constructors of the concrete strategies do the reading, so the query methods work
 * on the kept text and need no port. A successful write replaces that text without reading it
 * back. The factory number to compare with comes from the derived class through defaultText.
 */
#include "device/FramedSerialNumberRequestStrategy.h"

#include "device/DeviceModels.h"
#include "device/SerialNumberText.h"
#include "platform/KvException.h"
#include "protocol/ExtendedFrame.h"

namespace KvCom {

namespace {
constexpr std::uint8_t kReadSerialNumber = 0x41;
constexpr std::uint8_t kSetSerialNumber = 0x40;
}  // namespace

// Only the pointer to the name is kept, so the text must outlive the strategy and its clones; the
// derived classes pass string literals.
FramedSerialNumberRequestStrategy::FramedSerialNumberRequestStrategy(const char16_t* name, std::uint8_t type)
    : className(name), deviceType(type)
{
}

KvString FramedSerialNumberRequestStrategy::tag(const char16_t* operation) const
{
    KvString text(className);
    text += u"::";
    text += operation;
    text += u" -- ";
    return text;
}

// Clearing first lets each early return mean "no number". The header is read on its own because
// its third byte tells how many bytes are still to come.
void FramedSerialNumberRequestStrategy::requestSerialNumber(SerialPort& port)
{
    serialNumber.clear();
    try {
        port.purge();
        std::vector<std::uint8_t> request = ExtendedFrame::build(deviceType, kReadSerialNumber);
        port.writeBuffer(request.data(), static_cast<unsigned>(request.size()));

        std::uint8_t header[ExtendedFrame::kHeaderSize] = {};
        if (port.readBuffer(header, sizeof header) < sizeof header)
            return;
        if (!ExtendedFrame::isHeader(header, deviceType, kReadSerialNumber))
            return;
        // The length includes the frame end: 11 stands for ten bytes of number, 1 for none. The
        // upper limit also keeps the second read inside rest.
        unsigned length = header[2];
        if (length < 1 || length > kMaxLength)
            return;
        std::uint8_t rest[kMaxLength] = {};
        if (port.readBuffer(rest, length) < length)
            return;
        // The last byte is the frame end.
        serialNumber = SerialNumberText::fromBytes(rest, length - 1);
    } catch (const KvException&) {
        serialNumber.clear();
        throw;
    }
}

KvString FramedSerialNumberRequestStrategy::getSerialNumber() const
{
    if (serialNumber.empty())
        notSupported(tag(u"getSerialNumber"));
    return serialNumber;
}

// The kept number changes last, after the acknowledgement, so a port error or a refusal leaves the
// old one in place. What is kept is the cut text, as it was sent.
void FramedSerialNumberRequestStrategy::setSerialNumber(SerialPort& port, KvStringView text)
{
    KvStringView sent = text.substr(0, kMaxLength);
    port.purge();
    std::vector<std::uint8_t> frame = ExtendedFrame::buildText(deviceType, kSetSerialNumber, sent, kMaxLength);
    port.writeBuffer(frame.data(), static_cast<unsigned>(frame.size()));

    // Zeroed so that a short answer leaves defined bytes for the check below.
    std::uint8_t answer[ExtendedFrame::kAckSize] = {};
    port.readBuffer(answer, sizeof answer);
    if (!ExtendedFrame::acknowledges(answer))
        throw ErrorOnSettingSerialNumber(tag(u"setSerialNumber"));
    serialNumber = KvString(sent);
}

bool FramedSerialNumberRequestStrategy::hasValidSerialNumber() const
{
    return SerialNumberText::isValid(serialNumber);
}

bool FramedSerialNumberRequestStrategy::hasDefaultSerialNumber() const
{
    return SerialNumberText::isDefault(serialNumber, defaultText());
}

int FramedSerialNumberRequestStrategy::getDeliveryYear() const
{
    return SerialNumberText::deliveryYear(serialNumber);
}

// A port error during this read leaves the constructor, so no strategy comes into being. Clones
// copy the number and do not ask the display again.
DnxSerialNumberRequestStrategy::DnxSerialNumberRequestStrategy(std::uint8_t type, SerialPort& port)
    : FramedSerialNumberRequestStrategy(u"DnxSerialNumberRequestStrategy", type)
{
    requestSerialNumber(port);
}

KvStringView DnxSerialNumberRequestStrategy::defaultText() const
{
    return SerialNumberText::kDefault12000;
}

KvBrlOsSerialNumberRequestStrategy::KvBrlOsSerialNumberRequestStrategy(std::uint8_t type, SerialPort& port)
    : FramedSerialNumberRequestStrategy(u"KvBrlOsSerialNumberRequestStrategy", type)
{
    requestSerialNumber(port);
}

KvStringView KvBrlOsSerialNumberRequestStrategy::defaultText() const
{
    // The Dunmere 40 leaves the factory with the 12000 number, every other model with 10000.
    return getDeviceType() == DeviceModels::kDunmere40 ? SerialNumberText::kDefault12000 : SerialNumberText::kDefault10000;
}

}  // namespace KvCom
