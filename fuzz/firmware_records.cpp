// A firmware file as arbitrary bytes: the record cutter must never fail, and
// every byte must belong to exactly one record or to that record's line end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "firmware/FirmwareRecords.h"
#include "FuzzCheck.h"

using namespace KvCom;

namespace {

using KvFuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<FirmwareRecord> records = cutFirmwareRecords(data, size);
    check(size == 0 ? records.empty() : !records.empty());
    std::size_t position = 0;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const FirmwareRecord& record = records[r];
        // Records follow each other without gaps or overlaps.
        check(record.start == position);
        check(record.next > record.start);
        check(record.start + record.length <= record.next);
        // The line end takes two bytes unless the record is too short for them.
        std::size_t lineEnd = record.next - record.start - record.length;
        check(lineEnd == 2 || (record.length == 0 && lineEnd < 2));
        // Every record but the first starts with a colon, and none holds one
        // after its first character.
        check(r == 0 || data[record.start] == ':');
        for (std::size_t i = record.start + 1; i < record.next; ++i)
            check(data[i] != ':');
        position = record.next;
    }
    check(position == size);
    return 0;
}
