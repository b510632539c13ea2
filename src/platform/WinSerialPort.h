// A display on a COM port, over the ComLine of the build (the serial
// communication functions on Windows, termios natively). The resident driver
// usually holds the port; when an open is refused because it is in use, the
// port asks the driver to let it go and hands it back when it is destroyed.
#ifndef KV_PLATFORM_WINSERIALPORT_H
#define KV_PLATFORM_WINSERIALPORT_H

#include <cstdint>
#include <memory>

#include "platform/ComLine.h"
#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace KvCom {

// The name of a communication error mask value; "undefined error" for a mask
// with several flags or an unknown one.
const char16_t* comErrorName(std::uint32_t mask);

class WinSerialPort : public SerialPort {
public:
    // 19200 baud, odd parity, 8 data bits, one stop bit, no flow control.
    // Throws UnableToOpenPortException or ErrorOnInitializationException.
    explicit WinSerialPort(int portNumber);
    WinSerialPort(ComPortSystem& system, int portNumber);
    ~WinSerialPort() override;

    void writeBuffer(const std::uint8_t* data, unsigned length) override;
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override { return readBuffer(buffer, length, true); }
    std::uint8_t readByte() override;
    void purge() override;
    void setBaudRate(int rate) override;
    int getBaudRate() override { return baudRate; }
    bool supportsBaudRateChange() override { return false; }
    PortType getPortType() override { return portType; }

    virtual unsigned readBuffer(std::uint8_t* buffer, unsigned length, bool retry);

    const char16_t* getDevicePath() const { return devicePath.c_str(); }

protected:
    virtual std::unique_ptr<ComLine> openPort(int portNumber);
    virtual void setPortParameters(ComLine* line, int rate, int parityCode, int dataBits, int stopBitCode);
    virtual void setTimeouts(ComLine* line, PortType type);
    virtual void claimFromDriver(int portNumber);
    virtual void giveBackToDriver();
    [[noreturn]] virtual void throwUnableToOpen(KvStringView tag, KvStringView name);

private:
    [[noreturn]] void failSetup(const char16_t* tag, const char16_t* text, const char16_t* ending);

    ComPortSystem& system;
    const ComPortTags& tags;
    PortType portType = PortType::Other;
    bool settles = false;
    std::unique_ptr<ComLine> handle;
    KvString devicePath;
    int baudRate = 0;
    bool takenFromDriver = false;
};

}  // namespace KvCom

#endif
