#include "firmware/FirmwareFileCheck.h"

#include <algorithm>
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
const char16_t* const kRomHolder = u"the USB controller holds";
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

// One record as the check reads it.
struct Record {
    std::uint8_t type = 0;
    std::uint16_t address = 0;
    std::vector<std::uint8_t> data;
};

// One line without its line end; empty problem when it is a good record.
KvString checkRecord(const std::uint8_t* text, std::size_t length, Record& record)
{
    if (length == 0)
        return u"empty line (every line must be one record)";
    if (text[0] != ':')
        return u"does not start with \":\" (not an Intel HEX record)";
    for (std::size_t i = 1; i < length; ++i) {
        if (text[i] == '\r')
            return u"carriage return inside the line (lines end with CR LF or LF)";
        if (hexDigitValue(text[i]) < 0)
            return u"character " + toDecimal(static_cast<long long>(i + 1)) +
                   u" is not a hexadecimal digit";
    }
    if (length > kMaxRecordCharacters)
        return u"record of " + count(length, u"character", u"characters") + u", at most " +
               toDecimal(kMaxRecordCharacters) + u" are allowed";
    const std::size_t digits = length - 1;
    if (digits % 2 != 0)
        return u"odd number of hexadecimal digits";
    const std::size_t bytes = digits / 2;
    if (bytes < kRecordFrameBytes)
        return u"record too short (" + count(bytes, u"byte", u"bytes") + u", at least 5 needed)";
    std::vector<std::uint8_t> values(bytes);
    unsigned sum = 0;
    for (std::size_t b = 0; b < bytes; ++b) {
        values[b] =
            static_cast<std::uint8_t>(hexDigitValue(text[1 + 2 * b]) * 16 + hexDigitValue(text[2 + 2 * b]));
        sum += values[b];
    }
    const std::size_t dataLength = bytes - kRecordFrameBytes;
    if (values[0] != dataLength)
        return u"byte count " + hexByte(values[0]) + u" does not match the " +
               count(dataLength, u"data byte", u"data bytes") + u" of the record";
    const std::uint8_t type = values[3];
    const int required = requiredDataLength(type);
    if (required == -2)
        return u"unknown record type " + hexByte(type);
    if (required >= 0 && dataLength != static_cast<std::size_t>(required))
        return u"record type " + hexByte(type) + u" needs " +
               count(static_cast<std::size_t>(required), u"data byte", u"data bytes") + u", not " +
               toDecimal(static_cast<long long>(dataLength));
    if ((sum & 0xFF) != 0) {
        const unsigned expected = (0x100 - ((sum - values[bytes - 1]) & 0xFF)) & 0xFF;
        return u"checksum " + hexByte(values[bytes - 1]) + u" is wrong, the record needs " + hexByte(expected);
    }
    record.type = type;
    record.address = static_cast<std::uint16_t>((values[1] << 8) | values[2]);
    record.data.assign(values.begin() + 4, values.end() - 1);
    return KvString();
}

KvString hexAddress(std::uint64_t value)
{
    const char16_t digits[] = u"0123456789ABCDEF";
    KvString text;
    int width = value > 0xFFFF ? 8 : 4;
    for (int shift = (width - 1) * 4; shift >= 0; shift -= 4)
        text += digits[(value >> shift) & 0xF];
    return u"0x" + text;
}

const char16_t* targetName(FirmwareTarget target)
{
    switch (target) {
    case FirmwareTarget::BootLoaderBank:
        return u"the display's boot loader";
    case FirmwareTarget::IapFlash:
        return u"the display's boot loader (IAP)";
    case FirmwareTarget::BrailleController:
        return u"the braille controller";
    case FirmwareTarget::AnyHex:
        break;
    }
    return u"the display";
}

// What the target takes of a good record; empty when it takes it.
KvString refusedByTarget(const Record& r, FirmwareTarget target, std::uint64_t upper)
{
    if (target == FirmwareTarget::AnyHex)
        return KvString();
    const std::uint64_t limit = addressLimit(target);
    switch (r.type) {
    case kDataRecord: {
        const std::uint64_t start = upper + r.address;
        if (start + r.data.size() > limit)
            return u"data at " + hexAddress(start) + u" lies outside the " + hexAddress(0) + u" to " +
                   hexAddress(limit - 1) + u" that " + targetName(target) + u" writes";
        return KvString();
    }
    case kEndRecord:
        return KvString();
    case kLinearAddressRecord: {
        const std::uint64_t base = (std::uint64_t{r.data[0]} << 24) | (std::uint64_t{r.data[1]} << 16);
        if (base >= limit)
            return u"extended address " + hexAddress(base) + u" lies outside the " + hexAddress(0) + u" to " +
                   hexAddress(limit - 1) + u" that " + targetName(target) + u" writes";
        return KvString();
    }
    default:
        return u"record type " + hexByte(r.type) + u" (" +
               (r.type == kSegmentAddressRecord ? u"extended segment address"
                : r.type == kSegmentStartRecord ? u"start segment address"
                                                : u"start linear address") +
               u") is not taken by " + targetName(target) + u"; it takes types 0x00, 0x01 and 0x04 only";
    }
}

// The bytes one data record writes, and where it stands in the file.
struct Span {
    std::uint64_t start, end;
    std::size_t line;
};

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
bool openSized(const char16_t* path, std::uint64_t limit, std::uint64_t& size, FirmwareFileVerdict& verdict,
               const char16_t* holder = u"a firmware file has")
{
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
                                   u" bytes, " + holder + u" at most " +
                                   toDecimal(static_cast<long long>(limit)));
        return false;
    }
    return true;
}

