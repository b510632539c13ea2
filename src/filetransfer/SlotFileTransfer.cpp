#include "filetransfer/SlotFileTransfer.h"

#include <vector>

#include "protocol/SlotLinkProtocol.h"
#include "platform/KvException.h"
#include "platform/KvFile.h"

namespace KvCom {
namespace SlotFileTransfer {

bool toDisplayName(const char16_t* name, std::uint8_t* out, std::size_t maxBytes, std::size_t& length)
{
    length = 0;
    if (!name || !*name) {
        out[0] = 0;
        return true;
    }
    std::vector<char> ansi(maxBytes + 1);
    const int written = wideToAnsi(ansi.data(), name, static_cast<int>(ansi.size()));
    if (written <= 0)
        return false;
    length = static_cast<std::size_t>(written - 1);
    for (std::size_t i = 0; i <= length; ++i)
        out[i] = static_cast<std::uint8_t>(ansi[i]);
    return true;
}

void writeNameFrame(SerialPort& port, const std::uint8_t* name, std::size_t length, std::uint8_t command, bool closed)
{
    std::vector<std::uint8_t> frame;
    frame.reserve(length + 4);
    frame.push_back(static_cast<std::uint8_t>((length + 1) & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(((length + 1) >> 8) & 0xFF));
    frame.insert(frame.end(), name, name + length);
    frame.push_back(command);
    if (closed)
        frame.push_back(SlotLink::kSync);
    port.writeBuffer(frame.data(), static_cast<unsigned>(frame.size()));
}

std::size_t readUpTo(SerialPort& port, std::uint8_t* buffer, std::size_t count)
{
    if (count == 0)
        return 0;
    // One read of the whole count: the port already makes its second attempt
    // for what a first one left out, and a display that fell silent after a
    // part of its answer is not waited for a third time.
    try {
        return port.readBuffer(buffer, static_cast<unsigned>(count));
    } catch (const CannotReadFromPortException&) {
        return 0;
    }
}

std::size_t readBlock(SerialPort& port, std::uint8_t* buffer, std::size_t limit, KvStringView tag)
{
    const std::size_t low = port.readByte();
    const std::size_t count = low | (static_cast<std::size_t>(port.readByte()) << 8);
    // Checked before a byte of data is read: the buffer holds no more.
    if (count > limit)
        throwTagged<ErrorInProtocolException>(tag, u"Requested package size exceeds maximum size.");
    if (readUpTo(port, buffer, count) != count)
        throwTagged<ErrorInProtocolException>(tag, u"Wrong number of data bytes(page frame error).");
    if (port.readByte() != SlotLink::kSync)
        throwTagged<ErrorInProtocolException>(tag, u"Missing SYNC.");
    return count;
}

}  // namespace SlotFileTransfer
}  // namespace KvCom
