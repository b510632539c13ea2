// Firmware files are Intel HEX text: records that start with ":" and end
// with a two-byte line end. The uploads do not parse the records; they cut
// the file at every ":" and send each record's characters without its line
// end. Both upload strategies cut with this one function.
#ifndef KV_FIRMWARE_FIRMWARERECORDS_H
#define KV_FIRMWARE_FIRMWARERECORDS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KvCom {

struct FirmwareRecord {
    // First byte of the record.
    std::size_t start = 0;
    // Characters sent; the line end is not part of them.
    std::size_t length = 0;
    // Where the next record starts (the ":" that ended this one), or the
    // file length for the last record. The bytes from start + length up to
    // here are the record's line end: two bytes, fewer only where the file
    // leaves no room for them.
    std::size_t next = 0;
};

// The first record starts at 0; every ":" after position 0 ends the current
// record two bytes before it and starts the next; the last record ends two
// bytes before the end of the file (a file without a final line end loses
// its last two characters). An empty file has no record.
std::vector<FirmwareRecord> cutFirmwareRecords(const std::uint8_t* data, std::size_t size);

// The whole file, read through WinFile; its errors pass on.
std::vector<std::uint8_t> readFirmwareFile(const char16_t* path);

}  // namespace KvCom

#endif
