// A firmware file as arbitrary bytes: the record cutter must never fail, and
// every byte must belong to exactly one record or to that record's line end.
// The check of the whole file must never fail either, and a file it finds
// good must cut into records that are each a good record of their own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "firmware/FirmwareFileCheck.h"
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
        // Only CR and LF characters are left out, all of them at the record's
        // end, and the record's own characters do not end with one.
        for (std::size_t i = record.start + record.length; i < record.next; ++i)
            check(data[i] == '\r' || data[i] == '\n');
        if (record.length > 1)
            check(data[record.start + record.length - 1] != '\r' && data[record.start + record.length - 1] != '\n');
        // Every record but the first starts with a colon, and none holds one
        // after its first character.
        check(r == 0 || data[record.start] == ':');
        for (std::size_t i = record.start + 1; i < record.next; ++i)
            check(data[i] != ':');
        position = record.next;
    }
    check(position == size);

    const FirmwareFileVerdict verdict = checkHexFirmware(data, size, u"fuzz.hex");
    check(verdict.good == verdict.problem.empty());
    if (verdict.good) {
        static const std::uint8_t end[] = {'\n', ':', '0', '0', '0', '0', '0', '0', '0', '1', 'F', 'F'};
        for (std::size_t r = 0; r < records.size(); ++r) {
            const FirmwareRecord& record = records[r];
            check(record.length > 0 && record.length <= kMaxRecordCharacters);
            std::vector<std::uint8_t> alone(data + record.start, data + record.start + record.length);
            if (r + 1 < records.size())
                alone.insert(alone.end(), end, end + sizeof end);
            check(checkHexFirmware(alone.data(), alone.size(), u"one.hex").good);
        }
    }
    return 0;
}
