/*
 * Builds and recognises frames in memory, without touching a port. Text goes through a check byte
 * calculation and then the general builder, and the exact acknowledgement check compares with a
 * frame built here. The two looser checks take no count, so their callers must supply at least
 * five bytes for an acknowledgement and four for a header.
 */
#include "protocol/ExtendedFrame.h"

namespace KvCom {
namespace ExtendedFrame {

std::vector<std::uint8_t> build(std::uint8_t type, std::uint8_t command, const std::uint8_t* data, std::size_t count)
{
    if (!data)
        count = 0;
    if (count > kMaxData)
        count = kMaxData;
    std::vector<std::uint8_t> frame;
    frame.reserve(count + kHeaderSize + 1);
    frame.push_back(kStart);
    frame.push_back(type);
    // With the data cut to 254 bytes this is at most 255 and fits one byte; 3 data bytes give 4.
    frame.push_back(static_cast<std::uint8_t>(count + 1));
    frame.push_back(command);
    frame.insert(frame.end(), data, data + count);
    frame.push_back(kEnd);
    return frame;
}

std::uint8_t checkByte(const std::uint8_t* text, std::size_t count)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<std::uint8_t>(sum + text[i]);
    // The cast keeps the result modulo 256: a sum of 0x41 gives 0xBF, and a sum of 0 gives 0.
    return static_cast<std::uint8_t>(0x100 - sum);
}

std::vector<std::uint8_t> buildText(std::uint8_t type, std::uint8_t command, KvStringView text,
                                    std::size_t maxCharacters)
{
    // Leaves room for the check byte, so that build never cuts a character the check has counted.
    if (maxCharacters > kMaxData - 1)
        maxCharacters = kMaxData - 1;
    std::size_t n = text.size() < maxCharacters ? text.size() : maxCharacters;
    std::vector<std::uint8_t> data(n + 1);
    for (std::size_t i = 0; i < n; ++i)
        data[i + 1] = static_cast<std::uint8_t>(text[i] & 0xFF);
    data[0] = checkByte(data.data() + 1, n);
    return build(type, command, data);
}

std::vector<std::uint8_t> acknowledgement(std::uint8_t type)
{
    return {kStart, type, 0x02, kAckCommand, kAckCode, kEnd};
}

bool isExactAcknowledgement(const std::uint8_t* bytes, std::size_t count, std::uint8_t type)
{
    if (count < kAckSize)
        return false;
    std::vector<std::uint8_t> expected = acknowledgement(type);
    for (std::size_t i = 0; i < kAckSize; ++i)
        if (bytes[i] != expected[i])
            return false;
    return true;
}

bool acknowledges(const std::uint8_t* bytes)
{
    return bytes[3] == kAckCommand && bytes[4] == kAckCode;
}

bool isHeader(const std::uint8_t* header, std::uint8_t type, std::uint8_t command)
{
    return header[0] == kStart && header[1] == type && header[3] == command;
}

}  // namespace ExtendedFrame
}  // namespace KvCom
