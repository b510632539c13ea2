// Serial number of the Quenby model: eight characters, read only, and an
// empty number is an answer like any other.
#ifndef KV_DEVICE_QUENBYSERIALNUMBERREQUESTSTRATEGY_H
#define KV_DEVICE_QUENBYSERIALNUMBERREQUESTSTRATEGY_H

#include "device/SerialNumberRequestStrategy.h"
#include "protocol/ServiceNumbers.h"

namespace KvCom {

class QuenbySerialNumberRequestStrategy : public SerialNumberRequestStrategy {
public:
    static constexpr std::size_t kLength = 8;
    static constexpr int kAttempts = 5;

    // Reads the number; every failure leaves it empty.
    explicit QuenbySerialNumberRequestStrategy(SerialPort& port);

    KvString getSerialNumber() const override { return serialNumber; }
    void setSerialNumber(SerialPort& port, KvStringView text) override;
    bool hasValidSerialNumber() const override { return true; }
    bool hasDefaultSerialNumber() const override { return false; }
    int getDeliveryYear() const override;
    bool isServiceSupported(int service) const override { return service == kServiceReadSerialNumber; }
    SerialNumberRequestStrategy* clone() const override { return new QuenbySerialNumberRequestStrategy(*this); }

protected:
    QuenbySerialNumberRequestStrategy(const QuenbySerialNumberRequestStrategy&) = default;

private:
    void requestSerialNumber(SerialPort& port);

    KvString serialNumber;
};

}  // namespace KvCom

#endif
