#include "firmware/FirmwareRecords.h"

#include "platform/KvFile.h"

namespace KvCom {

namespace {

constexpr std::size_t kLineEndSize = 2;

FirmwareRecord recordUpTo(std::size_t start, std::size_t next)
{
    FirmwareRecord record;
    record.start = start;
    record.next = next;
    std::size_t span = next - start;
    record.length = span > kLineEndSize ? span - kLineEndSize : 0;
    return record;
}

}  // namespace

std::vector<FirmwareRecord> cutFirmwareRecords(const std::uint8_t* data, std::size_t size)
{
    std::vector<FirmwareRecord> records;
    if (!data || size == 0)
        return records;
    std::size_t start = 0;
    for (std::size_t p = 1; p < size; ++p) {
        if (data[p] == ':') {
            records.push_back(recordUpTo(start, p));
            start = p;
        }
    }
    records.push_back(recordUpTo(start, size));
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
