/*
 * Plays a display whose firmware is being replaced, for two families with different boot loaders.
 * Each handler's handle() looks at the waiting bytes, answers on the display and returns how many
 * it took, that it needs more, or that they are not its own. EpromBootLoaderHandler walks through
 * steps: a start byte, a text command, then one address line or erase command; a separate byte
 * opens the upload of records. IapHandler takes framed commands and wants the flash unlocked, the
 * upload begun and then the records. Both pass records to storeHexRecord(), which checks each one
 * and writes it into a FlashImage.
 */
#include "sim/FirmwareHandlers.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/Text.h"
#include "sim/SerialNumberHandlers.h"
#include "sim/SimDisplay.h"

namespace KvSim {

namespace {

constexpr std::uint8_t kStartCommand = 0xAE;
constexpr std::uint8_t kReady = 'O';
constexpr std::uint8_t kDeleteFlash = 0x4C;
constexpr std::uint8_t kBeginUpload = 0xAD;
constexpr std::uint8_t kDots = 0x01;
// The blank at the end belongs to the command, so 17 bytes are matched and consumed; the answer
// goes out without it.
const char kEpromCommand[] = "EPROMUmschaltung ";
const char kEpromAnswer[] = "EPROMUmschaltung";
const char kFlashCommand[] = "FLASHUmschaltung ";
// The last letter is the verdict: bootLoader_() overwrites it with kRecordRefused when there is no
// whole firmware to start.
const char kFlashAnswer[] = "FLASHUmschaltungF";
const char kInfoCommand[] = "INFO ";
const char kInfoAnswer[] = "INFOI";
// What a boot loader answers a record it does not take.
constexpr std::uint8_t kRecordRefused = 'E';

constexpr std::uint8_t kFrameStart = 0x79;
constexpr std::uint8_t kFrameEnd = 0x16;
constexpr std::uint32_t kSecondaryStepMs = 200;

Bytes textBytes(const char* text)
{
    return Bytes(text, text + std::strlen(text));
}

// 1: data is the whole of text, 0: data is a proper prefix of it, -1: neither.
int matchText(const std::uint8_t* data, std::size_t size, const char* text)
{
    // Only the shared length is compared. "INF" against "INFO " gives 0, so the caller waits for
    // more; "INFO O" gives 1, and the caller consumes just the five bytes of the command.
    std::size_t length = std::strlen(text);
    std::size_t n = size < length ? size : length;
    if (std::memcmp(data, text, n) != 0)
        return -1;
    return size >= length ? 1 : 0;
}

// A result of 0 means no width is listed, as for types 4 and 53; dotLine() then takes the command
// byte alone unless eprom.cells gives a width.
int modelCells(std::uint8_t type)
{
    switch (type) {
    case 5: case 116: return 40;
    case 50: return 16;
    case 54: return 64;
    case 56: return 88;
    case 114: return 20;
    case 120: return 80;
    default: return 0;
    }
}

// Where the HEX record that starts data ends, when its byte count can be read.
std::size_t hexRecordLength(const std::uint8_t* data, std::size_t size, bool& readable)
{
    // Fewer than three characters leave this false as well, so record() tests the size again to
    // tell a short record from a garbled one.
    readable = false;
    if (size < 3)
        return 0;
    int high = KvCom::hexDigitValue(data[1]);
    int low = KvCom::hexDigitValue(data[2]);
    if (high < 0 || low < 0)
        return 0;
    readable = true;
    // One ":" and two digits for each byte: the payload plus five for count, address (2), type and
    // checksum. A count of 0x10 gives 1 + 2 * 21 = 43 characters, a count of 0 gives 11.
    return 1 + 2 * (static_cast<std::size_t>(high * 16 + low) + 5);
}

}  // namespace

bool storeHexRecord(const std::uint8_t* text, std::size_t size, HexUpload& upload, FlashImage& image)
{
    // The shortest record is ":" and five bytes in hex, 11 characters. After the ":" the digits
    // must pair up, hence the test for an even rest.
    if (size < 11 || text[0] != ':' || (size - 1) % 2 != 0)
        return false;
    Bytes bytes;
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        int high = KvCom::hexDigitValue(text[i]);
        int low = KvCom::hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    const std::size_t count = bytes[0];
    // The count byte must agree with what was sent; this also keeps the payload reads below inside
    // bytes.
    if (bytes.size() != count + 5)
        return false;
    // The checksum byte is chosen so that all bytes add up to 0 modulo 256. For ":00000001FF" the
    // sum is 0x01 + 0xFF = 0x100, which wraps to 0.
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    if (sum != 0)
        return false;
    const std::uint32_t address = (std::uint32_t{bytes[1]} << 8) | bytes[2];
    const std::uint8_t* payload = bytes.data() + 4;
    switch (bytes[3]) {
    case 0x00: {
        if (count == 0)
            return true;
        // Computed in 64 bits so that the sum cannot wrap. With upperAddress 0xFF, address 0xFFF8
        // and 8 bytes, end is exactly 0x1000000 and still allowed, because end is exclusive.
        const std::uint64_t start = (std::uint64_t{upload.upperAddress} << 16) + address;
        const std::uint64_t end = start + count;
        if (end > kFlashAddressLimit)
            return false;
        // Flash is written once: a record over bytes already written fails.
        auto after = upload.written.upper_bound(static_cast<std::uint32_t>(start));
        // The ranges in written never overlap, so looking at the two neighbours is enough. This
        // one is the next range above start and must not begin before end.
        if (after != upload.written.end() && after->first < end)
            return false;
        // The range at or below start must have ended by then. With 0x100 to 0x110 written, a
        // record at 0x108 is refused and one at 0x110 is taken.
        if (after != upload.written.begin() && std::prev(after)->second > start)
            return false;
        // Reached only after all the checks, so a refused record leaves both the ranges and the
        // image as they were.
        upload.written[static_cast<std::uint32_t>(start)] = static_cast<std::uint32_t>(end);
        for (std::size_t i = 0; i < count; ++i)
            image[static_cast<std::uint32_t>(start + i)] = payload[i];
        return true;
    }
    case 0x01:
        // An end record counts only once data has been written in this upload, so an upload of
        // nothing but an end record is refused.
        return count == 0 && !upload.written.empty();
    case 0x04: {
        if (count != 2)
            return false;
        const std::uint32_t upper = (std::uint32_t{payload[0]} << 8) | payload[1];
        // The upper half is checked here already: 0x00FF passes, 0x0100 would start at the 16 MiB
        // limit and is refused, leaving the earlier upperAddress in force.
        if ((std::uint64_t{upper} << 16) >= kFlashAddressLimit)
            return false;
        upload.upperAddress = upper;
        return true;
    }
    default:
        return false;
    }
}

bool isEpromType(std::uint8_t type)
{
    switch (type) {
    case 4: case 5: case 50: case 53: case 54: case 56: case 114: case 116: case 120:
        return true;
    default:
        return false;
    }
}

// EpromBootLoaderHandler

std::vector<SimOption> EpromBootLoaderHandler::options() const
{
    return {
        {"eprom.banks", SimOptionKind::Number, "flash banks of the boot loader: 1, 2, 4 or 8 (8)"},
        {"eprom.cells", SimOptionKind::Number, "cells of the dot-pattern line (the model's)"},
        {"eprom.erase.ms", SimOptionKind::Number, "ms from the erase command to its \"L\" (1200; -1 never)"},
        {"eprom.reject.record", SimOptionKind::Number, "record of each bank, from 0, answered wrongly"},
        {"eprom.reject.times", SimOptionKind::Number, "how often that record is answered wrongly (0)"},
        {"eprom.bootloader", SimOptionKind::Number, "1: the display starts in its boot loader (0)"},
        {"eprom.plugback", SimOptionKind::Number, "1: a line cut by disconnect:N is back for the next program (0)"},
        {"eprom.lines.ms", SimOptionKind::Number, "ms until an address line command is answered (0)"},
    };
}

void EpromBootLoaderHandler::sessionEnded(SimDisplay& display)
{
    // A half-finished handshake does not carry over to the next program. The mode, the bank
    // contents and the address line levels do, as they belong to the display.
    step = Step::Idle;
    sawStart = false;
    // The technician plugs the cable in again; the display stays in the mode
    // the cut left it in.
    if (display.state().number("eprom.plugback", 0) == 1 && display.disconnected())
        display.clearFaults();
}

const FlashImage& EpromBootLoaderHandler::flash(int bank) const
{
    // A bank nothing was written to has no entry in banksHeld. The shared empty image lets a
    // reference be returned without creating one.
    static const FlashImage empty;
    auto found = banksHeld.find(bank);
    return found == banksHeld.end() ? empty : found->second;
}

void EpromBootLoaderHandler::enterBootLoader(SimDisplay& display, bool on)
{
    // Entering twice must not run the code below again: it would save the already switched-off
    // version answer as the one to restore on leaving.
    if (on == bootLoader)
        return;
    // The boot loader does not answer the protocol version request.
    if (on) {
        versionAnswered = display.answersVersion();
        display.setAnswersVersion(false);
    } else {
        display.setAnswersVersion(versionAnswered);
    }
    bootLoader = on;
}

int EpromBootLoaderHandler::banks(SimDisplay& display) const
{
    long n = display.state().number("eprom.banks", 8);
    // Values other than 1, 2 and 4, including negative ones, count as 8 banks.
    return n == 1 || n == 2 || n == 4 ? static_cast<int>(n) : 8;
}

SimMatch EpromBootLoaderHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    // midExchange() stays true until startChecked is set, so it is set here too; otherwise this
    // handler would keep claiming the first look at the bytes of a display that is not its own.
    if (!isEpromType(display.deviceType())) {
        startChecked = true;
        return SimMatch::none();
    }
    if (!startChecked) {
        // A display that was left in its boot loader before the simulation began.
        startChecked = true;
        if (display.state().number("eprom.bootloader", 0) == 1) {
            enterBootLoader(display, true);
            modeSwitches.push_back("eprom");
        }
    }
    return bootLoader ? bootLoader_(display, data, size) : firmware(display, data, size);
}