bool readWhole(const char16_t* path, std::uint64_t size, std::vector<std::uint8_t>& data)
{
    try {
        WinFile file(path, FileModeRead);
        data.resize(static_cast<std::size_t>(size));
        std::size_t got = 0;
        while (got < data.size()) {
            const int n = file.readBuffer(data.data() + got, static_cast<int>(data.size() - got));
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        data.resize(got);
    } catch (const KvException&) {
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

std::uint64_t addressLimit(FirmwareTarget target)
{
    switch (target) {
    case FirmwareTarget::BootLoaderBank:
    case FirmwareTarget::IapFlash:
        return kBootLoaderAddressLimit;
    case FirmwareTarget::BrailleController:
        return kBrailleControllerAddressLimit;
    case FirmwareTarget::AnyHex:
        break;
    }
    return std::uint64_t{1} << 32;
}

FirmwareFileVerdict checkHexFirmware(const std::uint8_t* data, std::size_t size, KvStringView file,
                                     FirmwareTarget target)
{
    if (!data || size == 0)
        return bad(file, 0, u"the file is empty");
    std::size_t line = 0;
    bool ended = false;
    std::uint64_t upper = 0;
    std::vector<Span> spans;
    std::size_t start = 0;
    while (start < size) {
        ++line;
        std::size_t end = start;
        while (end < size && data[end] != '\n')
            ++end;
        std::size_t length = end - start;
        if (end < size && length > 0 && data[end - 1] == '\r')
            --length;
        const std::size_t next = end < size ? end + 1 : size;
        if (ended) {
            // Only empty lines may follow the end record.
            if (length != 0)
                return bad(file, line, u"text after the end record");
            start = next;
            continue;
        }
        Record record;
        KvString problem = checkRecord(data + start, length, record);
        if (problem.empty())
            problem = refusedByTarget(record, target, upper);
        if (!problem.empty())
            return bad(file, line, problem);
        if (record.type == kEndRecord)
            ended = true;
        else if (record.type == kLinearAddressRecord)
            upper = (std::uint64_t{record.data[0]} << 24) | (std::uint64_t{record.data[1]} << 16);
        else if (record.type == kDataRecord && !record.data.empty())
            spans.push_back({upper + record.address, upper + record.address + record.data.size(), line});
        start = next;
    }
    if (!ended)
        return bad(file, line, u"no end record (\":00000001FF\"): the file is cut short");
    if (target != FirmwareTarget::AnyHex) {
        if (spans.empty())
            return bad(file, 0, u"no data record: the file holds no firmware");
        // Flash takes each address once: a second record for it would fail
        // on the display, or leave what neither record holds.
        std::vector<Span> sorted = spans;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
        const Span* reach = &sorted[0];
        const Span* firstLine = nullptr;
        const Span* otherLine = nullptr;
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            const Span& s = sorted[i];
            if (s.start < reach->end) {
                const Span* later = s.line > reach->line ? &s : reach;
                const Span* earlier = later == &s ? reach : &s;
                if (!firstLine || later->line < firstLine->line)
                    firstLine = later, otherLine = earlier;
            }
            if (s.end > reach->end)
                reach = &s;
        }
        if (firstLine) {
            const std::uint64_t from = std::max(firstLine->start, otherLine->start);
            return bad(file, firstLine->line,
                       u"address " + hexAddress(from) + u" is written again (line " +
                           toDecimal(static_cast<long long>(otherLine->line)) +
                           u" writes it too); each address may be written once");
        }
    }
    FirmwareFileVerdict verdict;
    verdict.file = KvString(file);
    return verdict;
}

FirmwareFileVerdict checkHexFirmwareFile(const char16_t* path, FirmwareTarget target)
{
    FirmwareFileVerdict verdict;
    std::uint64_t size = 0;
    if (!openSized(path, kMaxHexFileSize, size, verdict))
        return verdict;
    std::vector<std::uint8_t> data;
    if (!readWhole(path, size, data))
        return bad(path, 0, u"the file cannot be read");
    return checkHexFirmware(data.data(), data.size(), path, target);
}

FirmwareFileVerdict checkRomFirmware(const std::uint8_t* data, std::size_t size, KvStringView file)
{
    if (!data || size == 0)
        return bad(file, 0, u"the file is empty");
    if (size > kMaxRomFileSize)
        return bad(file, 0, u"the file has " + toDecimal(static_cast<long long>(size)) + u" bytes, " + kRomHolder +
                                u" at most " + toDecimal(static_cast<long long>(kMaxRomFileSize)));
    // A HEX file: its first line is a good record.
    std::size_t lineEnd = 0;
    while (lineEnd < size && data[lineEnd] != '\n' && data[lineEnd] != '\r')
        ++lineEnd;
    Record record;
    if (data[0] == ':' && checkRecord(data, lineEnd, record).empty())
        return bad(file, 0, u"an Intel HEX file, not the USB controller's image (the braille controller's "
                            u"firmware is loaded with \"firmware braille\")");
    // Text, in whatever code page: no control characters but blanks, line
    // and page ends. An image holds other bytes (zeros above all).
    bool text = true;
    for (std::size_t i = 0; i < size && text; ++i) {
        const std::uint8_t c = data[i];
        text = (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0x1A;
    }
    if (text)
        return bad(file, 0, u"a text file, not the USB controller's image");
    FirmwareFileVerdict verdict;
    verdict.file = KvString(file);
    return verdict;
}

FirmwareFileVerdict checkRomFirmwareFile(const char16_t* path)
{
    FirmwareFileVerdict verdict;
    std::uint64_t size = 0;
    if (!openSized(path, kMaxRomFileSize, size, verdict, kRomHolder))
        return verdict;
    std::vector<std::uint8_t> data;
    if (!readWhole(path, size, data))
        return bad(path, 0, u"the file cannot be read");
    return checkRomFirmware(data.data(), data.size(), path);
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
