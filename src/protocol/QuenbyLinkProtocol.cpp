#include "protocol/QuenbyLinkProtocol.h"

#include "platform/KvException.h"

namespace KvCom {

namespace {

// Judged by its end: a late ACK, or a late NAK with its code, is what the
// display meant; everything before is noise.
void judgeGarbledAnswer(SerialPort& port, const std::uint8_t* collected, std::size_t count, KvStringView tag)
{
    if (count >= 1 && collected[count - 1] == QuenbyLink::kAck)
        return;
    if (count >= 2 && collected[count - 2] == QuenbyLink::kNak)
        throwQuenbyDeviceError(port, collected[count - 1], tag);
    throwTagged<ErrorInProtocolException>(tag, u" Missing ACK and NAK");
}

}  // namespace

void QuenbyLink::writeCommand(SerialPort& port, std::uint8_t code)
{
    const std::uint8_t command[2] = {kCommandPrefix, code};
    port.writeBuffer(command, 2);
}

void throwQuenbyDeviceError(SerialPort& port, std::uint8_t code, KvStringView tag)
{
    switch (code) {
    case 1: throwTagged<ErrorOnDeviceException>(tag, u" Watchdog error.");
    case 2: throwTagged<ErrorOnDeviceException>(tag, u" Block Null not readable.");
    case 3: throwTagged<ErrorOnDeviceException>(tag, u" No flash memory found.");
    case 4: throwTagged<ErrorOnDeviceException>(tag, u" Too much defective blocks.");
    case 5: throwTagged<ErrorOnDeviceException>(tag, u" Keyboard buffer overflow.");
    case 6: throwTagged<ErrorOnDeviceException>(tag, u" Parity or framing error.");
    case 7:
        port.writeByte(QuenbyLink::kAck);
        QuenbyLink::writeCommand(port, QuenbyLink::kAbort);
        throwTagged<ErrorOnDeviceException>(tag, u" Defective memory block detected. Reset forced.");
    case 8:
        port.writeByte(QuenbyLink::kAck);
        port.writeByte(0x04);
        throwTagged<NotEnoughMemoryException>(tag, u" Not enough memory.");
    case 9:
        port.writeByte(QuenbyLink::kAck);
        throwTagged<ErrorInProtocolException>(tag, u" Page frame error.");
    case 10:
        port.writeByte(QuenbyLink::kAck);
        QuenbyLink::writeCommand(port, QuenbyLink::kAbort);
        throwTagged<ErrorInProtocolException>(tag, u" File frame error.");
    case 11: throwTagged<ErrorOnDeviceException>(tag, u" Unauthorized access to block 0.");
    case 12:
        port.writeByte(QuenbyLink::kAck);
        throwTagged<MaxNumberOfFilesLoadedException>(tag, u" Maximal number of files loaded.");
    case 13: throwTagged<MaxNumberOfBrailleTablesLoadedException>(tag, u" Maximal number of Braille Tables loaded.");
    case 14:
        port.writeByte(QuenbyLink::kAck);
        throwTagged<FileAlreadyExitsOnDeviceException>(tag, u" File already exists on device.");
    default:
        throwTagged<ErrorInProtocolException>(tag, u" No detailled description available.");
    }
}

void awaitAck(SerialPort& port, KvStringView tag)
{
    const std::uint8_t first = port.readByte();
    if (first == QuenbyLink::kAck)
        return;
    if (first == QuenbyLink::kNak)
        throwQuenbyDeviceError(port, port.readByte(), tag);

    // Read byte by byte through readBuffer: a COM port throws when the line
    // falls silent, a HID port returns no byte, where its readByte would give
    // 0 after each time-out and keep the caller waiting for all 400.
    std::uint8_t collected[QuenbyLink::kRecoveryReadLimit];
    std::size_t count = 0;
    try {
        while (count < QuenbyLink::kRecoveryReadLimit) {
            std::uint8_t next = 0;
            if (port.readBuffer(&next, 1) != 1)
                break;
            collected[count++] = next;
        }
    } catch (const KvException&) {
        // The display has said all it will: its silence ends the answer.
    }
    judgeGarbledAnswer(port, collected, count, tag);
}

}  // namespace KvCom
