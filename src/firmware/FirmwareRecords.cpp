/*
 * Loads a firmware file into memory and cuts it into the pieces that are sent one by one. The
 * pieces are offsets into the caller's buffer, not copies, so the buffer must outlive their use.
 */
#include "firmware/FirmwareRecords.h"

#include "platform/KvFile.h"

namespace KvCom {

namespace {

bool isLineEnd(std::uint8_t c) { return c == '\r' || c == '\n'; }

// The record's characters stop before the line end that follows them: CR LF
// or LF, and the empty lines after the last record.
FirmwareRecord recordUpTo(const std::uint8_t* data, std::size_t start, std::size_t next)
{
    FirmwareRecord record;
    record.start = start;
    record.next = next;
    std::size_t end = next;
    // Stops at the second byte; the test below handles the first, so a piece made only of line
    // ends gets length 0. For ":00000001FF" with CR LF, next is 13 and length 11.
    while (end > start + 1 && isLineEnd(data[end - 1]))
        --end;
    if (end == start + 1 && isLineEnd(data[start]))
        end = start;
    record.length = end - start;
    return record;
}

}  // namespace

std::vector<FirmwareRecord> cutFirmwareRecords(const std::uint8_t* data, std::size_t size)
{
    std::vector<FirmwareRecord> records;
    if (!data || size == 0)
        return records;
    std::size_t start = 0;
    // Starts at 1 because byte 0 belongs to the first record whatever it is.
    for (std::size_t p = 1; p < size; ++p) {
        if (data[p] == ':') {
            records.push_back(recordUpTo(data, start, p));
            start = p;
        }
    }
    records.push_back(recordUpTo(data, start, size));
    return records;
}

std::vector<std::uint8_t> readFirmwareFile(const char16_t* path)
{
    WinFile file(path, FileModeRead);
    std::vector<std::uint8_t> data(file.getSize());
    std::size_t got = 0;
    while (got < data.size()) {
        int n = file.readBuffer(data.data() + got, static_cast<int>(data.size() - got));
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
}

}  // namespace KvCom
