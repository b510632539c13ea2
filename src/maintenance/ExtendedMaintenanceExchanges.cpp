/*
 * Runs the PIN, battery and clock exchanges as free functions that get the port, the frame type
 * and the calling strategy's class name with every call and keep no state between calls. Each
 * exchange purges the port and writes one frame. Writes and the battery test then go through
 * checkExtendedAck, while reads check a four-byte header and take the data behind it. A wrong
 * answer becomes an exception specific to the operation, its tag built from the class name.
 */
#include "maintenance/ExtendedMaintenanceExchanges.h"

#include <vector>

#include "protocol/ExtendedFrame.h"
#include "platform/KvException.h"

namespace KvCom {
namespace ExtendedMaintenance {

namespace {

constexpr std::uint8_t kBatteryInfo = 0x42;
constexpr std::uint8_t kBatteryTest = 0x43;
constexpr std::uint8_t kSetClock = 0x44;
constexpr std::uint8_t kGetClock = 0x45;
constexpr std::uint8_t kSetPin = 0x46;
constexpr std::uint8_t kGetPin = 0x47;
// The clock answer: header with count 8, the seven-byte field, end byte.
constexpr std::uint8_t kClockCount = 8;
// Four header bytes plus the 8 that the count announces.
constexpr std::size_t kClockAnswerSize = 12;
// Some firmware sends a longer battery body than its count byte says.
constexpr std::size_t kLongBatteryBody = 17;

// Builds the message prefix, for example "Name::getBluetoothPin -- " for the class name "Name".
KvString tagOf(KvStringView className, KvStringView operation)
{
    KvString tag(className);
    tag += u"::";
    tag += operation;
    tag += u" -- ";
    return tag;
}

// Sends a command that carries no data. The purge comes first, so that the next bytes read belong
// to this request.
void request(SerialPort& port, std::uint8_t type, std::uint8_t command)
{
    port.purge();
    const std::vector<std::uint8_t> frame = ExtendedFrame::build(type, command);
    port.writeBuffer(frame.data(), static_cast<unsigned>(frame.size()));
}

// Gives false both for a short read and for a header of another type or command. On success
// header[2] holds the number of bytes still to come.
bool readHeader(SerialPort& port, std::uint8_t type, std::uint8_t command, std::uint8_t header[4])
{
    return port.readBuffer(header, ExtendedFrame::kHeaderSize) == ExtendedFrame::kHeaderSize &&
           ExtendedFrame::isHeader(header, type, command);
}

}  // namespace

// The answer is judged before the purge, which then removes whatever the display sent beyond it.
bool checkExtendedAck(SerialPort& port)
{
    std::uint8_t answer[ExtendedFrame::kAckSize] = {};
    port.readBuffer(answer, ExtendedFrame::kAckSize);
    const bool acknowledged = ExtendedFrame::acknowledges(answer);
    port.purge();
    return acknowledged;
}

// Returns true or throws, never false. A null pin is sent as empty text.
bool setBluetoothPin(SerialPort& port, std::uint8_t type, const char16_t* pin, KvStringView className)
{
    const KvStringView text = pin ? KvStringView(pin) : KvStringView();
    // Built before the port is touched, so a failure while building sends nothing.
    const std::vector<std::uint8_t> frame = ExtendedFrame::buildText(type, kSetPin, text, kMaxPinLength);
    port.purge();
    port.writeBuffer(frame.data(), static_cast<unsigned>(frame.size()));
    if (!checkExtendedAck(port))
        throwTagged<ErrorOnSettingBluetoothPin>(tagOf(className, u"setBluetoothPin"),
                                                u"Not ACK for setting bluetooth pin received.");
    return true;
}

// On a KvException the buffer is emptied before the exception goes on, so the caller never finds
// an old PIN in it.
void getBluetoothPin(SerialPort& port, std::uint8_t type, char16_t* buffer, unsigned size, KvStringView className)
{
    const KvString tag = tagOf(className, u"getBluetoothPin");
    auto clear = [&] {
        if (buffer && size > 0)
            buffer[0] = 0;
    };
    std::uint8_t body[255];
    unsigned count = 0;
    try {
        request(port, type, kGetPin);
        std::uint8_t header[ExtendedFrame::kHeaderSize] = {};
        if (!readHeader(port, type, kGetPin, header))
            throwTagged<ErrorOnReceivingBluetoothPin>(tag, u"Error in protocol. Wrong answer-");
        // One byte, so at most 255, which is just what body can hold.
        count = header[2];
        if (count > 0 && port.readBuffer(body, count) != count)
            throwTagged<ErrorOnReceivingBluetoothPin>(tag, u"Error in protocol. Wrong size.");
    } catch (const KvException&) {
        clear();
        throw;
    }
    // The last byte is the frame's end byte. A PIN the buffer cannot hold, or
    // an answer without any byte, leaves the buffer empty.
    if (!buffer || count == 0 || count > size) {
        clear();
        return;
    }
    // Copies all but the end byte, widening each byte to one character. A count of 5 means four
    // characters and the terminator, so a buffer of size 5 is enough.
    for (unsigned i = 0; i + 1 < count; ++i)
        buffer[i] = body[i];
    buffer[count - 1] = 0;
}

// The body is read into a local buffer first, and the values are decoded only after its size was
// accepted.
void requestBatteryInfo(SerialPort& port, std::uint8_t type, BatteryInfo* info, KvStringView className)
{
    const KvString tag = tagOf(className, u"requestBatteryInfo");
    if (!info)
        throwTagged<ErrorOnReceivingBatteryInfo>(tag, u"Error in parameter.");
    // Bytes a short body does not carry count as 0.
    std::uint8_t body[255] = {};
    try {
        request(port, type, kBatteryInfo);
        std::uint8_t header[ExtendedFrame::kHeaderSize] = {};
        if (!readHeader(port, type, kBatteryInfo, header))
            throwTagged<ErrorOnReceivingBatteryInfo>(tag, u"Error in protocol. Wrong answer.");
        const unsigned count = header[2];
        // Asked for enough to see the longer body, which the count does not announce.
        const unsigned wanted = count > kLongBatteryBody ? count : static_cast<unsigned>(kLongBatteryBody);
        const unsigned received = port.readBuffer(body, wanted);
        // Either the announced size or the long body is accepted: with a count of 8, receiving 8
        // or 17 bytes passes and receiving 12 throws.
        if (received != count && received != kLongBatteryBody)
            throwTagged<ErrorOnReceivingBatteryInfo>(tag, u"Error in protocol. Wrong frame size.");
    } catch (const KvException&) {
        info->word1 = 0;
        info->word2 = 0;
        throw;
    }
    // Both words come high byte first: 0x01, 0x2C gives 300.
    info->word1 = static_cast<std::uint16_t>(body[0] << 8 | body[1]);
    info->word2 = static_cast<std::uint16_t>(body[2] << 8 | body[3]);
    info->byte1 = body[4];
    info->byte2 = body[5];
    info->byte3 = body[6];
}

// Returns true or throws, as setBluetoothPin does.
bool startBatteryTestMode(SerialPort& port, std::uint8_t type, KvStringView className)
{
    request(port, type, kBatteryTest);
    if (!checkExtendedAck(port))
        throwTagged<ErrorStartingBatteryTestMode>(tagOf(className, u"startBatteryTestMode"),
                                                  u"No ACK for starting battery test mode received.");
    return true;
}

void setRealTimeClock(SerialPort& port, std::uint8_t type, const std::uint8_t* dateTime, KvStringView className)
{
    const KvString tag = tagOf(className, u"setRealTimeClock");
    if (!dateTime)
        throwTagged<ErrorOnSettingDateTime>(tag, u"Error in parameter.");
    // The seven bytes go out as given, without a check that they form a real date.
    const std::vector<std::uint8_t> frame = ExtendedFrame::build(type, kSetClock, dateTime, kDateTimeFieldSize);
    port.purge();
    port.writeBuffer(frame.data(), static_cast<unsigned>(frame.size()));
    if (!checkExtendedAck(port))
        throwTagged<ErrorOnSettingDateTime>(tag, u"No ACK for setting date and time received.");
}

// A null dateTime ends the call without any traffic.
void getRealTimeClock(SerialPort& port, std::uint8_t type, DeviceDateTime* dateTime, KvStringView className)
{
    if (!dateTime)
        return;
    dateTime->year = 0;
    dateTime->month = 0;
    dateTime->day = 0;
    request(port, type, kGetClock);
    std::uint8_t answer[kClockAnswerSize] = {};
    // The answer has a fixed size, so header and data are read in one block. The size is tested
    // first, so the header check sees only received bytes; the count of 8 covers the seven-byte
    // field and the end byte.
    if (port.readBuffer(answer, kClockAnswerSize) != kClockAnswerSize ||
        !ExtendedFrame::isHeader(answer, type, kGetClock) || answer[2] != kClockCount)
        throwTagged<ErrorOnReceivingDateTime>(tagOf(className, u"getRealTimeClock"),
                                              u"Error in protocol. Invalid answer.");
    // The field starts behind the four header bytes, year high byte first: 0x07, 0xE8 gives 2024.
    dateTime->year = static_cast<std::uint16_t>(answer[4] << 8 | answer[5]);
    dateTime->month = answer[6];
    dateTime->day = answer[7];
    dateTime->hour = answer[8];
    dateTime->minute = answer[9];
    dateTime->second = answer[10];
}

}  // namespace ExtendedMaintenance
}  // namespace KvCom
