// Firmware files are Intel HEX text: records that start with ":" and end
// with a line end (CR LF, or LF alone). The uploads do not parse the records
// (FirmwareFileCheck has checked them before); they cut the file at every ":"
// and send each record's characters without its line end. Both upload
// strategies cut with this one function.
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
    // here are the record's line end: CR and LF characters only.
    std::size_t next = 0;
};

// The first record starts at 0; every ":" after position 0 ends the current
// record and starts the next; the last record ends with the file. Each
// record's characters stop before the CR and LF characters at its end (CR LF
// and LF files give the same records; a last record without a line end keeps
// all its characters). An empty file has no record.
std::vector<FirmwareRecord> cutFirmwareRecords(const std::uint8_t* data, std::size_t size);

// The whole file, read through WinFile; its errors pass on.
std::vector<std::uint8_t> readFirmwareFile(const char16_t* path);

}  // namespace KvCom

#endif
