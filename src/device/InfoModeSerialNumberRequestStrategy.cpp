#include "device/InfoModeSerialNumberRequestStrategy.h"

#include <cstdint>

#include "device/SerialNumberText.h"
#include "platform/KvException.h"

namespace KvCom {

namespace {
constexpr std::uint8_t kEnterInfoMode = 0xAE;
constexpr std::uint8_t kInfoModeReady = 0x4F;  // 'O'
constexpr std::uint8_t kInfoRequest[] = {'I', 'N', 'F', 'O', ' ', 'N'};
constexpr std::uint8_t kInfoAnswer[] = {'I', 'N', 'F', 'O', 'I'};
constexpr unsigned kInfoBlockSize = 40;
// Leaves the info mode whatever state the exchange ended in.
constexpr std::uint8_t kLeaveInfoMode = 0xFF;

// Decides whether a short block can be used. Below kMaxLength a zero must have arrived: 31 32 00
// is a complete number, 31 32 33 may be cut off.
bool numberComplete(const std::uint8_t* block, unsigned arrived)
{
    if (arrived >= InfoModeSerialNumberRequestStrategy::kMaxLength)
        return true;
    for (unsigned i = 0; i < arrived; ++i)
        if (block[i] == 0)
            return true;
    return false;
}
}  // namespace

InfoModeSerialNumberRequestStrategy::InfoModeSerialNumberRequestStrategy(SerialPort& port)
{
    requestSerialNumber(port);
}

void InfoModeSerialNumberRequestStrategy::requestSerialNumber(SerialPort& port)
{
    serialNumber.clear();
    try {
        port.purge();
        port.writeByte(kEnterInfoMode);
        if (port.readByte() == kInfoModeReady) {
            port.writeBuffer(kInfoRequest, sizeof kInfoRequest);
            bool answered = true;
            for (std::uint8_t expected : kInfoAnswer) {
                if (port.readByte() != expected) {
                    answered = false;
                    break;
                }
            }
            if (answered) {
                try {
                    std::uint8_t block[kInfoBlockSize] = {};
                    // The firmware sends the block right behind the answer.
                    // Its first byte alone is waited for, so that a display
                    // that sends none (its boot loader answers the handshake
                    // too) does not cost the time-out of the whole block.
                    unsigned arrived = port.readBuffer(block, 1);
                    if (arrived == 1)
                        arrived += port.readBuffer(block + 1, kInfoBlockSize - 1);
                    // Missing bytes count as the zeros that pad a short number,
                    // but a block cut off inside the number holds only its start.
                    if (numberComplete(block, arrived))
                        serialNumber = SerialNumberText::fromBytes(block, kMaxLength);
                } catch (const KvException&) {
                    serialNumber.clear();
                }
            }
        }
        port.writeByte(kLeaveInfoMode);
        try {
            port.purge();
        } catch (const KvException&) {
        }
    } catch (const KvException&) {
        serialNumber.clear();
    }
}

KvString InfoModeSerialNumberRequestStrategy::getSerialNumber() const
{
    if (serialNumber.empty())
        notSupported(u"InfoModeSerialNumberRequestStrategy::getSerialNumber -- ");
    return serialNumber;
}

// Refuses without using the port, and the number read at construction stays.
void InfoModeSerialNumberRequestStrategy::setSerialNumber(SerialPort&, KvStringView)
{
    notSupported(u"InfoModeSerialNumberRequestStrategy::setSerialNumber -- ");
}

int InfoModeSerialNumberRequestStrategy::getDeliveryYear() const
{
    return SerialNumberText::deliveryYear(serialNumber);
}

}  // namespace KvCom
