// The display's side of a monitor run for the stream fuzz targets: the input
// is what the display sends; once it is used up the line is gone, which ends
// every run. A purge drops nothing, so every input byte is read.
#ifndef KV_FUZZ_MONITORSTREAMPORT_H
#define KV_FUZZ_MONITORSTREAMPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/MonitorModeStrategy.h"
#include "platform/KvException.h"
#include "platform/SerialPort.h"
#include "FuzzCheck.h"

namespace KvFuzz {

class MonitorStreamPort : public KvCom::SerialPort {
public:
    MonitorStreamPort(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    void writeBuffer(const std::uint8_t* bytes, unsigned length) override
    {
        written.insert(written.end(), bytes, bytes + length);
    }
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override
    {
        if (read >= size)
            gone();
        unsigned n = 0;
        while (n < length && read < size)
            buffer[n++] = data[read++];
        return n;
    }
    std::uint8_t readByte() override
    {
        if (read >= size)
            gone();
        return data[read++];
    }
    void purge() override {}
    void setBaudRate(int) override {}
    int getBaudRate() override { return 19200; }
    bool supportsBaudRateChange() override { return false; }
    KvCom::PortType getPortType() override { return KvCom::PortType::Native; }

    const std::uint8_t* data;
    std::size_t size;
    std::size_t read = 0;
    std::vector<std::uint8_t> written;

private:
    [[noreturn]] void gone() { throw KvCom::LostConnectionException(u"MonitorStreamPort -- the line is gone"); }
};

// Touches every byte it is given, so that the sanitizer sees a read beyond
// the buffer the strategy hands out.
class CheckingListener : public KvCom::MonitorModeListener {
public:
    // image: the 512-byte cell image; else a text line of at most maxLine bytes.
    CheckingListener(bool image, std::size_t maxLine) : image(image), maxLine(maxLine) {}

    void monitorDataReceived(KvCom::MorvaneDevice*, const std::uint8_t* data, int position, int changed) override
    {
        check(changed == 0 || changed == 1);
        check(position >= -40 && position <= 255);
        unsigned sum = 0;
        if (image) {
            for (std::size_t i = 0; i < 512; ++i)
                sum += data[i];
        } else {
            std::size_t length = std::strlen(reinterpret_cast<const char*>(data));
            check(length <= maxLine);
            for (std::size_t i = 0; i < length; ++i)
                sum += data[i];
        }
        checksum += sum;
        ++calls;
    }

    bool image;
    std::size_t maxLine;
    unsigned checksum = 0;
    std::size_t calls = 0;
};

}  // namespace KvFuzz

#endif
