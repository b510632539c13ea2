#include "sim/SlotImage.h"

#include "sim/SimDisplay.h"

namespace KvSim {

namespace {

constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kSync = 0x16;
constexpr std::uint8_t kInvalidPackageSize = 1;
constexpr std::uint8_t kMissingBeginOfFile = 2;
constexpr std::uint8_t kPageFrameError = 18;
constexpr std::size_t kDateLength = 7;

}  // namespace

SimMatch receiveImageHeader(SimDisplay& display, const std::uint8_t* data, std::size_t size, ImageDate date,
                            ImageHeader& header, bool& accepted)
{
    accepted = false;
    if (size < 2)
        return SimMatch::incomplete();
    const std::size_t length = data[0] | (data[1] << 8);
    const std::size_t frame = length + 3;
    if (size < frame)
        return SimMatch::incomplete();
    const std::uint8_t* body = data + 2;
    bool valid = length >= 4 && body[0] == 0x1C && body[length - 1] == 0x0F && data[frame - 1] == kSync;
    const bool dated = date == ImageDate::Required;
    if (valid)
        valid = dated ? length >= 4 + kDateLength && body[length - 3 - kDateLength] == 0x05 : body[length - 3] == 0x05;
    if (!valid) {
        display.answer({kNak, kMissingBeginOfFile});
        return SimMatch::consumed(frame);
    }
    const std::size_t nameEnd = length - 3 - (dated ? kDateLength : 0);
    header.name.assign(body + 1, body + nameEnd);
    header.dateTime.clear();
    if (dated)
        header.dateTime.assign(body + nameEnd + 1, body + length - 2);
    header.attribute = body[length - 2];
    accepted = true;
    display.answer({kAck, kSync});
    return SimMatch::consumed(frame);
}

SimMatch receiveImagePacket(SimDisplay& display, const std::uint8_t* data, std::size_t size, std::size_t maxCount,
                            Bytes& into, bool& accepted)
{
    accepted = false;
    if (size < 2)
        return SimMatch::incomplete();
    const std::size_t count = data[0] | (data[1] << 8);
    // Judged from the length alone, so an oversized packet is refused without waiting for its
    // data, and only the length bytes are consumed.
    if (count > maxCount) {
        display.answer({kNak, kInvalidPackageSize});
        return SimMatch::consumed(2);
    }
    if (size < count + 3)
        return SimMatch::incomplete();
    if (data[count + 2] != kSync) {
        display.answer({kNak, kPageFrameError});
        return SimMatch::consumed(count + 3);
    }
    into.insert(into.end(), data + 2, data + 2 + count);
    accepted = true;
    display.answer({kAck, kSync});
    return SimMatch::consumed(count + 3);
}

}  // namespace KvSim
