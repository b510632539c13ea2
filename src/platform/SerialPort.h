// The byte-stream port every display exchange goes through. The device object
// creates a port for one operation and destroys it afterwards; strategies only
// write, read, purge and change the line speed.
#ifndef KV_PLATFORM_SERIALPORT_H
#define KV_PLATFORM_SERIALPORT_H

#include <cstdint>

namespace KvCom {

enum class PortType { Native, UsbAdapter, Bluetooth, UsbHid, Other };

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Writes all bytes or throws CannotWriteToPortException.
    virtual void writeBuffer(const std::uint8_t* data, unsigned length) = 0;
    // Reads up to length bytes within the port's time-outs; may return fewer.
    // When nothing arrives a COM port throws CannotReadFromPortException and a
    // HID port returns 0.
    virtual unsigned readBuffer(std::uint8_t* buffer, unsigned length) = 0;
    // One byte; when none arrives a COM port throws, a HID port returns 0.
    virtual std::uint8_t readByte() = 0;
    virtual void writeByte(std::uint8_t value) { writeBuffer(&value, 1); }
    // Pauses 50 ms, then discards all pending input and output.
    virtual void purge() = 0;
    virtual void setBaudRate(int baudRate) = 0;
    virtual int getBaudRate() = 0;
    virtual bool supportsBaudRateChange() = 0;
    virtual PortType getPortType() = 0;

protected:
    SerialPort() = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
};

}  // namespace KvCom

#endif
