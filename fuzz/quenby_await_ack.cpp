// A Quenby display's answer as the bytes on the line, then silence: awaitAck
// must end with success or one of the library's failures, read no more than
// its recovery limit, and answer the display only as its error codes say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/QuenbyLinkProtocol.h"
#include "platform/KvException.h"
#include "FuzzCheck.h"

using namespace KvCom;

namespace {

using KvFuzz::check;

class LinePort : public SerialPort {
public:
    LinePort(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    void writeBuffer(const std::uint8_t* bytes, unsigned length) override
    {
        written.insert(written.end(), bytes, bytes + length);
    }
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override
    {
        unsigned n = 0;
        while (n < length && read < size)
            buffer[n++] = data[read++];
        if (n == 0)
            throw CannotReadFromPortException(u"silence");
        return n;
    }
    std::uint8_t readByte() override
    {
        if (read >= size)
            throw CannotReadFromPortException(u"silence");
        return data[read++];
    }
    void purge() override {}
    void setBaudRate(int) override {}
    int getBaudRate() override { return 19200; }
    bool supportsBaudRateChange() override { return false; }
    PortType getPortType() override { return PortType::Native; }

    const std::uint8_t* data;
    std::size_t size;
    std::size_t read = 0;
    std::vector<std::uint8_t> written;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    LinePort port(data, size);
    bool confirmed = false;
    try {
        awaitAck(port, u"Fuzz -- ");
        confirmed = true;
    } catch (const KvException& e) {
        check(textLength(e.getMessage()) > 0);
    }

    check(port.read <= 1 + QuenbyLink::kRecoveryReadLimit);
    if (confirmed)
        check(port.read > 0 && data[port.read - 1] == QuenbyLink::kAck);
    // What the computer may answer before it gives up: nothing, ACK, ACK +
    // end of transfer, ACK + abort.
    const std::vector<std::vector<std::uint8_t>> answers = {{}, {0x06}, {0x06, 0x04}, {0x06, 0x05, 0xFF}};
    bool known = false;
    for (const auto& answer : answers)
        known = known || port.written == answer;
    check(known);
    check(!confirmed || port.written.empty());
    return 0;
}
