// The check every firmware file passes before a display is touched. A file
// that the boot loader would refuse half-way, or worse take, is found here:
// the display is still in its firmware and nothing has been sent.
//
// Intel HEX files (the main firmware, the braille controller's "8051.hex"):
// every line one record, ":" then pairs of hexadecimal digits (count,
// address, type, data, checksum), the count matching the data, the checksum
// making the bytes add up to 0, a known record type with the length it needs,
// at most kMaxRecordCharacters characters without the line end, one end record
// and nothing after it. Lines end with CR LF or with LF; the last may have no
// line end.
//
// What a file is loaded into asks more of it (FirmwareTarget): the boot
// loaders of the older displays and of the newest family take data records,
// extended linear address records and the end record only, addresses within
// the flash they have, each address once, and at least one data record. A
// file they would refuse record by record is refused here as a whole.
//
// The USB controller's file ("vnc2.rom") is an image: a regular, non-empty
// file of at most kMaxRomFileSize bytes that is neither Intel HEX nor text
// (the braille controller's HEX file or release notes given by mistake).
#ifndef KV_FIRMWARE_FIRMWAREFILECHECK_H
#define KV_FIRMWARE_FIRMWAREFILECHECK_H

#include <cstddef>
#include <cstdint>

#include "platform/Text.h"

namespace KvCom {

struct FirmwareFileVerdict {
    bool good = true;
    // The file as named by the caller.
    KvString file;
    // From 1; 0 when the problem belongs to the whole file.
    std::size_t line = 0;
    // What is wrong, in plain English; empty for a good file.
    KvString problem;

    // "<file>, line <n>: <problem>" (without the line for whole-file problems).
    KvString describe() const;
};

// The newest family frames each record in a buffer of 100 bytes.
constexpr std::size_t kMaxRecordCharacters = 95;
constexpr std::uint64_t kMaxHexFileSize = 16u * 1024 * 1024;
// The USB controller's flash.
constexpr std::uint64_t kMaxRomFileSize = 256u * 1024;

// What takes a HEX file.
enum class FirmwareTarget {
    // Any well-formed Intel HEX file (the syntax alone).
    AnyHex,
    // One file of an older display: one flash bank, written by its boot loader.
    BootLoaderBank,
    // The newest family's main firmware, written by its boot loader (IAP).
    IapFlash,
    // The newest family's braille controller ("8051.hex"), an 8051 with
    // 64 KiB of program memory, installed by the display.
    BrailleController,
};

// The addresses each target has: [0, limit).
constexpr std::uint64_t kBootLoaderAddressLimit = 0x1000000;  // 24 address bits
constexpr std::uint64_t kBrailleControllerAddressLimit = 0x10000;
std::uint64_t addressLimit(FirmwareTarget target);

// The text of a HEX file already in memory; file only names it in the verdict.
FirmwareFileVerdict checkHexFirmware(const std::uint8_t* data, std::size_t size, KvStringView file,
                                     FirmwareTarget target = FirmwareTarget::AnyHex);
// Reads the file (open, size, read errors are verdicts, not exceptions).
FirmwareFileVerdict checkHexFirmwareFile(const char16_t* path, FirmwareTarget target = FirmwareTarget::AnyHex);
FirmwareFileVerdict checkRomFirmware(const std::uint8_t* data, std::size_t size, KvStringView file);
FirmwareFileVerdict checkRomFirmwareFile(const char16_t* path);

// Throws InvalidFirmwareFileException with tag + describe() for a bad verdict.
void requireGoodFirmware(const FirmwareFileVerdict& verdict, KvStringView tag);

}  // namespace KvCom

#endif
