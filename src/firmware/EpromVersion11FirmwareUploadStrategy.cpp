#include "firmware/EpromVersion11FirmwareUploadStrategy.h"

#include <vector>

#include "firmware/BootLoaderText.h"
#include "firmware/FirmwareFileCheck.h"
#include "firmware/FirmwareRecords.h"
#include "platform/Clock.h"
#include "platform/KvException.h"
#include "platform/KvFile.h"
#include "protocol/DeviceTypes.h"

namespace KvCom {

namespace {

// The reset that the older firmware and the boot loader both answer with
// 0xFE and the type code.
constexpr std::uint8_t kReset = 0xFF;
constexpr std::uint8_t kResetAnswer = 0xFE;
// Goes ahead of the INFO, EPROMUmschaltung and FLASHUmschaltung commands; kCommandReady has to
// come back before the text follows.
constexpr std::uint8_t kStartCommand = 0xAE;
constexpr std::uint8_t kCommandReady = 'O';
constexpr std::uint8_t kDeleteFlash = 0x4C;
constexpr std::uint8_t kFlashDeleted = 'L';
constexpr std::uint8_t kBeginUpload = 0xAD;
constexpr std::uint8_t kShowDots = 0x01;
// A record is confirmed by either byte.
constexpr std::uint8_t kRecordTaken = 0xFF;
// The same byte as kCommandReady, here as the answer to a record.
constexpr std::uint8_t kRecordTakenToo = 'O';

// The trailing blank belongs to each command. Lengths are taken as sizeof less one, so the
// terminating zero is neither sent nor expected.
const char kInfoCommand[] = "INFO ";
const char kInfoAnswer[] = "INFOI";
const char kEpromCommand[] = "EPROMUmschaltung ";
const char kEpromAnswer[] = "EPROMUmschaltung";
const char kFlashCommand[] = "FLASHUmschaltung ";
const char kFlashAnswer[] = "FLASHUmschaltungF";
const char16_t kUploadText[] = u"Firmware Upload...";

constexpr int kResetAttempts = 50;
constexpr int kDeletePolls = 20;
// Counts the first send too: one send and up to three repeats.
constexpr int kRecordTries = 4;
// With the first file this allows nine, one more than the largest bank count, so loadFirmware
// turns nine files down in any case.
constexpr int kMaxFurtherFiles = 8;
// A progress report for every hundredth record, starting with the sixth.
constexpr unsigned kProgressEvery = 100;
constexpr unsigned kProgressAt = 5;

constexpr std::uint32_t kResetRetryMs = 100;
constexpr std::uint32_t kModeSwitchMs = 3000;
constexpr std::uint32_t kPauseMs = 500;
constexpr std::uint32_t kAddressRetryMs = 100;
constexpr std::uint32_t kAfterFileMs = 2000;
constexpr std::uint32_t kAfterFilePurgeMs = 1000;

const char16_t* const kLoadTag = u"EpromVersion11FirmwareUploadStrategy::loadFirmware -- ";
const char16_t* const kCountTag = u"EpromVersion11FirmwareUploadStrategy::countFirmwareFiles--";
const char16_t* const kEpromTag = u"EpromVersion11FirmwareUploadStrategy::switchToEpromMode--";
const char16_t* const kAddressTag = u"EpromVersion11FirmwareUploadStrategy::setAddressBit--";
const char16_t* const kBankTag = u"EpromVersion11FirmwareUploadStrategy::switchToFlashBank--";
const char16_t* const kDeleteTag = u"EpromVersion11FirmwareUploadStrategy::deleteFlashMemory--";
const char16_t* const kFlashTag = u"EpromVersion11FirmwareUploadStrategy::switchToFlashMode--";

// Indexed by one character byte; with 256 entries any std::uint8_t is in range and needs no check.
const std::uint8_t kDotPatterns[256] = {
    0x00, 0xC1, 0xC3, 0xC9, 0xD9, 0xD1, 0xCB, 0xDB, 0xD3, 0xCA, 0xDA, 0xC5, 0xC7, 0xCD, 0xDD, 0xD5,
    0xCF, 0xDF, 0xD7, 0xCE, 0xDE, 0x5C, 0xE7, 0xFA, 0xED, 0xFD, 0xF5, 0xE6, 0xF2, 0xF4, 0xEE, 0xF8,
    0x00, 0x10, 0x08, 0x3C, 0x28, 0x3F, 0x2F, 0x20, 0x26, 0x34, 0x14, 0x16, 0x02, 0x24, 0x04, 0x32,
    0x2C, 0x21, 0x23, 0x29, 0x39, 0x31, 0x2B, 0x3B, 0x33, 0x2A, 0x12, 0x06, 0x30, 0x36, 0x18, 0x22,
    0x5C, 0x41, 0x43, 0x49, 0x59, 0x51, 0x4B, 0x5B, 0x53, 0x4A, 0x5A, 0x45, 0x47, 0x4D, 0x5D, 0x55,
    0x4F, 0x5F, 0x57, 0x4E, 0x5E, 0x65, 0x67, 0x7A, 0x6D, 0x7D, 0x75, 0x70, 0x94, 0xA6, 0x00, 0x78,
    0x1C, 0x01, 0x03, 0x09, 0x19, 0x11, 0x0B, 0x1B, 0x13, 0x0A, 0x1A, 0x05, 0x07, 0x0D, 0x1D, 0x15,
    0x0F, 0x1F, 0x17, 0x0E, 0x1E, 0x25, 0x27, 0x3A, 0x2D, 0x3D, 0x35, 0x9C, 0xAA, 0xB3, 0xBC, 0x3C,
    0x6F, 0x3E, 0xB1, 0xE1, 0x37, 0x81, 0x7C, 0xEF, 0xE3, 0xAB, 0x91, 0xBB, 0xE9, 0x8A, 0x77, 0xFC,
    0xE2, 0x48, 0xC8, 0xF9, 0x0C, 0x95, 0xF1, 0xA5, 0xBD, 0x4C, 0x7E, 0xA9, 0x68, 0xA8, 0x56, 0xEB,
    0xA1, 0x54, 0xAA, 0xE5, 0x9D, 0x8D, 0x93, 0x9A, 0x84, 0x97, 0x78, 0x44, 0xA7, 0x64, 0xF0, 0xD8,
    0xC0, 0xE4, 0xF6, 0x46, 0xB5, 0xB9, 0x61, 0x82, 0xAF, 0x58, 0xBF, 0x9B, 0x76, 0x70, 0xE8, 0xC2,
    0xC4, 0xEA, 0x85, 0x87, 0x60, 0x6B, 0xF7, 0xFE, 0xC6, 0xB6, 0xBE, 0xBC, 0x8B, 0xD2, 0xFB, 0x80,
    0xB3, 0x9F, 0x63, 0x96, 0x86, 0xDC, 0xCC, 0x69, 0x9E, 0xE0, 0x52, 0xFF, 0x73, 0xA3, 0x92, 0x7B,
    0x99, 0x2E, 0x79, 0x8F, 0x42, 0x62, 0xAD, 0xB7, 0x50, 0xAC, 0x71, 0xA2, 0xA0, 0xD0, 0x90, 0x94,
    0xA4, 0xD6, 0x98, 0xB0, 0x6A, 0x9C, 0xF3, 0x8E, 0x8C, 0x88, 0x40, 0xBA, 0x89, 0x83, 0x7F, 0xD4,
};

std::uint64_t fileSize(const char16_t* path)
{
    WinFile file(path, FileModeRead);
    return file.getSize();
}

}  // namespace

EpromVersion11FirmwareUploadStrategy::EpromVersion11FirmwareUploadStrategy(UploadDevice& owner) : device(owner) {}

// Cuts at the last dot: "fw.HEX" gives "fw" and "fw.v2.HEX" gives "fw.v2". With no dot, or with
// the last one at the very start, the whole path is the base.
KvString EpromVersion11FirmwareUploadStrategy::baseName(KvStringView path)
{
    std::size_t dot = path.rfind(u'.');
    if (dot == KvStringView::npos || dot == 0)
        return KvString(path);
    return KvString(path.substr(0, dot));
}

// Base "fw" and index 3 give "fw.H03". The zero is fixed text, so the two-digit form holds for
// indexes up to 9; kMaxFurtherFiles stays below that.
KvString EpromVersion11FirmwareUploadStrategy::furtherFileName(KvStringView base, int index)
{
    KvString name(base);
    name += u".H0";
    name += toDecimal(index);
    return name;
}

std::uint8_t EpromVersion11FirmwareUploadStrategy::dotPattern(std::uint8_t character)
{
    return kDotPatterns[character];
}

// The tag passed on names NoFirmwareUploadStrategy although the call is made here; the USB variant
// below does the same.
void EpromVersion11FirmwareUploadStrategy::executeBrailleFirmwareUpdate(SerialPort&, const char16_t*,
                                                                        SecondaryFirmwareUploadProgressSink*)
{
    notSupported(u"NoFirmwareUploadStrategy::executeBrailleFirmwareUpdate -- ");
}

void EpromVersion11FirmwareUploadStrategy::executeUsbFirmwareUpdate(SerialPort&, const char16_t*,
                                                                    SecondaryFirmwareUploadProgressSink*)
{
    notSupported(u"NoFirmwareUploadStrategy::executeUsbFirmwareUpdate -- ");
}

void EpromVersion11FirmwareUploadStrategy::report(FirmwareUploadSink* sink, FirmwarePhase phase)
{
    if (sink)
        sink->phase(device.progressDevice(), phase);
}

// The purge comes last to drop what the display answers to the reset; with pause set, that answer
// gets 500 ms to arrive first.
void EpromVersion11FirmwareUploadStrategy::abortUpload(SerialPort& port, bool pause)
{
    port.writeByte(kReset);
    if (pause)
        sleepMs(kPauseMs);
    port.purge();
}

void EpromVersion11FirmwareUploadStrategy::loadFirmware(SerialPort& port, const char16_t* path,
                                                        FirmwareUploadSink* sink)
{
    // Set before any other step, so clearing the flag ahead of this call does not stop the upload.
    running.store(true);
    int files = 0;
    std::uint64_t totalSize = 0;
    countFirmwareFiles(path, files, totalSize, sink);
    // Every file is checked before the reset into the boot loader: one that it
    // would refuse half-way leaves the display in its firmware.
    checkFirmwareFiles(path, files);
    if (!running.load())
        return abortUpload(port, false);

    switchToEpromMode(port, sink);
    int banks = countFlashBanks(port, sink);
    // Each file needs a bank of its own: three files on a display with two banks are refused, one
    // file on a display with eight is accepted.
    if (files > banks)
        throw WrongAmountOfHexFilesException(taggedMessage(kLoadTag, u"Wrong number of firmware files."));
    if (!running.load())
        return abortUpload(port, false);

    // Bank counts of 4 and 8 get the separate erase command; with 1 or 2 the upload begins without
    // it.
    if (banks > 2)
        deleteFlashMemory(port, banks, sink);
    if (!running.load())
        return abortUpload(port, true);

    uploadHexFiles(port, path, baseName(path ? path : u""), files, banks, totalSize, sink);
    // A stopped upload returns from uploadHexFiles normally, so only the flag tells whether the
    // switch back to the firmware should follow.
    if (!running.load())
        return abortUpload(port, false);
    switchToFlashMode(port, sink);
}

// Further files are looked for only when the first exists, and counting ends at the first gap:
// with .H01 and .H03 present but no .H02, files is 2 and .H03 is ignored.
void EpromVersion11FirmwareUploadStrategy::countFirmwareFiles(const char16_t* path, int& files,
                                                              std::uint64_t& totalSize, FirmwareUploadSink* sink)
{
    report(sink, CountingFiles);
    files = 0;
    totalSize = 0;
    const char16_t* first = path ? path : u"";
    KvString base = baseName(first);
    if (fileExists(first)) {
        files = 1;
        totalSize += fileSize(first);
        for (int n = 1; n <= kMaxFurtherFiles; ++n) {
            KvString name = furtherFileName(base, n);
            if (!fileExists(name.c_str()))
                break;
            ++files;
            totalSize += fileSize(name.c_str());
        }
    }
    if (files == 0)
        throw NoHexFileFoundException(taggedMessage(kCountTag, u"No hex-file found."));
    // Only the sum is tested, so an empty file beside a filled one gets past this point.
    if (totalSize == 0)
        throw HexFilesAreEmptyException(taggedMessage(kCountTag, u"Firmware files are empty."));
}

void EpromVersion11FirmwareUploadStrategy::checkFirmwareFiles(const char16_t* path, int files)
{
    const KvString first = path ? path : u"";
    const KvString base = baseName(first);
    for (int i = 0; i < files; ++i) {
        const KvString name = i == 0 ? first : furtherFileName(base, i);
        requireGoodFirmware(checkHexFirmwareFile(name.c_str(), FirmwareTarget::BootLoaderBank), kLoadTag);
    }
}

void EpromVersion11FirmwareUploadStrategy::switchToEpromMode(SerialPort& port, FirmwareUploadSink* sink)
{
    report(sink, EnteringBootMode);
    bool reached = false;
    for (int attempt = 0; attempt < kResetAttempts && !reached; ++attempt) {
        try {
            // Bytes left from an earlier attempt would be read as the answer to this reset.
            port.purge();
            port.writeByte(kReset);
            std::uint8_t first = port.readByte();
            std::uint8_t second = port.readByte();
            // Both bytes have to match: 0xFE followed by another type code counts as a failed
            // attempt. Fifty of those add 50 x 100 ms = 5 s of pauses.
            if (first == kResetAnswer && second == device.getDeviceType())
                reached = true;
            else
                sleepMs(kResetRetryMs);
        } catch (...) {
            // A display busy with its reset may not answer at all; try again.
        }
    }
    if (!reached)
        throw NoDeviceFoundException(taggedMessage(kEpromTag, u"No response on reset."));

    report(sink, BootModeReached);
    showText(port, kUploadText);

    port.purge();
    sleepMs(kResetRetryMs);
    port.writeByte(kStartCommand);
    if (port.readByte() != kCommandReady)
        throw CannotSwitchToEpromException(taggedMessage(kEpromTag, u"Cannot start INFO mode."));
    // The boot loader takes this command only byte by byte.
    for (std::size_t i = 0; i + 1 < sizeof kEpromCommand; ++i)
        port.writeByte(static_cast<std::uint8_t>(kEpromCommand[i]));
    if (!readsText(port, kEpromAnswer, sizeof kEpromAnswer - 1))
        throw CannotSwitchToEpromException(taggedMessage(kEpromTag, u"Wrong answer to switch eprom command."));
    // Gives the display three seconds to change over, then drops whatever it sent meanwhile,
    // before the bank probing starts.
    sleepMs(kModeSwitchMs);
    port.purge();
}

// Opens the INFO mode that setAddressBit and deleteFlashMemory enter before their one-byte
// commands. The tag names the calling step, but the exception type is the same for both, so a
// failure ahead of erasing also arrives as CannotSwitchFlashBanksException.
void EpromVersion11FirmwareUploadStrategy::infoHandshake(SerialPort& port, const char16_t* tag)
{
    port.writeByte(kStartCommand);
    if (port.readByte() != kCommandReady)
        throw CannotSwitchFlashBanksException(taggedMessage(tag, u"Cannot start INFO mode."));
    writeText(port, kInfoCommand, sizeof kInfoCommand - 1);
    if (!readsText(port, kInfoAnswer, sizeof kInfoAnswer - 1))
        throw CannotSwitchFlashBanksException(taggedMessage(tag, u"Invalid confirmation of INFO command"));
}

bool EpromVersion11FirmwareUploadStrategy::setAddressBit(SerialPort& port, int line, bool high)
{
    port.purge();
    infoHandshake(port, kAddressTag);
    std::uint8_t command = 0;
    std::uint8_t expected = 0;
    switch (line) {
    case 0:
        command = high ? 'O' : 'U';
        expected = high ? 'o' : 'u';
        break;
    case 1:
        command = expected = high ? '2' : '3';
        break;
    case 2:
        command = expected = high ? '5' : '6';
        break;
    default:
        return false;
    }
    // Drops anything that followed the handshake, so that the next byte read is the answer to the
    // command.
    port.purge();
    port.writeByte(command);
    try {
        return port.readByte() == expected;
    } catch (const KvException&) {
        // A display without this address line stays silent.
        sleepMs(kAddressRetryMs);
        return false;
    }
}

// Each address line doubles the banks: three lines make 8, two 4, one 2, none 1. The highest line
// has to be tried first, because a display with 8 banks also answers for the lower ones. A probe
// leaves the line it found low and does not touch those below; switchToFlashBank sets them all
// later.
int EpromVersion11FirmwareUploadStrategy::countFlashBanks(SerialPort& port, FirmwareUploadSink* sink)
{
    report(sink, ProbingFlashBanks);
    if (setAddressBit(port, 2, false))
        return 8;
    if (setAddressBit(port, 1, false))
        return 4;
    if (setAddressBit(port, 0, false))
        return 2;
    return 1;
}

void EpromVersion11FirmwareUploadStrategy::switchToFlashBank(SerialPort& port, int bank, int banks)
{
    if (bank < 0 || bank > 7)
        return;
    const int linesFrom[3] = {8, 4, 2};
    for (int line = 2; line >= 0; --line) {
        if (banks < linesFrom[2 - line])
            continue;
        if (!setAddressBit(port, line, ((bank >> line) & 1) != 0))
            throw CannotSwitchFlashBanksException(taggedMessage(kBankTag, u"Error while switching to flash bank"));
    }
}

// Sends one erase command, with bank 0 selected, for the whole upload; uploadHexFiles does not
// erase again between files.
void EpromVersion11FirmwareUploadStrategy::deleteFlashMemory(SerialPort& port, int banks, FirmwareUploadSink* sink)
{
    report(sink, PreparingFlash);
    switchToFlashBank(port, 0, banks);
    sleepMs(kPauseMs);
    port.purge();
    sleepMs(kPauseMs);
    infoHandshake(port, kDeleteTag);
    port.writeByte(kDeleteFlash);
    // A byte other than 'L' uses up a poll just as silence does. Twenty polls wait at least 20 x
    // 500 ms = 10 s, plus the time spent in the reads.
    for (int poll = 0; poll < kDeletePolls; ++poll) {
        sleepMs(kPauseMs);
        try {
            if (port.readByte() == kFlashDeleted)
                return;
        } catch (const KvException&) {
            // Erasing takes a while; silence uses up a poll.
        }
    }
    throw CannotDeleteFlashException(taggedMessage(kDeleteTag, u"No ACK_DELETE_FLASH received"));
}

// False means some other answer came, and the caller sends the record again. A read that throws
// passes through the caller's retry loop and ends the upload.
bool EpromVersion11FirmwareUploadStrategy::sendRecord(SerialPort& port, const std::uint8_t* record,
                                                      std::size_t length)
{
    port.writeBuffer(record, static_cast<unsigned>(length));
    std::uint8_t answer = port.readByte();
    return answer == kRecordTaken || answer == kRecordTakenToo;
}

void EpromVersion11FirmwareUploadStrategy::uploadHexFiles(SerialPort& port, const char16_t* path,
                                                          const KvString& base, int files, int banks,
                                                          std::uint64_t totalSize, FirmwareUploadSink* sink)
{
    std::uint64_t done = 0;
    unsigned records = 0;
    for (int i = 0; i < files; ++i) {
        showText(port, kUploadText);
        sleepMs(kPauseMs);
        port.purge();
        sleepMs(kPauseMs);
        switchToFlashBank(port, i, banks);
        port.writeByte(kBeginUpload);
        if (port.readByte() != kCommandReady)
            throw ErrorWhileLoadingHexFileException(taggedMessage(kDeleteTag, u"Invalid response for BEGIN_UPLOAD"));
        sleepMs(kPauseMs);
        port.purge();
        sleepMs(kPauseMs);

        KvString name = i == 0 ? KvString(path ? path : u"") : furtherFileName(base, i);
        std::vector<std::uint8_t> data = readFirmwareFile(name.c_str());
        const std::uint64_t length = data.size();
        if (sink) {
            sink->phase(device.progressDevice(), UploadingFile);
            sink->progress(device.progressDevice(), name.c_str(), files, i, totalSize, length, done, 0);
        }

        // done counts the positions scanned, from 1, in every file so far.
        const std::uint64_t doneBefore = done;
        std::vector<FirmwareRecord> cut = cutFirmwareRecords(data.data(), data.size());
        for (std::size_t r = 0; r + 1 < cut.size(); ++r) {
            const FirmwareRecord& record = cut[r];
            done = doneBefore + record.next;
            if (!running.load()) {
                abortUpload(port, true);
                return;
            }
            bool taken = false;
            for (int attempt = 0; attempt < kRecordTries && !taken; ++attempt)
                taken = sendRecord(port, data.data() + record.start, record.length);
            if (!taken)
                throw ErrorWhileLoadingHexFileException(taggedMessage(kDeleteTag, u"Firmware block not confirmed"));
            if (sink) {
                if (records % kProgressEvery == kProgressAt)
                    sink->progress(device.progressDevice(), name.c_str(), files, i, totalSize, length, done,
                                   record.next);
                ++records;
            }
        }
        if (!cut.empty()) {
            const FirmwareRecord& last = cut.back();
            done = doneBefore + data.size() - 1;
            // The boot loader writes the last record into the flash before it answers.
            bool taken = false;
            for (int attempt = 0; attempt < kRecordTries && !taken; ++attempt) {
                sleepMs(kPauseMs);
                port.purge();
                sleepMs(kPauseMs);
                taken = sendRecord(port, data.data() + last.start, last.length);
            }
            if (!taken)
                throw ErrorWhileLoadingHexFileException(taggedMessage(kDeleteTag, u"Firmware block not confirmed"));
        }
        sleepMs(kAfterFileMs);
        port.purge();
        sleepMs(kAfterFilePurgeMs);
    }
    if (!running.load())
        abortUpload(port, true);
}

// Leaves the boot loader by command instead of by reset. The text goes out in one write, unlike
// the EPROMUmschaltung command, and the answer has 17 bytes: the command word with an F in place
// of the blank.
void EpromVersion11FirmwareUploadStrategy::switchToFlashMode(SerialPort& port, FirmwareUploadSink* sink)
{
    report(sink, LeavingBootMode);
    sleepMs(kPauseMs);
    port.purge();
    port.writeByte(kStartCommand);
    if (port.readByte() != kCommandReady)
        throw CannotSwitchToFlashException(taggedMessage(kFlashTag, u"Cannot start INFO mode."));
    writeText(port, kFlashCommand, sizeof kFlashCommand - 1);
    if (!readsText(port, kFlashAnswer, sizeof kFlashAnswer - 1))
        throw CannotSwitchToFlashException(taggedMessage(kFlashTag, u"Invalid confirmation of FLASHUmschaltung command"));
    sleepMs(kModeSwitchMs);
    port.purge();
}

// Writes the text as dot patterns, cut or padded to the width of the display. The 18 characters of
// kUploadText leave 22 of 40 cells empty, while 12 cells show "Firmware Upl". Except on the JNR,
// each call takes a further second of pauses.
void EpromVersion11FirmwareUploadStrategy::showText(SerialPort& port, KvStringView text)
{
    // Nothing is shown on the JNR.
    if (device.getDeviceType() == DeviceModels::kJnr)
        return;
    int cells = device.getNumberOfCells();
    // A negative count would turn into a huge size below; with 0 only the command byte is sent.
    if (cells < 0)
        cells = 0;
    // One byte more than the cells, for the command in front; the zeros blank the cells the text
    // does not reach.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(cells) + 1, 0);
    line[0] = kShowDots;
    // Only the low byte of a character picks the pattern, so U+0141 is shown like U+0041.
    for (std::size_t k = 0; k < text.size() && k < static_cast<std::size_t>(cells); ++k)
        line[k + 1] = kDotPatterns[static_cast<std::uint8_t>(text[k] & 0xFF)];
    port.writeBuffer(line.data(), static_cast<unsigned>(line.size()));
    sleepMs(kPauseMs);
    port.purge();
    sleepMs(kPauseMs);
}

}  // namespace KvCom
