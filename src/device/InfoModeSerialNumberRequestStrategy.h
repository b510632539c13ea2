// Serial number of the displays that answer the INFO request (the
// BrailleSystem group and several older models). Read only.
#ifndef KV_DEVICE_INFOMODESERIALNUMBERREQUESTSTRATEGY_H
#define KV_DEVICE_INFOMODESERIALNUMBERREQUESTSTRATEGY_H

#include "device/SerialNumberRequestStrategy.h"
#include "protocol/ServiceNumbers.h"

namespace KvCom {

class InfoModeSerialNumberRequestStrategy : public SerialNumberRequestStrategy {
public:
    static constexpr std::size_t kMaxLength = 12;

    // Reads the number; every failure leaves it empty.
    explicit InfoModeSerialNumberRequestStrategy(SerialPort& port);

    KvString getSerialNumber() const override;
    void setSerialNumber(SerialPort& port, KvStringView text) override;
    bool hasValidSerialNumber() const override { return true; }
    bool hasDefaultSerialNumber() const override { return false; }
    int getDeliveryYear() const override;
    bool isServiceSupported(int service) const override { return service == kServiceReadSerialNumber; }
    SerialNumberRequestStrategy* clone() const override { return new InfoModeSerialNumberRequestStrategy(*this); }

protected:
    InfoModeSerialNumberRequestStrategy(const InfoModeSerialNumberRequestStrategy&) = default;

private:
    void requestSerialNumber(SerialPort& port);

    KvString serialNumber;
};

}  // namespace KvCom

#endif
