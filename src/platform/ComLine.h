// The serial line beneath WinSerialPort: open a COM device, its line
// settings and time-outs, plain reads and writes, the error mask, purge.
// The Windows build implements it with the serial communication functions,
// the native build over termios (platform/portable/TermiosComLine.h); tests
// use a fake line.
#ifndef KV_PLATFORM_COMLINE_H
#define KV_PLATFORM_COMLINE_H

#include <cstdint>
#include <memory>

#include "platform/Seam.h"
#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace KvCom {

// A read returns when it has all bytes asked for or when the total budget,
// constant plus the multiplier for each byte asked for, has passed; a write
// likewise. readInterval is the time allowed between two bytes (all ones:
// none is counted).
struct ComTimeouts {
    std::uint32_t readInterval = 0;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
};

enum class ComSetupResult { Done, Unchanged, ReadFailed, WriteFailed };

// The codes by which setLineSettings takes the parity and the stop bits.
enum ParityCode : int { kOddParity = 0, kEvenParity = 1, kNoParity = 2, kMarkParity = 3, kSpaceParity = 4 };
enum StopBitCode : int { kOneStopBit = 0, kTwoStopBits = 1, kOneAndAHalfStopBits = 2 };

class ComLine {
public:
    virtual ~ComLine() = default;
    // The parity is a ParityCode and the stop bits a StopBitCode. Other
    // codes keep the line's setting, and so does every setting not named
    // here.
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

// Why an open failed. AccessDenied: another program holds the port, which
// may be the resident driver; Unavailable: the line cannot be had and no
// driver is to be asked (no such device, or one that another program kept
// past the system's own waiting); Other: any other failure.
enum class ComOpenError { None, AccessDenied, Other, Unavailable };

// The message tags of the port's failures, one for each step (the failing
// class and operation, as the users of each build have always seen them).
struct ComPortTags {
    const char16_t* open;
    const char16_t* setup;
    const char16_t* speed;
    const char16_t* read;
    const char16_t* readByte;
    const char16_t* write;
};

class ComPortSystem {
public:
    virtual ~ComPortSystem() = default;
    // Exclusive open for reading and writing; null on failure, with the reason.
    virtual std::unique_ptr<ComLine> open(const char16_t* path, ComOpenError& error) = 0;
    // The device name of COM n: "\\.\COMn" on Windows.
    virtual KvString devicePath(int portNumber);
    // Whether the line needs a pause after it was opened and after it was
    // closed: the Windows drivers of Bluetooth and other virtual ports do.
    virtual bool needsSettlingPause(PortType type);
    virtual const ComPortTags& tags();
};

ComPortSystem& platformComPortSystem();
using ScopedComPortSystem = InstalledSeam<ComPortSystem>;
inline ComPortSystem& comPortSystem() { return ScopedComPortSystem::current(platformComPortSystem()); }

}  // namespace KvCom

#endif
