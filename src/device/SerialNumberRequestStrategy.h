// Serial numbers: read once from the display when the device chooses its
// strategy, then answered from the stored copy. The reading strategies get
// the open port in their constructor and read the number there.
#ifndef KV_DEVICE_SERIALNUMBERREQUESTSTRATEGY_H
#define KV_DEVICE_SERIALNUMBERREQUESTSTRATEGY_H

#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace KvCom {

// The virtual slots are part of the interface: keep their order.
class SerialNumberRequestStrategy {
public:
    // The stored number.
    virtual KvString getSerialNumber() const = 0;
    // Writes a new number into the display.
    virtual void setSerialNumber(SerialPort& port, KvStringView text) = 0;
    virtual bool hasValidSerialNumber() const = 0;
    // Still the number the display left the factory with.
    virtual bool hasDefaultSerialNumber() const = 0;
    // Two-digit year of delivery coded in the number; throws
    // DeliveryYearNotAvailable when the number has none.
    virtual int getDeliveryYear() const = 0;
    virtual bool isServiceSupported(int service) const = 0;
    // A copy with the same stored number; it does not talk to the display.
    virtual SerialNumberRequestStrategy* clone() const = 0;

protected:
    [[noreturn]] virtual void notSupported(KvStringView tag) const;

public:
    virtual ~SerialNumberRequestStrategy();

protected:
    SerialNumberRequestStrategy() = default;
    SerialNumberRequestStrategy(const SerialNumberRequestStrategy&) = default;
    SerialNumberRequestStrategy& operator=(const SerialNumberRequestStrategy&) = default;
};

// For displays that cannot tell their serial number.
class NoSerialNumberRequestStrategy : public SerialNumberRequestStrategy {
public:
    NoSerialNumberRequestStrategy() = default;

    KvString getSerialNumber() const override;
    void setSerialNumber(SerialPort& port, KvStringView text) override;
    bool hasValidSerialNumber() const override;
    bool hasDefaultSerialNumber() const override;
    int getDeliveryYear() const override;
    bool isServiceSupported(int) const override { return false; }
    SerialNumberRequestStrategy* clone() const override { return new NoSerialNumberRequestStrategy(*this); }
};

}  // namespace KvCom

#endif