SimMatch EpromBootLoaderHandler::dotLine(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    long cells = display.state().number("eprom.cells", modelCells(display.deviceType()));
    // One command byte and one byte for each cell, so 40 cells make 41 bytes. A negative setting
    // counts as no cells, which avoids a huge length after the conversion to an unsigned type.
    std::size_t length = 1 + static_cast<std::size_t>(cells < 0 ? 0 : cells);
    if (size < length)
        return SimMatch::incomplete();
    lastDots.assign(data + 1, data + length);
    ++dotLineCount;
    return SimMatch::consumed(length);
}

SimMatch EpromBootLoaderHandler::firmware(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    if (data[0] == kStartCommand) {
        sawStart = true;
        // Displays that tell their serial number in INFO mode answer the
        // start byte there; the switch command that follows is ours.
        if (serialNumberWay(display.deviceType()) == SerialNumberWay::InfoMode)
            return SimMatch::none();
        // sawStart is already set at this point, also on the path above that leaves the answer to
        // another handler, so the switch command is recognised either way.
        display.answer({kReady});
        return SimMatch::consumed(1);
    }
    if (sawStart) {
        int m = matchText(data, size, kEpromCommand);
        if (m == 0)
            return SimMatch::incomplete();
        // The start byte is good for one command. If the text is something else, the flag is
        // dropped and the bytes are looked at as ordinary firmware input below.
        sawStart = false;
        if (m == 1) {
            display.answer(textBytes(kEpromAnswer));
            enterBootLoader(display, true);
            step = Step::Idle;
            modeSwitches.push_back("eprom");
            return SimMatch::consumed(std::strlen(kEpromCommand));
        }
    }
    // The firmware takes a dot-pattern line right after a reset only; at
    // other times 0x01 belongs to other commands.
    if (data[0] == kDots) {
        Bytes sent = display.trace().toDisplay();
        // The index picks the byte just before the current ones, counting on the trace to end with
        // these size bytes. The size test keeps the index from running below 0.
        if (sent.size() > size && sent[sent.size() - size - 1] == 0xFF)
            return dotLine(display, data, size);
    }
    return SimMatch::none();
}

