// A display on a Linux serial device (/dev/ttyUSB0, /dev/ttyS0, a pty): the
// COM port's line settings, time-outs and failure texts over termios.
#ifndef KV_PLATFORM_PORTABLE_POSIXSERIALPORT_H
#define KV_PLATFORM_PORTABLE_POSIXSERIALPORT_H

#include <cstdint>
#include <string>

#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace KvCom {

class PosixSerialPort : public SerialPort {
public:
    // Read budget per call: a constant plus a part per byte asked for, as on
    // a COM port behind an adapter; writes get a smaller budget.
    static constexpr std::uint32_t kReadConstantMs = 1000;
    static constexpr std::uint32_t kReadMsPerByte = 300;
    static constexpr std::uint32_t kWriteConstantMs = 10;
    static constexpr std::uint32_t kWriteMsPerByte = 10;
    // A device another program holds is asked for this often, with a pause
    // between the attempts.
    static constexpr int kOpenAttempts = 10;
    static constexpr std::uint32_t kBusyRetryMs = 750;

    // 19200 baud, odd parity, 8 data bits, one stop bit, raw, no flow
    // control, held exclusively. Throws UnableToOpenPortException or
    // ErrorOnInitializationException.
    explicit PosixSerialPort(const std::string& devicePath);
    ~PosixSerialPort() override;

    void writeBuffer(const std::uint8_t* data, unsigned length) override;
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override;
    std::uint8_t readByte() override;
    void purge() override;
    // Any of the standard rates up to 115200; others fail as a line setting does.
    void setBaudRate(int rate) override;
    int getBaudRate() override { return baudRate; }
    bool supportsBaudRateChange() override { return false; }
    PortType getPortType() override { return PortType::Other; }

    const std::string& getDevicePath() const { return path; }

private:
    // Up to length bytes within the budget; false on a failed read.
    bool readWithin(std::uint8_t* buffer, unsigned length, std::uint32_t budgetMs, unsigned& got);
    [[noreturn]] void failSetup(const char16_t* tag, const char16_t* text, const char16_t* ending);
    KvString pathText() const { return fromUtf8(path); }

    std::string path;
    int fd = -1;
    int baudRate = 0;
};

}  // namespace KvCom

#endif
