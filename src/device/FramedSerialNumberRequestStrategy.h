// The serial number exchange of the displays that speak the extended frame:
// read with command 0x41, rewritten with command 0x40. The Dnx and KvBrlOs
// strategies differ only in their names and in the factory number they
// recognise.
#ifndef KV_DEVICE_FRAMEDSERIALNUMBERREQUESTSTRATEGY_H
#define KV_DEVICE_FRAMEDSERIALNUMBERREQUESTSTRATEGY_H

#include <cstdint>

#include "device/SerialNumberRequestStrategy.h"
#include "protocol/ServiceNumbers.h"

namespace KvCom {

class FramedSerialNumberRequestStrategy : public SerialNumberRequestStrategy {
public:
    static constexpr std::size_t kMaxLength = 40;
    // The answer to the read request counts its command byte in a length of
    // at most 40, so the longest number a display can tell is one shorter
    // than the longest it takes: a number of 40 characters is written but
    // never read again.
    static constexpr std::size_t kMaxReadableLength = kMaxLength - 1;

    // Throws when nothing readable comes; empty is also the answer to "no number".
    KvString getSerialNumber() const override;
    // Text longer than kMaxLength is cut; a refused write throws
    // ErrorOnSettingSerialNumber and keeps the stored number.
    void setSerialNumber(SerialPort& port, KvStringView text) override;
    bool hasValidSerialNumber() const override;
    bool hasDefaultSerialNumber() const override;
    int getDeliveryYear() const override;
    bool isServiceSupported(int service) const override
    {
        return service == kServiceReadSerialNumber || service == kServiceWriteSerialNumber;
    }

    std::uint8_t getDeviceType() const { return deviceType; }

protected:
    // className begins every log tag of the strategy.
    FramedSerialNumberRequestStrategy(const char16_t* className, std::uint8_t type);
    FramedSerialNumberRequestStrategy(const FramedSerialNumberRequestStrategy&) = default;

    // Reads the number; unreadable answers leave it empty, port errors pass on
    // (with the number emptied).
    void requestSerialNumber(SerialPort& port);
    virtual KvStringView defaultText() const = 0;

private:
    KvString tag(const char16_t* operation) const;

    const char16_t* className;
    std::uint8_t deviceType;
    KvString serialNumber;
};

class DnxSerialNumberRequestStrategy : public FramedSerialNumberRequestStrategy {
public:
    DnxSerialNumberRequestStrategy(std::uint8_t type, SerialPort& port);
    SerialNumberRequestStrategy* clone() const override { return new DnxSerialNumberRequestStrategy(*this); }

protected:
    DnxSerialNumberRequestStrategy(const DnxSerialNumberRequestStrategy&) = default;
    KvStringView defaultText() const override;
};

class KvBrlOsSerialNumberRequestStrategy : public FramedSerialNumberRequestStrategy {
public:
    KvBrlOsSerialNumberRequestStrategy(std::uint8_t type, SerialPort& port);
    SerialNumberRequestStrategy* clone() const override { return new KvBrlOsSerialNumberRequestStrategy(*this); }

protected:
    KvBrlOsSerialNumberRequestStrategy(const KvBrlOsSerialNumberRequestStrategy&) = default;
    KvStringView defaultText() const override;
};

}  // namespace KvCom

#endif