// Takes one record out of the stream and answers it. A forced or real refusal leaves recordInBank
// alone, so the repeated record is counted under the same number.
SimMatch EpromBootLoaderHandler::record(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    bool readable = false;
    std::size_t length = hexRecordLength(data, size, readable);
    if (readable && size < length)
        return SimMatch::incomplete();
    if (!readable) {
        // Not a record that can be measured: everything up to the next ":" goes.
        if (size < 3)
            return SimMatch::incomplete();
        // Starts at 1 to step over the ":" that opened this record, so at least one byte is
        // consumed and the next ":" begins a new try.
        length = 1;
        while (length < size && data[length] != ':')
            ++length;
    }
    long rejectAt = display.state().number("eprom.reject.record", -1);
    if (recordInBank == rejectAt) {
        // -1 means the number of refusals has not been read for this record yet. It is read once
        // and counted down, so with eprom.reject.times 2 the record is refused twice and then
        // handled normally.
        if (rejectionsLeft < 0)
            rejectionsLeft = display.state().number("eprom.reject.times", 0);
        if (rejectionsLeft > 0) {
            --rejectionsLeft;
            display.answer({kRecordRefused});
            return SimMatch::consumed(length);
        }
    }
    // The lookup creates the bank if it has no entry yet, so even a refused record can leave an
    // empty image behind.
    FlashImage& image = banksHeld[selectedBank];
    if (!readable || !storeHexRecord(data, length, upload, image)) {
        display.answer({kRecordRefused});
        return SimMatch::consumed(length);
    }
    // Written over, the firmware is whole again with the end record.
    firmwareWhole = length == 11 && data[7] == '0' && data[8] == '1';
    // Both confirmations occur: 0xFF for data, "O" for the other records.
    display.answer({static_cast<std::uint8_t>(length > 11 && data[7] == '0' && data[8] == '0' ? 0xFF : kReady)});
    // Only a taken record moves the count on, and the next record loads its own number of
    // refusals.
    ++recordInBank;
    rejectionsLeft = -1;
    return SimMatch::consumed(length);
}

