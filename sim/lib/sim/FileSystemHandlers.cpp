/*
 * Plays the display's side of file exchanges for two display families, as state machines fed
 * through handle(). Each handler keeps a step that says which bytes it expects next; a call takes
 * one command or frame, answers through the display and moves the step on. Too few bytes gives
 * incomplete and leaves the step alone, so the same bytes can be offered again with more behind
 * them. In the slot handler, Idle commands branch into receiving, sending, listing or name frames,
 * and uploads reach the stored map only at the end byte. The Quenby handler collects a document in
 * pending and stores it the same way.
 */
#include "sim/FileSystemHandlers.h"

#include <algorithm>

#include "sim/SimDisplay.h"
#include "sim/SlotImage.h"

namespace KvSim {

// The extern declarations in the header give these constants external linkage; a const pointer
// defined without one would be private to this file.
const char* const kFsFreeKey = "fs.free";
const char* const kFsTotalKey = "fs.total";
const char* const kFsBlockKey = "fs.block";
const char* const kFsCancelSendKey = "fs.cancelsend";
const char* const kFsBaudKey = "fs.baud";
const char* const kFsListSizeKey = "fs.listsize";
const char* const kQuenbyMaxFilesKey = "quenby.maxfiles";

namespace {

constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kSync = 0x16;
constexpr std::uint8_t kDataBlock = 0x03;
constexpr std::uint8_t kEndOfFile = 0x04;
constexpr std::uint8_t kCancel = 0x43;
constexpr std::uint8_t kFrameStart = 0x79;

// Error codes the simulated display answers with.
constexpr std::uint8_t kPageFrameError = 18;
// Also the answer when a folder to be created already exists.
constexpr std::uint8_t kFileExists = 19;
constexpr std::uint8_t kFileNotFound = 24;
constexpr std::uint8_t kInvalidFolder = 29;

constexpr std::uint64_t kDefaultDisk = 256ull * 1024 * 1024;

bool isBrailleSystemType(std::uint8_t type) { return type == 5 || type == 114 || type == 116 || type == 120; }

bool hasFiles(const SimDisplay& d) { return isBrailleSystemType(d.deviceType()) || d.deviceType() == 84; }

// Type 84 above version 256: folders, dates, large blocks, 64-bit sizes.
bool isNewest(const SimDisplay& d) { return d.deviceType() == 84 && d.protocolVersion() > 256; }

// Writes the low width bytes, highest first: 300 in width 4 gives 00 00 01 2C. Higher bytes are
// dropped, so a caller that needs a ceiling must clamp first.
void putBigEndian(Bytes& out, std::uint64_t value, std::size_t width)
{
    // The test decrements before the body runs, so i goes from width - 1 down to 0 without the
    // unsigned counter wrapping inside the loop.
    for (std::size_t i = width; i-- > 0;)
        out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

// "/docs/a.txt" gives "/docs"; "/a.txt" and a bare "a.txt" both give "/". A trailing slash would
// count as a separator, so the folder commands strip it before they call this.
std::string parentOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string leafOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// SlotFileSystemHandler

std::vector<SimOption> SlotFileSystemHandler::options() const
{
    // fs.baud is not listed: this handler writes it and does not read it.
    return {
        {kFsFreeKey, SimOptionKind::Number, "free bytes on the display's disk"},
        {kFsTotalKey, SimOptionKind::Number, "first disk space value"},
        {kFsBlockKey, SimOptionKind::Number, "data bytes per block the display sends (80, newest 512)"},
        {kFsCancelSendKey, SimOptionKind::Number, "the display cancels a file it sends after this many blocks"},
        {kFsListSizeKey, SimOptionKind::Number, "the size the file list gives for every file (its own)"},
    };
}

// Back to Idle, so that the next session's first byte is read as a command, and a half-received
// file is dropped. Stored files, folders and the current folder outlive the session.
void SlotFileSystemHandler::sessionEnded(SimDisplay&)
{
    step = Step::Idle;
    armed = false;
    incoming = SimFile();
}

// The name is the map key as given, without resolve(). On the newest firmware it must therefore be
// a full path, or name lookups and folder listings will not match it. An existing file of that
// name is replaced.
void SlotFileSystemHandler::putFile(const std::string& name, Bytes data, Bytes dateTime)
{
    SimFile file;
    file.data = std::move(data);
    file.dateTime = std::move(dateTime);
    stored[name] = std::move(file);
}

// Adding a folder twice has no effect. Unlike the 0x26 command, this does not ask for the parent
// to exist.
void SlotFileSystemHandler::putFolder(const std::string& name)
{
    if (!hasFolder(name))
        folders.push_back(name);
}

// The root exists without being in the folders list, so a new handler can already take files and
// subfolders there.
bool SlotFileSystemHandler::hasFolder(const std::string& name) const
{
    return name == "/" || std::find(folders.begin(), folders.end(), name) != folders.end();
}

// Counts file contents only; names, folders and a file still being received take no space.
std::uint64_t SlotFileSystemHandler::usedBytes() const
{
    std::uint64_t used = 0;
    for (const auto& f : stored)
        used += f.second.data.size();
    return used;
}

// Turns a name from the wire into a map key. Older firmware has no folders, so the name stays
// bare. On the newest, "a.txt" becomes "/docs/a.txt" in folder "/docs"; the root is handled apart
// because joining it the same way would give "//a.txt".
std::string SlotFileSystemHandler::resolve(const SimDisplay& display, const std::string& name) const
{
    if (!isNewest(display) || (!name.empty() && name[0] == '/'))
        return name;
    return current == "/" ? "/" + name : current + "/" + name;
}

Bytes SlotFileSystemHandler::listBody(const SimDisplay& display) const
{
    const bool newest = isNewest(display);
    Bytes body;
    // A display that lies about its files' sizes.
    const long long listedSize = display.state().number(kFsListSizeKey, -1);
    // One entry is 0x1C, name length, name, type (0 file, 2 folder), seven date bytes and the
    // size. For "a.txt" that is 1+1+5+1+7+4 = 19 bytes, or 23 with the eight-byte size.
    auto entry = [&](const std::string& name, std::uint8_t type, const Bytes& date, std::uint64_t size) {
        if (listedSize >= 0 && type != 2)
            size = static_cast<std::uint64_t>(listedSize);
        // The length travels in one byte, so a longer name is cut to 255 to keep length and name
        // in agreement.
        std::string listed = name.substr(0, 255);
        body.push_back(0x1C);
        body.push_back(static_cast<std::uint8_t>(listed.size()));
        body.insert(body.end(), listed.begin(), listed.end());
        body.push_back(type);
        Bytes field = date;
        // A missing date becomes seven zero bytes; the field must keep its width for the size to
        // be found behind it.
        field.resize(7, 0);
        body.insert(body.end(), field.begin(), field.end());
        putBigEndian(body, size, newest ? 8 : 4);
    };
    if (!newest) {
        for (const auto& f : stored)
            entry(f.first, 0, f.second.dateTime, f.second.data.size());
        return body;
    }
    // Only direct children of the current folder are listed, by leaf name: folders first in the
    // order they were added, then files in key order.
    for (const auto& folder : folders)
        if (parentOf(folder) == current)
            entry(leafOf(folder), 2, {}, 0);
    for (const auto& f : stored)
        if (parentOf(f.first) == current)
            entry(leafOf(f.first), 0, f.second.dateTime, f.second.data.size());
    return body;
}

// Needs at least one byte, since several steps read data[0] without looking at size.
SimMatch SlotFileSystemHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    if (!hasFiles(display))
        return SimMatch::none();
    const bool newest = isNewest(display);
    switch (step) {
    case Step::Idle:
        return idle(display, data, size);
    case Step::DiskConfirm:
    case Step::SendAwaitBlockAck:
    case Step::SendAwaitSyncAck:
    case Step::SendAwaitCancelAck:
    case Step::ListAwaitBlockAck:
    case Step::ListAwaitSyncAck: {
        if (size < 2)
            return SimMatch::incomplete();
        // The step is cleared before the reply is judged. Each path that goes on sets its own next
        // step, and the ones that stop simply leave it at Idle.
        const Step was = step;
        step = Step::Idle;
        if (data[0] == kNak) {
            // The computer refuses the next block: it has cancelled.
            return SimMatch::consumed(2);
        }
        // Neither ACK nor NAK: the computer has dropped the exchange and started something else,
        // so the bytes are read as a new command. The second byte of a reply is not checked.
        if (data[0] != kAck)
            return idle(display, data, size);
        if (was == Step::DiskConfirm || was == Step::SendAwaitCancelAck) {
            return SimMatch::consumed(2);
        }
        if (was == Step::SendAwaitBlockAck || was == Step::ListAwaitBlockAck) {
            // After the ACK to the 0x03 offer comes the block: a two-byte length, low byte first,
            // the data, then the sync byte. A 200-byte file at 80 per block goes out as 80, 80 and
            // 40. A setting of zero or less gives empty blocks and leaves outgoingAt where it is.
            const long limit = display.state().number(kFsBlockKey, newest ? 512 : 80);
            const std::size_t perBlock = limit > 0 ? static_cast<std::size_t>(limit) : 0;
            const std::size_t count = std::min(perBlock, outgoing.size() - outgoingAt);
            Bytes block = {static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>((count >> 8) & 0xFF)};
            block.insert(block.end(), outgoing.begin() + static_cast<std::ptrdiff_t>(outgoingAt),
                         outgoing.begin() + static_cast<std::ptrdiff_t>(outgoingAt + count));
            block.push_back(kSync);
            // outgoingAt never passes outgoing.size(), because count is capped by what remains;
            // the subtraction above relies on this.
            outgoingAt += count;
            ++blocksSent;
            display.answer(block);
            step = was == Step::SendAwaitBlockAck ? Step::SendAwaitSyncAck : Step::ListAwaitSyncAck;
            return SimMatch::consumed(2);
        }
        // The computer has acknowledged a whole block, so the next one is offered, or the end or
        // cancel byte is sent.
        nextOutgoingBlock(display);
        return SimMatch::consumed(2);
    }
    case Step::ImageHeader: {
        ImageHeader header;
        bool accepted = false;
        const SimMatch match = receiveImageHeader(display, data, size,
                                                  newest ? ImageDate::Required : ImageDate::None, header, accepted);
        if (match.kind == SimMatch::Incomplete)
            return match;
        // A refused header ends the upload here; only an accepted one moves on to the packets.
        step = Step::Idle;
        if (accepted) {
            incomingName.assign(header.name.begin(), header.name.end());
            incoming = SimFile();
            incoming.dateTime = std::move(header.dateTime);
            incoming.attribute = header.attribute;
            step = Step::ImagePackets;
        }
        return match;
    }
    case Step::ImagePackets:
        step = Step::Idle;
        // Between packets one byte decides: 0x03 announces another packet, 0x04 stores the file,
        // 0x43 discards it. Anything else abandons the upload and is read as a new command.
        if (data[0] == kDataBlock) {
            display.answer({kAck, kDataBlock});
            step = Step::ImageFrame;
            return SimMatch::consumed(1);
        }
        if (data[0] == kEndOfFile) {
            // Only now does the file become visible, replacing one of the same name. Until this
            // point a broken upload leaves the stored files untouched.
            stored[resolve(display, incomingName)] = std::move(incoming);
            incoming = SimFile();
            display.answer({kAck, kEndOfFile});
            return SimMatch::consumed(1);
        }
        if (data[0] == kCancel) {
            incoming = SimFile();
            display.answer({kAck, kCancel});
            return SimMatch::consumed(1);
        }
        return idle(display, data, size);
    case Step::ImageFrame: {
        bool accepted = false;
        const SimMatch match = receiveImagePacket(display, data, size, newest ? 512u : 78u, incoming.data, accepted);
        if (match.kind == SimMatch::Incomplete)
            return match;
        // A rejected packet ends the whole upload, with nothing stored.
        step = accepted ? Step::ImagePackets : Step::Idle;
        return match;
    }
    case Step::NameFrame:
    case Step::SendName:
        return nameFrame(display, data, size);
    }
    return SimMatch::none();
}

SimMatch SlotFileSystemHandler::idle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    const bool newest = isNewest(display);
    // The permission to start an upload lasts for one command: each command read here clears it,
    // and only the disk space question sets it again. So 0x25 then 0x03 is accepted, but 0x25,
    // 0x20, 0x03 is not.
    const bool wasArmed = armed;
    armed = false;
    SimState& state = display.state();
    switch (data[0]) {
    case 0x25: {
        const std::uint64_t total = static_cast<std::uint64_t>(state.number(kFsTotalKey, static_cast<long long>(kDefaultDisk)));
        const std::uint64_t used = usedBytes();
        // A configured free value wins. Otherwise stored bytes are taken from 256 MiB, stopping at
        // zero so that the unsigned subtraction cannot wrap.
        std::uint64_t freeSpace = state.has(kFsFreeKey)
                                      ? static_cast<std::uint64_t>(state.number(kFsFreeKey, 0))
                                      : (kDefaultDisk > used ? kDefaultDisk - used : 0);
        const std::size_t width = newest ? 8 : 4;
        Bytes answer = {kAck, 0x25};
        // Older firmware has four-byte fields, so larger values are held at 0xFFFFFFFF rather than
        // losing their high bytes. The default total, 268435456, is sent as 10 00 00 00.
        putBigEndian(answer, newest ? total : std::min<std::uint64_t>(total, 0xFFFFFFFFu), width);
        putBigEndian(answer, newest ? freeSpace : std::min<std::uint64_t>(freeSpace, 0xFFFFFFFFu), width);
        answer.push_back(kSync);
        display.answer(answer);
        // A file follows its disk space question; a braille table comes without.
        armed = true;
        step = Step::DiskConfirm;
        return SimMatch::consumed(1);
    }
    case kDataBlock:
        if (!wasArmed)
            return SimMatch::none();
        display.answer({kAck, kDataBlock});
        step = Step::ImageHeader;
        return SimMatch::consumed(1);
    case 0x20:
        // The list is a snapshot, sent with the same block exchange as a file; the listing flag
        // keeps the two apart.
        outgoing = listBody(display);
        outgoingAt = 0;
        blocksSent = 0;
        listing = true;
        display.answer({kAck, 0x20});
        nextOutgoingBlock(display);
        return SimMatch::consumed(1);
    case 0x21:
    case 0x22:
    case 0x23:
        command = data[0];
        // A rename takes two 0x22 commands, the old name first and then the new one. A remembered
        // old name means this is the second; 0x21 and 0x23 forget it, so the file cannot be
        // deleted between the two halves.
        if (command == 0x22)
            renameSecond = !renameFrom.empty();
        else
            renameFrom.clear();
        display.answer({kAck, command});
        step = command == 0x21 ? Step::SendName : Step::NameFrame;
        return SimMatch::consumed(1);
    case 0x26:
    case 0x27:
        if (!newest)
            return SimMatch::none();
        command = data[0];
        renameFrom.clear();
        display.answer({kAck, command});
        step = Step::NameFrame;
        return SimMatch::consumed(1);
    case kFrameStart: {
        // The line speed request of the displays that transfer at 115200 baud.
        const std::uint8_t type = display.deviceType();
        const bool fast = newest || (type == 84 && display.protocolVersion() >= 1) ||
                          (isBrailleSystemType(type) && display.protocolVersion() == 2);
        if (!fast)
            return SimMatch::none();
        // Four bytes tell whether this is the speed request for this display type; the last two,
        // speed code and sync byte, are waited for only after that.
        if (size < 4)
            return SimMatch::incomplete();
        if (data[1] != type || data[2] != 0x02 || data[3] != 0x0D)
            return SimMatch::none();
        if (size < 6)
            return SimMatch::incomplete();
        if (data[5] != kSync)
            return SimMatch::consumed(6);
        long rate = 0;
        switch (data[4]) {
        case 0x19: rate = 19200; break;
        case 0x57: rate = 57600; break;
        case 0x11: rate = 115200; break;
        // An unknown speed code is swallowed without an answer and the recorded rate stays as it
        // was, as with a wrong closing byte.
        default: return SimMatch::consumed(6);
        }
        display.answer({kFrameStart, type, 0x02, 0x07, 0x7E, kSync});
        state.setNumber(kFsBaudKey, rate);
        return SimMatch::consumed(6);
    }
    default:
        return SimMatch::none();
    }
}

// Takes the name that follows a command and carries the command out. The frame must repeat the
// command byte, which ties the name to what was asked.
SimMatch SlotFileSystemHandler::nameFrame(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return SimMatch::incomplete();
    // The length, low byte first, covers the name and the command byte but not itself or the sync
    // byte, hence the 3. Deleting "a.txt" is 06 00, five name bytes, 23, 16: length 6, frame 9.
    const std::size_t length = data[0] | (data[1] << 8);
    const std::size_t frame = length + 3;
    if (size < frame)
        return SimMatch::incomplete();
    step = Step::Idle;
    // Length 0 has no room for the command byte, and is tested first because length - 1 below
    // would wrap. A bad frame also breaks off a rename in progress.
    if (length < 1 || data[frame - 2] != command || data[frame - 1] != kSync) {
        renameFrom.clear();
        display.answer({kNak, kPageFrameError});
        return SimMatch::consumed(frame);
    }
    const std::string raw(data + 2, data + 2 + (length - 1));
    const std::string name = resolve(display, raw);
    switch (command) {
    case 0x21: {
        auto found = stored.find(name);
        if (found == stored.end()) {
            display.answer({kNak, kFileNotFound});
            break;
        }
        // A copy, so the transfer does not depend on the stored entry. An empty file goes straight
        // to the end byte.
        outgoing = found->second.data;
        outgoingAt = 0;
        blocksSent = 0;
        listing = false;
        display.answer({kAck, kSync});
        nextOutgoingBlock(display);
        break;
    }
    case 0x23:
        if (stored.erase(name) == 0)
            display.answer({kNak, kFileNotFound});
        else
            display.answer({kAck, kSync});
        break;
    case 0x22:
        if (!renameSecond) {
            if (!stored.count(name)) {
                display.answer({kNak, kFileNotFound});
                break;
            }
            renameFrom = name;
            display.answer({kAck, kSync});
            break;
        }
        if (stored.count(name)) {
            display.answer({kNak, kFileExists});
        } else {
            // Inserting into a std::map leaves references to other entries valid, so the old entry
            // can be moved from while the new one is created. The target was checked as absent, so
            // the erase cannot remove the renamed file.
            stored[name] = std::move(stored[renameFrom]);
            stored.erase(renameFrom);
            display.answer({kAck, kSync});
        }
        // The second name ends the rename whether or not it worked; after a refusal the computer
        // must send the old name again.
        renameFrom.clear();
        renameSecond = false;
        break;
    case 0x26: {
        // "/docs/" and "/docs" must be the same folder, so one trailing slash goes; a lone "/" is
        // kept.
        std::string folder = name.size() > 1 && name.back() == '/' ? name.substr(0, name.size() - 1) : name;
        // The parent must exist already: "/a/b" is refused as an invalid folder until "/a" has
        // been made.
        if (hasFolder(folder) || !hasFolder(parentOf(folder))) {
            display.answer({kNak, hasFolder(folder) ? kFileExists : kInvalidFolder});
            break;
        }
        folders.push_back(folder);
        display.answer({kAck, kSync});
        break;
    }
    case 0x27: {
        std::string folder = name.size() > 1 && name.back() == '/' ? name.substr(0, name.size() - 1) : name;
        if (!hasFolder(folder)) {
            display.answer({kNak, kInvalidFolder});
            break;
        }
        current = folder;
        display.answer({kAck, kSync});
        break;
    }
    default:
        break;
    }
    return SimMatch::consumed(frame);
}

// Decides what follows and sets the step for the reply. It offers a block with 0x03; the data
// itself goes out from handle() once the computer has acknowledged.
void SlotFileSystemHandler::nextOutgoingBlock(SimDisplay& display)
{
    const long cancelAfter = display.state().number(kFsCancelSendKey, -1);
    // Tested before the end of the data: with the setting at 2, a file of exactly two blocks is
    // cancelled instead of ended, and 0 cancels before the first block. Lists are not cancelled.
    if (!listing && cancelAfter >= 0 && blocksSent >= cancelAfter) {
        display.answer({kCancel});
        step = Step::SendAwaitCancelAck;
        return;
    }
    if (outgoingAt >= outgoing.size()) {
        // The end byte is not answered.
        display.answer({kEndOfFile});
        step = Step::Idle;
        return;
    }
    display.answer({kDataBlock});
    step = listing ? Step::ListAwaitBlockAck : Step::SendAwaitBlockAck;
}

// QuenbyFileHandler

std::vector<SimOption> QuenbyFileHandler::options() const
{
    return {{kQuenbyMaxFilesKey, SimOptionKind::Number, "how many documents the Quenby display takes (16)"}};
}

SimMatch QuenbyFileHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    if (display.deviceType() != 144)
        return SimMatch::none();
    // Checked ahead of the steps so that a document can be broken off at any point after its
    // start: 05 08 is acknowledged, 05 FF is not. Either way pending is never stored.
    if (step != Step::Idle && data[0] == 0x05) {
        if (size < 2)
            return SimMatch::incomplete();
        if (data[1] == 0x08) {
            step = Step::Idle;
            display.answer({kAck});
            return SimMatch::consumed(2);
        }
        if (data[1] == 0xFF) {
            step = Step::Idle;
            return SimMatch::consumed(2);
        }
    }
    switch (step) {
    case Step::Idle:
        if (data[0] != 0x05)
            return SimMatch::none();
        if (size < 2)
            return SimMatch::incomplete();
        if (data[1] != 0x02)
            return SimMatch::none();
        // The name is not known yet, so a full display also refuses a document that would replace
        // a stored one.
        if (static_cast<long long>(stored.size()) >= display.state().number(kQuenbyMaxFilesKey, 16)) {
            // Maximal number of files: the display waits for the computer's ACK.
            display.answer({kNak, 12});
            return SimMatch::consumed(2);
        }
        pending = QuenbyDocument();
        display.answer({kAck});
        step = Step::First;
        return SimMatch::consumed(2);
    case Step::First:
    case Step::Text: {
        // Each block is 512 bytes and a closing sync byte.
        if (size < 513)
            return SimMatch::incomplete();
        const bool first = step == Step::First;
        if (data[512] != kSync || (first && (data[0] != 0x1C || data[10] != 0x02 || data[11] != 0x0C ||
                                             data[12] != 0x1F))) {
            display.answer({kNak, 9});
            step = Step::Idle;
            return SimMatch::consumed(513);
        }
        // The first block opens with a 13-byte header: 0x1C, eight name bytes, the table digit and
        // three fixed bytes. That leaves 499 bytes for text.
        std::size_t from = first ? 13 : 0;
        if (first) {
            std::string name(data + 1, data + 9);
            // Removes the blank padding. For an all-blank name find_last_not_of returns npos, and
            // adding 1 wraps to 0, so the name becomes empty.
            name.erase(name.find_last_not_of(' ') + 1);
            pendingName = name;
            pending.table = data[9] - 0x30;
        }
        // The text ends at the last 0x03 that only blanks follow.
        std::size_t end = 512;
        // Stopping at from keeps the search out of the header. If "abc" and 0x03 start at 13 with
        // blanks behind, end stops at 17 and bytes 13 to 15 are kept.
        while (end > from && data[end - 1] == 0x20)
            --end;
        bool ended = end > from && data[end - 1] == 0x03;
        // Without an end mark the whole rest of the block is text, trailing blanks included, and
        // another text block is expected.
        pending.text.insert(pending.text.end(), data + from, data + (ended ? end - 1 : 512));
        step = ended ? Step::Index : Step::Text;
        display.answer({kAck});
        return SimMatch::consumed(513);
    }
    case Step::Index:
        if (data[0] == 0x04) {
            // The document is stored under its name only after the closing 0x04, replacing an
            // earlier one; index blocks may be absent.
            stored[pendingName] = std::move(pending);
            pending = QuenbyDocument();
            step = Step::Idle;
            display.answer({kAck});
            return SimMatch::consumed(1);
        }
        if (size < 513)
            return SimMatch::incomplete();
        pending.index.insert(pending.index.end(), data, data + 512);
        display.answer({kAck});
        return SimMatch::consumed(513);
    }
    return SimMatch::none();
}

}  // namespace KvSim
