// The serial line beneath WinSerialPort: open a COM device, its line
// settings and time-outs, plain reads and writes, the error mask, purge.
// The Windows build implements it with the serial communication functions;
// tests use a fake line.
#ifndef KV_PLATFORM_COMLINE_H
#define KV_PLATFORM_COMLINE_H

#include <cstdint>
#include <memory>

namespace KvCom {

struct ComTimeouts {
    std::uint32_t readInterval = 0;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
};

enum class ComSetupResult { Done, Unchanged, ReadFailed, WriteFailed };

class ComLine {
public:
    virtual ~ComLine() = default;
    // Parity codes: 0 odd, 1 even, 2 none, 3 mark, 4 space; stop-bit codes:
    // 0 one, 1 two, 2 one and a half. Other codes keep the line's setting,
    // and so does every setting not named here.
    virtual ComSetupResult setLineSettings(int baudRate, int parityCode, int dataBits, int stopBitCode) = 0;
    virtual ComSetupResult setTimeouts(const ComTimeouts& timeouts) = 0;
    // Unchanged (and nothing written) when the line already runs at the rate.
    virtual ComSetupResult setBaudRate(int baudRate) = 0;
    virtual bool write(const std::uint8_t* data, unsigned length, unsigned& written) = 0;
    virtual bool read(std::uint8_t* buffer, unsigned length, unsigned& got) = 0;
    // Reads and clears the communication error mask.
    virtual bool takeErrors(std::uint32_t& mask) = 0;
    // Discards the transmit and the receive queue.
    virtual void purge() = 0;
};

enum class ComOpenError { None, AccessDenied, Other, Unsupported };

class ComPortSystem {
public:
    virtual ~ComPortSystem() = default;
    // Exclusive open for reading and writing; null on failure, with the reason.
    virtual std::unique_ptr<ComLine> open(const char16_t* path, ComOpenError& error) = 0;
};

ComPortSystem& platformComPortSystem();
ComPortSystem& comPortSystem();

class ScopedComPortSystem {
public:
    explicit ScopedComPortSystem(ComPortSystem& replacement);
    ~ScopedComPortSystem();
    ScopedComPortSystem(const ScopedComPortSystem&) = delete;
    ScopedComPortSystem& operator=(const ScopedComPortSystem&) = delete;

private:
    void* installed;
};

}  // namespace KvCom

#endif