// The steps are tried in the order upload, started, info. A byte that does not fit the current
// step resets it to Idle and falls through to the switch at the end, so a new start byte is
// understood at any point.
SimMatch EpromBootLoaderHandler::bootLoader_(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    if (step == Step::Upload) {
        if (data[0] == ':')
            return record(display, data, size);
        // There is no closing command: the first byte that is not ":" ends the upload and is then
        // handled as a command itself.
        step = Step::Idle;
    }
    if (step == Step::Started) {
        int info = matchText(data, size, kInfoCommand);
        int flashSwitch = matchText(data, size, kFlashCommand);
        // A display left in its boot loader by an upload that broke off
        // takes the next upload's switch as one more.
        int epromSwitch = matchText(data, size, kEpromCommand);
        // The three commands begin with different letters, so at most one of them can be pending
        // and waiting for it cannot hide another.
        if (info == 0 || flashSwitch == 0 || epromSwitch == 0)
            return SimMatch::incomplete();
        step = Step::Idle;
        if (epromSwitch == 1) {
            display.answer(textBytes(kEpromAnswer));
            modeSwitches.push_back("eprom");
            return SimMatch::consumed(std::strlen(kEpromCommand));
        }
        if (info == 1) {
            display.answer(textBytes(kInfoAnswer));
            step = Step::Info;
            return SimMatch::consumed(std::strlen(kInfoCommand));
        }
        if (flashSwitch == 1) {
            if (!firmwareWhole) {
                // Nothing to start: the boot loader stays.
                Bytes refused = textBytes(kFlashAnswer);
                // Gives "FLASHUmschaltungE", the same length as the good answer.
                refused.back() = kRecordRefused;
                display.answer(refused);
                return SimMatch::consumed(std::strlen(kFlashCommand));
            }
            display.answer(textBytes(kFlashAnswer));
            // Restores the version answer that was saved on entry, besides leaving the mode.
            enterBootLoader(display, false);
            modeSwitches.push_back("flash");
            return SimMatch::consumed(std::strlen(kFlashCommand));
        }
    }
    if (step == Step::Info) {
        // INFO mode lasts for one command. Setting three address lines therefore takes the start
        // byte and "INFO " three times.
        step = Step::Idle;
        static const struct {
            std::uint8_t command;
            int line;
            int level;
            std::uint8_t echo;
        } kLines[] = {{'O', 0, 1, 'o'}, {'U', 0, 0, 'u'}, {'2', 1, 1, '2'},
                      {'3', 1, 0, '3'}, {'5', 2, 1, '5'}, {'6', 2, 0, '6'}};
        for (const auto& l : kLines) {
            if (data[0] != l.command)
                continue;
            // A boot loader answers only for the address lines its banks use.
            if ((1 << (l.line + 1)) <= banks(display)) {
                lines[l.line] = l.level;
                selectedBank = lines[2] * 4 + lines[1] * 2 + lines[0];
                display.answer({l.echo}, static_cast<std::uint32_t>(std::max<long long>(0, display.state().number("eprom.lines.ms", 0))));
            }
            return SimMatch::consumed(1);
        }
        if (data[0] == kDeleteFlash) {
            ++erased;
            firmwareWhole = false;
            // The erase covers all banks, not just the selected one, and leaves nothing to start
            // until an upload reaches its end record.
            banksHeld.clear();
            long ms = display.state().number("eprom.erase.ms", 1200);
            // A negative time suppresses the answer only; the banks are already erased by then.
            if (ms >= 0)
                display.answer({'L'}, static_cast<std::uint32_t>(ms));
            return SimMatch::consumed(1);
        }
    }
    switch (data[0]) {
    case kStartCommand:
        display.answer({kReady});
        step = Step::Started;
        return SimMatch::consumed(1);
    case kBeginUpload:
        display.answer({kReady});
        step = Step::Upload;
        recordInBank = 0;
        rejectionsLeft = -1;
        // Forgets the written ranges and the upper address, so each bank may use the same
        // addresses again. Bytes already held in the bank stay until they are overwritten or
        // erased.
        upload = HexUpload();
        return SimMatch::consumed(1);
    case kDots:
        return dotLine(display, data, size);
    case 0xFF:
        // The reset is answered with 0xFE and the type, as in the firmware.
        return SimMatch::none();
    default:
        // The boot loader knows nothing of the firmware's protocols.
        return SimMatch::consumed(1);
    }
}

