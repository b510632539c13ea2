/*
 * Sends a file image to the display as a header, data packets and an end mark, and turns the
 * display's refusals into exceptions. Each step writes its bytes and then waits for their
 * confirmation before the next step may write, which keeps both sides in step. A confirmation is
 * an ACK followed by the confirmed byte; a NAK is followed by an error code that selects the
 * exception. sendFileImage covers the header and the packets, while the end mark is a separate
 * call.
 */
#include "protocol/SlotLinkProtocol.h"

#include <vector>

#include "platform/KvException.h"

namespace KvCom {

namespace {

constexpr std::size_t kDateTimeFieldLength = 7;

}  // namespace

// Leaves only by an exception. The cases have no break because throwTagged does not return; a code
// without an entry, such as 25, gets the general message at the end.
void throwDeviceError(std::uint8_t code, KvStringView tag, DeviceErrorCodes codes)
{
    switch (code) {
    case 1: throwTagged<ErrorInProtocolException>(tag, u"Invalid package size.");
    case 2: throwTagged<ErrorInProtocolException>(tag, u"Missing BEGIN_OF_FILE marker.");
    case 3: throwTagged<ErrorInProtocolException>(tag, u"Missing END_OF_FILE marker.");
    case 4: throwTagged<ErrorInProtocolException>(tag, u"Missing file attribute flag byte.");
    case 5: throwTagged<ErrorInProtocolException>(tag, u"Missing start of file data marker.");
    case 6: throwTagged<ErrorInProtocolException>(tag, u"Missing GET_FILE command.");
    case 7: throwTagged<ErrorInProtocolException>(tag, u"Missing DELETE_FILE command.");
    case 8: throwTagged<ErrorInProtocolException>(tag, u"Missing RENAME_FILE command.");
    case 9: throwTagged<ErrorOnDeviceException>(tag, u"Cannot open temp file.");
    case 10: throwTagged<ErrorOnDeviceException>(tag, u"Cannot close temp file.");
    case 11: throwTagged<ErrorOnDeviceException>(tag, u"Cannot rename temp file.");
    case 12: throwTagged<ErrorOnDeviceException>(tag, u"Cannot delete temp file.");
    case 13: throwTagged<ErrorOnDeviceException>(tag, u"Cannot open requested file.");
    case 14: throwTagged<ErrorOnDeviceException>(tag, u"Cannot write to file.");
    case 15: throwTagged<ErrorOnDeviceException>(tag, u"Cannot delete requested file.");
    case 16: throwTagged<ErrorOnDeviceException>(tag, u"Cannot rename requested file.");
    case 17: throwTagged<ErrorOnDeviceException>(tag, u"Cannot retrieve disk info.");
    case 18: throwTagged<ErrorInProtocolException>(tag, u"Page frame error.");
    case 19: throwTagged<FileAlreadyExitsOnDeviceException>(tag, u"File already exists on device");
    case 20: throwTagged<ErrorInProtocolException>(tag, u"Connection timeout.");
    case 21: throwTagged<ErrorOnDeviceException>(tag, u" Editor is open.");
    case 22: throwTagged<ErrorInProtocolException>(tag, u"Buffer overflow.");
    case 23: throwTagged<TransmissionCanceledByUserException>(tag, u"Transmission canceled by user (PC side).");
    case 24: throwTagged<FileNotFoundOnDeviceException>(tag, u"File not found on device.");
    case 26: throwTagged<ErrorOnDeviceException>(tag, u"Wrong command confirmed (Wrong ACK).");
    // This code means a folder error only to callers that pass FileTransfer; for others it falls
    // back to the general message.
    case 29:
        if (codes == DeviceErrorCodes::FileTransfer)
            throwTagged<CannotChangeToDirectoryException>(tag, u"invalid folder specified.");
        break;
    default:
        break;
    }
    throwTagged<ErrorInProtocolException>(tag, u" No detailled description available.");
}

void expectAck(SerialPort& port, std::uint8_t command, KvStringView tag, DeviceErrorCodes codes)
{
    std::uint8_t first = port.readByte();
    if (first == SlotLink::kAck) {
        // An ACK alone is not enough: the byte behind it must name what was just sent, or the
        // answer belongs to something else.
        if (port.readByte() != command)
            throwTagged<WrongCommandConfirmedException>(tag, u" Wrong command byte received.");
        return;
    }
    // The error code is read only after a NAK. Since throwDeviceError does not return, the last
    // throw is left for a first byte that is neither ACK nor NAK.
    if (first == SlotLink::kNak)
        throwDeviceError(port.readByte(), tag, codes);
    throwTagged<ErrorInProtocolException>(tag, u" Missing ACK and NAK");
}

void sendFileImageHeader(SerialPort& port, const FileImageHeader& header, KvStringView tag, DeviceErrorCodes codes)
{
    // The block is announced by a single byte, and the frame may follow only once that is
    // confirmed. The sync byte that closes the frame then gets a confirmation of its own.
    port.writeByte(SlotLink::kDataBlock);
    expectAck(port, SlotLink::kDataBlock, tag, codes);

    // The length counts from the begin-of-file marker up to the start-of-data
    // marker, both included.
    const std::size_t dateLength = header.dateTime ? kDateTimeFieldLength : 0;
    // The 4 stands for the begin-of-file marker, the attribute marker, the attribute and the
    // start-of-data marker. A name of 12 bytes with a date gives 12 + 7 + 4 = 23, sent as 0x17
    // 0x00.
    const std::size_t counted = header.nameLength + dateLength + 4;
    std::vector<std::uint8_t> frame;
    // The two length bytes and the closing sync byte lie outside the counted part.
    frame.reserve(counted + 3);
    frame.push_back(static_cast<std::uint8_t>(counted & 0xFF));
    frame.push_back(static_cast<std::uint8_t>((counted >> 8) & 0xFF));
    frame.push_back(SlotLink::kBeginOfFile);
    frame.insert(frame.end(), header.name, header.name + header.nameLength);
    frame.push_back(SlotLink::kAttributeMarker);
    // A null dateTime leaves the field out, and the length above has already been reduced to
    // match. Otherwise it must point to at least 7 readable bytes.
    if (header.dateTime)
        frame.insert(frame.end(), header.dateTime, header.dateTime + dateLength);
    frame.push_back(header.attribute);
    frame.push_back(SlotLink::kStartOfData);
    frame.push_back(SlotLink::kSync);
    port.writeBuffer(frame.data(), static_cast<unsigned>(frame.size()));
    expectAck(port, SlotLink::kSync, tag, codes);
}

void sendFileImagePacket(SerialPort& port, const std::uint8_t* data, std::size_t count, KvStringView tag,
                         DeviceErrorCodes codes)
{
    sendFileImagePacket(port, data, count, SlotLink::kMaxPacketSize, tag, codes);
}

void sendFileImagePacket(SerialPort& port, const std::uint8_t* data, std::size_t count, std::size_t limit,
                         KvStringView tag, DeviceErrorCodes codes)
{
    // A caller's fault, caught before the display sees a frame it would refuse.
    if (count > limit)
        throwTagged<InvalidArgumentException>(tag, u"Package size exceeds maximum size.");
    port.writeByte(SlotLink::kDataBlock);
    expectAck(port, SlotLink::kDataBlock, tag, codes);

    std::vector<std::uint8_t> frame(count + 3);
    // Low byte first, counting the data alone: 300 bytes are announced as 0x2C 0x01, and the frame
    // is 303 bytes long.
    frame[0] = static_cast<std::uint8_t>(count & 0xFF);
    frame[1] = static_cast<std::uint8_t>((count >> 8) & 0xFF);
    for (std::size_t i = 0; i < count; ++i)
        frame[2 + i] = data[i];
    frame[2 + count] = SlotLink::kSync;
    port.writeBuffer(frame.data(), static_cast<unsigned>(frame.size()));
    expectAck(port, SlotLink::kSync, tag, codes);
}

void sendFileImageEnd(SerialPort& port, KvStringView tag, DeviceErrorCodes codes)
{
    port.writeByte(SlotLink::kEndOfFile);
    expectAck(port, SlotLink::kEndOfFile, tag, codes);
}

void sendFileImage(SerialPort& port, const FileImageHeader& header, const std::uint8_t* data, std::size_t length,
                   KvStringView tag, DeviceErrorCodes codes)
{
    sendFileImageHeader(port, header, tag, codes);
    // Empty data sends the header and no packet. Otherwise full packets go out until the rest fits
    // in one: twice the maximum plus 5 bytes makes two full packets and one of 5. An exception
    // from a packet ends the loop, so nothing more is sent after a refusal.
    for (std::size_t done = 0; done < length;) {
        std::size_t count = length - done < SlotLink::kMaxPacketSize ? length - done : SlotLink::kMaxPacketSize;
        sendFileImagePacket(port, data + done, count, tag, codes);
        done += count;
    }
}

}  // namespace KvCom
