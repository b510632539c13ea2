/*
 * Decides whether a firmware file is fit to send and states the first problem found as a verdict
 * with file, line and text. For a HEX file, openSized first refuses a missing, empty or oversized
 * file; then the content is read into memory and checkHexFirmware cuts it into lines, each judged
 * by checkRecord until the end record. A ROM image is judged by openSized alone. Problems travel
 * back as verdicts; requireGoodFirmware is the step that turns a bad one into an exception for the
 * upload code.
 */
#include "firmware/FirmwareFileCheck.h"

#include <vector>

#include "platform/KvException.h"
#include "platform/KvFile.h"
#include "platform/Text.h"

namespace KvCom {

namespace {

constexpr std::uint8_t kDataRecord = 0x00;
constexpr std::uint8_t kEndRecord = 0x01;
constexpr std::uint8_t kSegmentAddressRecord = 0x02;
constexpr std::uint8_t kSegmentStartRecord = 0x03;
constexpr std::uint8_t kLinearAddressRecord = 0x04;
constexpr std::uint8_t kLinearStartRecord = 0x05;
// Count, two address bytes, type and checksum.
constexpr std::size_t kRecordFrameBytes = 5;

// Shows the low eight bits with two digits, so 10 becomes "0x0A".
KvString hexByte(unsigned value)
{
    const char16_t digits[] = u"0123456789ABCDEF";
    KvString text = u"0x";
    text += digits[(value >> 4) & 0xF];
    text += digits[value & 0xF];
    return text;
}

KvString count(std::size_t n, const char16_t* one, const char16_t* many)
{
    return toDecimal(static_cast<long long>(n)) + u" " + (n == 1 ? one : many);
}

// The length a record type asks for; -1 for any length.
int requiredDataLength(std::uint8_t type)
{
    switch (type) {
    case kDataRecord:
        return -1;
    case kEndRecord:
        return 0;
    case kSegmentAddressRecord:
    case kLinearAddressRecord:
        return 2;
    case kSegmentStartRecord:
    case kLinearStartRecord:
        return 4;
    default:
        // Kept apart from -1 so that checkRecord can tell an unknown type from a type of free
        // length. It must test for -2 before it compares lengths.
        return -2;
    }
}

// One line without its line end; empty problem when it is a good record.
KvString checkRecord(const std::uint8_t* text, std::size_t length, std::uint8_t& type)
{
    if (length == 0)
        return u"empty line (every line must be one record)";
    if (text[0] != ':')
        return u"does not start with \":\" (not an Intel HEX record)";
    // Runs before the length checks so that a stray character is reported by its position, counted
    // from 1 with the colon as character 1. It also guarantees that hexDigitValue cannot return a
    // negative value in the decoding below.
    for (std::size_t i = 1; i < length; ++i) {
        if (text[i] == '\r')
            return u"carriage return inside the line (lines end with CR LF or LF)";
        if (hexDigitValue(text[i]) < 0)
            return u"character " + toDecimal(static_cast<long long>(i + 1)) +
                   u" is not a hexadecimal digit";
    }
    // The colon counts here: 95 characters are the colon and 94 digits, that is 47 bytes, of which
    // 42 can be data.
    if (length > kMaxRecordCharacters)
        return u"record of " + count(length, u"character", u"characters") + u", at most " +
               toDecimal(kMaxRecordCharacters) + u" are allowed";
    const std::size_t digits = length - 1;
    if (digits % 2 != 0)
        return u"odd number of hexadecimal digits";
    const std::size_t bytes = digits / 2;
    // Without this test the unsigned subtraction for dataLength would wrap around to a huge
    // number.
    if (bytes < kRecordFrameBytes)
        return u"record too short (" + count(bytes, u"byte", u"bytes") + u", at least 5 needed)";
    std::vector<std::uint8_t> values(bytes);
    unsigned sum = 0;
    for (std::size_t b = 0; b < bytes; ++b) {
        // Byte b has its digits at 1 + 2b and 2 + 2b, because the colon takes position 0.
        values[b] =
            static_cast<std::uint8_t>(hexDigitValue(text[1 + 2 * b]) * 16 + hexDigitValue(text[2 + 2 * b]));
        // The checksum byte is summed too, which is why a good record ends with a low byte of 0.
        sum += values[b];
    }
    const std::size_t dataLength = bytes - kRecordFrameBytes;
    if (values[0] != dataLength)
        return u"byte count " + hexByte(values[0]) + u" does not match the " +
               count(dataLength, u"data byte", u"data bytes") + u" of the record";
    // Set before the type is judged, so the caller may rely on it only when the returned problem
    // is empty.
    type = values[3];
    const int required = requiredDataLength(type);
    if (required == -2)
        return u"unknown record type " + hexByte(type);
    if (required >= 0 && dataLength != static_cast<std::size_t>(required))
        return u"record type " + hexByte(type) + u" needs " +
               count(static_cast<std::size_t>(required), u"data byte", u"data bytes") + u", not " +
               toDecimal(static_cast<long long>(dataLength));
    if ((sum & 0xFF) != 0) {
        // Takes the record's own checksum out of the sum and negates the rest. For ":00000001FE"
        // the sum is 0xFF, the other bytes add up to 1, and 0x100 - 1 gives 0xFF. The outer mask
        // turns 0x100 into 0 when the other bytes already add up to a multiple of 256.
        const unsigned expected = (0x100 - ((sum - values[bytes - 1]) & 0xFF)) & 0xFF;
        return u"checksum " + hexByte(values[bytes - 1]) + u" is wrong, the record needs " + hexByte(expected);
    }
    return KvString();
}

FirmwareFileVerdict bad(KvStringView file, std::size_t line, KvString problem)
{
    FirmwareFileVerdict verdict;
    verdict.good = false;
    verdict.file = KvString(file);
    verdict.line = line;
    verdict.problem = std::move(problem);
    return verdict;
}

// Opens a regular file and takes its size; a verdict for what fails.
bool openSized(const char16_t* path, std::uint64_t limit, std::uint64_t& size, FirmwareFileVerdict& verdict)
{
    // A null path becomes an empty name here and is refused before fileExists sees it.
    const KvString name = path ? KvString(path) : KvString();
    if (name.empty()) {
        verdict = bad(name, 0, u"no file name given");
        return false;
    }
    if (!fileExists(path)) {
        verdict = bad(name, 0, u"file not found");
        return false;
    }
    try {
        // Opened for its size only; checkHexFirmwareFile opens the file a second time to read it.
        WinFile file(path, FileModeRead);
        size = file.getSize();
    } catch (const KvException&) {
        // Folders, devices and unreadable files all end here.
        verdict = bad(name, 0, u"not a readable regular file");
        return false;
    }
    if (size == 0) {
        verdict = bad(name, 0, u"the file is empty");
        return false;
    }
    if (size > limit) {
        verdict = bad(name, 0, u"the file has " + toDecimal(static_cast<long long>(size)) +
                                   u" bytes, a firmware file has at most " +
                                   toDecimal(static_cast<long long>(limit)));
        return false;
    }
    return true;
}

}  // namespace

KvString FirmwareFileVerdict::describe() const
{
    KvString text = file;
    if (line)
        text += u", line " + toDecimal(static_cast<long long>(line));
    text += u": ";
    text += good ? KvString(u"good") : problem;
    return text;
}

FirmwareFileVerdict checkHexFirmware(const std::uint8_t* data, std::size_t size, KvStringView file)
{
    if (!data || size == 0)
        return bad(file, 0, u"the file is empty");
    std::size_t line = 0;
    bool ended = false;
    std::size_t start = 0;
    while (start < size) {
        ++line;
        std::size_t end = start;
        while (end < size && data[end] != '\n')
            ++end;
        std::size_t length = end - start;
        // A CR is dropped only when an LF follows it. A CR as the last byte of the file stays in
        // the line, and checkRecord refuses it. Testing length first keeps data[end - 1] from
        // reaching into the line before.
        if (end < size && length > 0 && data[end - 1] == '\r')
            --length;
        // Skips the LF. A file ending in LF leaves start equal to size, so no extra empty line is
        // counted or judged.
        const std::size_t next = end < size ? end + 1 : size;
        if (ended) {
            // Only empty lines may follow the end record.
            if (length != 0)
                return bad(file, line, u"text after the end record");
            start = next;
            continue;
        }
        std::uint8_t type = 0;
        KvString problem = checkRecord(data + start, length, type);
        if (!problem.empty())
            return bad(file, line, problem);
        if (type == kEndRecord)
            ended = true;
        start = next;
    }
    // The line reported is the last one in the file, after which the end record was expected.
    if (!ended)
        return bad(file, line, u"no end record (\":00000001FF\"): the file is cut short");
    FirmwareFileVerdict verdict;
    verdict.file = KvString(file);
    return verdict;
}

FirmwareFileVerdict checkHexFirmwareFile(const char16_t* path)
{
    FirmwareFileVerdict verdict;
    std::uint64_t size = 0;
    if (!openSized(path, kMaxHexFileSize, size, verdict))
        return verdict;
    std::vector<std::uint8_t> data;
    try {
        WinFile file(path, FileModeRead);
        data.resize(static_cast<std::size_t>(size));
        std::size_t got = 0;
        // A read may deliver less than was asked for, so the loop goes on until the buffer is full
        // or a read brings nothing.
        while (got < data.size()) {
            const int n = file.readBuffer(data.data() + got, static_cast<int>(data.size() - got));
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // Cuts off what was not filled; otherwise the zero bytes left in the buffer would be
        // judged as text.
        data.resize(got);
    } catch (const KvException&) {
        return bad(path, 0, u"the file cannot be read");
    }
    return checkHexFirmware(data.data(), data.size(), path);
}

FirmwareFileVerdict checkRomFirmwareFile(const char16_t* path)
{
    FirmwareFileVerdict verdict;
    std::uint64_t size = 0;
    if (!openSized(path, kMaxRomFileSize, size, verdict))
        return verdict;
    // The content of the image is not looked at; a good verdict means that it could be opened and
    // its size lies within the limits.
    verdict.file = path;
    return verdict;
}

void requireGoodFirmware(const FirmwareFileVerdict& verdict, KvStringView tag)
{
    if (verdict.good)
        return;
    KvString message(tag);
    message += verdict.describe();
    throw InvalidFirmwareFileException(message);
}

}  // namespace KvCom
