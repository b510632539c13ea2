/*
 * Reads the display's serial number while the object is being built and keeps it in serialNumber.
 * A failing port does not make the constructor throw; the number just stays empty. Setting a
 * number and asking for the delivery year go to notSupported.
 */
#include "device/QuenbySerialNumberRequestStrategy.h"

#include <cstdint>

#include "device/SerialNumberText.h"
#include "platform/KvException.h"

namespace KvCom {

namespace {
constexpr std::uint8_t kSerialNumberRequest[] = {0x05, 0x05};
}  // namespace

QuenbySerialNumberRequestStrategy::QuenbySerialNumberRequestStrategy(SerialPort& port)
{
    requestSerialNumber(port);
}

void QuenbySerialNumberRequestStrategy::requestSerialNumber(SerialPort& port)
{
    serialNumber.clear();
    try {
        // The display sometimes answers with a part of the number only; it is asked again.
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            port.purge();
            port.writeBuffer(kSerialNumberRequest, sizeof kSerialNumberRequest);
            std::uint8_t answer[kLength] = {};
            // Only a full-length answer is accepted; a shorter one is discarded whole and the next
            // attempt starts with a zeroed buffer.
            if (port.readBuffer(answer, kLength) == kLength) {
                serialNumber = SerialNumberText::fromBytes(answer, kLength);
                return;
            }
        }
    } catch (...) {
        // The try surrounds the loop, so an exception ends all attempts, not just the current one.
        serialNumber.clear();
    }
}

void QuenbySerialNumberRequestStrategy::setSerialNumber(SerialPort&, KvStringView)
{
    notSupported(u"QuenbySerialNumberRequestStrategy::setSerialNumber ");
}

int QuenbySerialNumberRequestStrategy::getDeliveryYear() const
{
    notSupported(u"QuenbySerialNumberRequestStrategy::getDeliveryYear ");
    return 0;
}

}  // namespace KvCom