// IapHandler

std::vector<SimOption> IapHandler::options() const
{
    return {
        {"iap.return.ms", SimOptionKind::Number, "ms until a restarted display is back on the bus (1500; -1 never)"},
        {"iap.return.path", SimOptionKind::Text, "the HID path a restarted display comes back under"},
        {"iap.reject.record", SimOptionKind::Number, "firmware record, from 0, that is refused (-1)"},
        {"iap.secondary.progress", SimOptionKind::Hex, "percentages reported while a secondary processor installs"},
        {"iap.secondary.code", SimOptionKind::Number, "end code of a secondary installation (0)"},
        {"iap.secondary.silent", SimOptionKind::Number, "1: a secondary installation sends no frames"},
        {"iap.bootloader", SimOptionKind::Number, "1: the display starts in its boot loader, IAP mode (0)"},
    };
}

// Sorts the input by frame: bytes outside a frame, frames with other commands, damaged frames,
// then the commands of its own. In the boot loader it takes nearly everything, in the firmware it
// leaves foreign input to others.
SimMatch IapHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t type = display.deviceType();
    if (type != 84)
        return SimMatch::none();
    SimState& state = display.state();
    if (!startChecked) {
        // A display that an upload left in its boot loader before the simulation began.
        startChecked = true;
        if (state.number("iap.bootloader", 0) == 1) {
            bootLoader = true;
            // A display that starts in the boot loader is already unlocked, as if the unlock
            // command had come before.
            flashLocked = false;
        }
    }
    // The two answers differ only in the fifth byte. The count 0x02 covers the two bytes after it,
    // so the whole frame is 2 + 4 = 6 bytes.
    const Bytes ack = {kFrameStart, type, 0x02, 0x07, 0x7E, kFrameEnd};
    const Bytes refusal = {kFrameStart, type, 0x02, 0x07, 0x00, kFrameEnd};
    if (data[0] != kFrameStart) {
        // The boot loader knows nothing of the firmware's protocols; it
        // answers the identification as the firmware does.
        if (bootLoader && data[0] != 0xFF)
            return SimMatch::consumed(1);
        return SimMatch::none();
    }
    if (size < 4)
        return SimMatch::incomplete();
    const std::uint8_t command = data[3];
    const bool ours = command == 0x99 || (command >= 0x4A && command <= 0x4F) || command == 0x5A;
    if (data[1] != type || !ours) {
        if (!bootLoader)
            return SimMatch::none();
        // Any other frame is refused.
        const std::size_t other = data[2] + 4u;
        if (size < other)
            return SimMatch::incomplete();
        display.answer(refusal);
        return SimMatch::consumed(other);
    }
    const std::size_t frame = data[2] + 4u;
    if (size < frame)
        return SimMatch::incomplete();
    // A count of 0 leaves no room for a command, and payloadSize below would wrap. Such a frame,
    // or one without its end byte, is dropped unanswered and not listed in received.
    if (data[2] == 0 || data[frame - 1] != kFrameEnd)
        return SimMatch::consumed(frame);
    received.push_back(command);

    const std::uint8_t* payload = data + 4;
    const std::size_t payloadSize = data[2] - 1u;
    switch (command) {
    case 0x99: {
        const bool toBootLoader = payloadSize >= 1 && payload[0] == 1;
        // The answer goes out before onRestart runs, because the callback may take the display off
        // the bus.
        display.answer(ack);
        ++restartCount;
        bootLoader = toBootLoader;
        uploading = false;
        // The callback is optional, and calling an empty std::function would throw.
        if (onRestart)
            onRestart(toBootLoader);
        break;
    }
    case 0x4A:
        if (!bootLoader || payloadSize < 1)
            break;
        // 1 locks, any other value unlocks. Outside the boot loader, or without a payload, the
        // command gets no answer.
        flashLocked = payload[0] == 1;
        display.answer(ack);
        break;
    case 0x4B:
        if (bootLoader && !flashLocked) {
            image.clear();
            display.answer(ack);
        } else {
            display.answer(refusal);
        }
        break;
    case 0x4C:
        // Starting an upload does not erase: the image keeps its bytes, while the written ranges
        // and the record count begin anew.
        if (bootLoader && !flashLocked) {
            uploading = true;
            complete = false;
            recordIndex = 0;
            upload = HexUpload();
            display.answer(ack);
        } else {
            display.answer(refusal);
        }
        break;
    case 0x4D: {
        // The forced refusal is tested first, so that record never reaches the image. recordIndex
        // does not move on a refusal, so the chosen record is refused each time it is repeated.
        bool taken = uploading && recordIndex != state.number("iap.reject.record", -1) &&
                     storeHexRecord(payload, payloadSize, upload, image);
        if (taken)
            ++recordIndex;
        display.answer(taken ? ack : refusal);
        break;
    }
    case 0x4E:
        display.answer(uploading ? ack : refusal);
        // Must be read before uploading is cleared in the next line; an end without an upload
        // leaves complete false.
        complete = uploading;
        uploading = false;
        break;
    case 0x4F:
        // An abort is acknowledged in any mode. Records already taken stay in the image.
        uploading = false;
        ++abortCount;
        display.answer(ack);
        break;
    case 0x5A: {
        // Secondary processors are served by the running firmware, not by the boot loader. The
        // first payload byte is the target and the rest, possibly nothing, is the name.
        if (bootLoader || payloadSize < 1) {
            display.answer(refusal);
            break;
        }
        lastTarget = payload[0];
        lastName.assign(payload + 1, payload + payloadSize);
        display.answer(ack);
        if (state.number("iap.secondary.silent", 0) == 1)
            break;
        // Without a setting, three progress frames (25, 50, 75) come before the end frame; an
        // empty setting sends the end frame alone.
        Bytes steps = state.has("iap.secondary.progress") ? state.bytes("iap.secondary.progress") : Bytes{25, 50, 75};
        // The installation takes its time: the frames come after the computer
        // has cleared its input behind the acknowledgement.
        for (std::uint8_t percent : steps)
            display.answer({kFrameStart, type, 0x03, '[', 0x00, percent, kFrameEnd}, kSecondaryStepMs);
        auto code = static_cast<std::uint8_t>(state.number("iap.secondary.code", 0));
        display.answer({kFrameStart, type, 0x03, '\\', 0x00, code, kFrameEnd}, kSecondaryStepMs);
        break;
    }
    default:
        break;
    }
    return SimMatch::consumed(frame);
}

}  // namespace KvSim
