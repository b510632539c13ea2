// The file list as the display sends it on the line: its acknowledgement of
// the list command, the data blocks (0x03, count, data, SYNC), each answered,
// and the end byte. The input's first two bytes set the scene (which strategy,
// a COM- or HID-like line, what the list held, the newest family's current
// folder, a line that fails to take writes or hands out data in pieces); the
// rest is what the display says, followed by silence. An independent reading
// of the exchange below says what must come of it: the outcome with its class
// and message, the bytes the computer answers, how much of the line is read,
// and the entries.
//
// Input: [setup] [line] display bytes...
//   setup bits 0-2  strategy: 2000, 2005, 20010, 2000, newest family (x3), Quenby
//         bit 3     the line is HID-like (silence reads as 0) instead of COM-like (throws)
//         bits 4-5  entries the caller's list holds already (0-3)
//         bits 6-7  the newest family's current folder (none, "docs", "/", one of 250 characters)
//   line  bits 0-4  how many bytes the line takes before it refuses writes,
//         bit 5     if set
//         bits 6-7  each of a readBuffer's two reads (the first and the port's one retry
//                   for the rest) takes at most all, 1, 3 or 7 bytes, as a COM port's
//                   read does when its time-out falls between two bytes
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "filetransfer/BrailleSystemVersion2000FileTransferStrategy.h"
#include "filetransfer/BrailleSystemVersion2005FileTransferStrategy.h"
#include "filetransfer/KvBrlOsFileTransferStrategy.h"
#include "filetransfer/QuenbyFileTransferStrategy.h"
#include "platform/KvException.h"
#include "support/FakeClock.h"
#include "support/ScriptedLine.h"
#include "FuzzCheck.h"

using namespace KvCom;

namespace {

using KvFuzz::check;
using Bytes = std::vector<std::uint8_t>;

// --- What the exchange is, read from the display's bytes alone ---------------

enum class Family { Older, Newest, Quenby };

struct Rules {
    const char16_t* tag;
    std::size_t blockLimit;  // the most data bytes one block may carry
    std::size_t sizeBytes;   // width of an entry's size
    bool typed;              // the entry type is kept
    std::size_t maxName;     // the most characters a listed name keeps
};

const Rules kOlder = {u"BrailleSystemVersion2000FileTransferStrategy::sendFileList -- ", 256, 4, false, 64};
const Rules kNewest = {u"KvBrlOsFileTransferStrategy::sendFileList -- ", 514, 8, true, 260};

// Stands for a character of the code page's upper half whose exact value the
// reading does not fix: any character from 0x80 up matches it.
constexpr char16_t kUpperHalf = 0xFFFF;

struct Entry {
    std::u16string fullName, folder, fileName, displayName;
    int year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint64_t size = 0;
    int type = 0;
};

// The class of a failure, told apart by its exact type.
enum class Failure {
    None,
    CannotRead,
    CannotWrite,
    ErrorInProtocol,
    ErrorOnDevice,
    WrongCommandConfirmed,
    FileAlreadyExists,
    FileNotFoundOnDevice,
    Canceled,
    CannotChangeFolder,
    WrongProtocolVersion,
    Other,
};

Failure classOf(const KvException& e)
{
    const std::type_info& t = typeid(e);
    if (t == typeid(CannotReadFromPortException)) return Failure::CannotRead;
    if (t == typeid(CannotWriteToPortException)) return Failure::CannotWrite;
    if (t == typeid(ErrorInProtocolException)) return Failure::ErrorInProtocol;
    if (t == typeid(ErrorOnDeviceException)) return Failure::ErrorOnDevice;
    if (t == typeid(WrongCommandConfirmedException)) return Failure::WrongCommandConfirmed;
    if (t == typeid(FileAlreadyExitsOnDeviceException)) return Failure::FileAlreadyExists;
    if (t == typeid(FileNotFoundOnDeviceException)) return Failure::FileNotFoundOnDevice;
    if (t == typeid(TransmissionCanceledByUserException)) return Failure::Canceled;
    if (t == typeid(CannotChangeToDirectoryException)) return Failure::CannotChangeFolder;
    if (t == typeid(WrongProtocolVersionException)) return Failure::WrongProtocolVersion;
    return Failure::Other;
}

struct DeviceError {
    Failure failure;
    const char16_t* text;
};

// The display's error codes after a NAK, as the file operations read them.
DeviceError deviceError(std::uint8_t code)
{
    switch (code) {
    case 1: return {Failure::ErrorInProtocol, u"Invalid package size."};
    case 2: return {Failure::ErrorInProtocol, u"Missing BEGIN_OF_FILE marker."};
    case 3: return {Failure::ErrorInProtocol, u"Missing END_OF_FILE marker."};
    case 4: return {Failure::ErrorInProtocol, u"Missing file attribute flag byte."};
    case 5: return {Failure::ErrorInProtocol, u"Missing start of file data marker."};
    case 6: return {Failure::ErrorInProtocol, u"Missing GET_FILE command."};
    case 7: return {Failure::ErrorInProtocol, u"Missing DELETE_FILE command."};
    case 8: return {Failure::ErrorInProtocol, u"Missing RENAME_FILE command."};
    case 9: return {Failure::ErrorOnDevice, u"Cannot open temp file."};
    case 10: return {Failure::ErrorOnDevice, u"Cannot close temp file."};
    case 11: return {Failure::ErrorOnDevice, u"Cannot rename temp file."};
    case 12: return {Failure::ErrorOnDevice, u"Cannot delete temp file."};
    case 13: return {Failure::ErrorOnDevice, u"Cannot open requested file."};
    case 14: return {Failure::ErrorOnDevice, u"Cannot write to file."};
    case 15: return {Failure::ErrorOnDevice, u"Cannot delete requested file."};
    case 16: return {Failure::ErrorOnDevice, u"Cannot rename requested file."};
    case 17: return {Failure::ErrorOnDevice, u"Cannot retrieve disk info."};
    case 18: return {Failure::ErrorInProtocol, u"Page frame error."};
    case 19: return {Failure::FileAlreadyExists, u"File already exists on device"};
    case 20: return {Failure::ErrorInProtocol, u"Connection timeout."};
    case 21: return {Failure::ErrorOnDevice, u" Editor is open."};
    case 22: return {Failure::ErrorInProtocol, u"Buffer overflow."};
    case 23: return {Failure::Canceled, u"Transmission canceled by user (PC side)."};
    case 24: return {Failure::FileNotFoundOnDevice, u"File not found on device."};
    case 26: return {Failure::ErrorOnDevice, u"Wrong command confirmed (Wrong ACK)."};
    case 29: return {Failure::CannotChangeFolder, u"invalid folder specified."};
    default: return {Failure::ErrorInProtocol, u" No detailled description available."};
    }
}

struct Expected {
    Failure failure = Failure::None;
    std::u16string text;      // after the tag; not fixed for the line's own failures
    Bytes written;  // what the computer must have written, the refused unit included
    // A refused write may leave the first bytes of its unit on the line.
    std::size_t writtenAtLeast = 0;
    std::size_t writtenAtMost = 0;
    std::size_t read = 0;     // display bytes taken off the line
    bool heardSilence = false;
    std::vector<Entry> entries;
};

struct Stop {
    Failure failure;
    std::u16string text;
};

class Reading {
public:
    // piece: the most bytes one read of the port takes (0: no limit).
    Reading(const std::uint8_t* data, std::size_t size, bool hid, std::optional<std::size_t> writeLimit,
            std::size_t piece)
        : data(data), size(size), hid(hid), writeLimit(writeLimit), piece(piece)
    {
    }

    Expected run(const Rules& rules, const std::u16string* folder)
    {
        try {
            exchange(rules, folder);
        } catch (const Stop& stop) {
            result.failure = stop.failure;
            result.text = stop.text;
        }
        result.read = at;
        if (result.failure != Failure::CannotWrite)
            result.writtenAtLeast = result.writtenAtMost = result.written.size();
        return result;
    }

private:
    std::uint8_t byte()
    {
        if (at < size)
            return data[at++];
        result.heardSilence = true;
        if (hid)
            return 0;
        throw Stop{Failure::CannotRead, {}};
    }

    // The computer's answers go out in these units; a line that refuses
    // writes may take the first bytes of the unit it refuses.
    void write(std::initializer_list<std::uint8_t> unit)
    {
        if (writeLimit && result.written.size() + unit.size() > *writeLimit) {
            result.writtenAtLeast = result.written.size();
            result.writtenAtMost = std::min(*writeLimit, result.written.size() + unit.size() - 1);
            result.written.insert(result.written.end(), unit.begin(), unit.end());
            throw Stop{Failure::CannotWrite, {}};
        }
        result.written.insert(result.written.end(), unit.begin(), unit.end());
    }

    void acknowledged(std::uint8_t command)
    {
        const std::uint8_t first = byte();
        if (first == 0x06) {
            if (byte() != command)
                throw Stop{Failure::WrongCommandConfirmed, u" Wrong command byte received."};
            return;
        }
        if (first == 0x15) {
            const DeviceError e = deviceError(byte());
            throw Stop{e.failure, e.text};
        }
        throw Stop{Failure::ErrorInProtocol, u" Missing ACK and NAK"};
    }

    void exchange(const Rules& rules, const std::u16string* folder)
    {
        write({0x20});
        acknowledged(0x20);
        Bytes body;
        std::uint8_t command = byte();
        while (command == 0x03) {
            write({0x06, 0x03});
            const std::size_t low = byte();
            const std::size_t count = low | (static_cast<std::size_t>(byte()) << 8);
            if (count > rules.blockLimit)
                throw Stop{Failure::ErrorInProtocol, u"Requested package size exceeds maximum size."};
            // The data come in one readBuffer of the count: a first read and
            // one more for what it left out, and no third.
            const std::size_t left = size - std::min(at, size);
            const std::size_t oneRead = piece ? std::min(count, 2 * piece) : count;
            const std::size_t there = std::min(oneRead, left);
            body.insert(body.end(), data + at, data + at + there);
            at += there;
            if (there < count) {
                result.heardSilence = there == left;
                throw Stop{Failure::ErrorInProtocol, u"Wrong number of data bytes(page frame error)."};
            }
            if (byte() != 0x16)
                throw Stop{Failure::ErrorInProtocol, u"Missing SYNC."};
            write({0x06, 0x16});
            command = byte();
        }
        if (command != 0x04)
            throw Stop{Failure::ErrorInProtocol, u"Missing RECEIVE_DATA_BLOCK."};
        entriesOf(body, rules, folder);
    }

    static std::uint64_t bigEndian(const std::uint8_t* bytes, std::size_t count)
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i)
            value = value << 8 | bytes[i];
        return value;
    }

    // A listed name is a C string in a one-byte code page: it ends at its
    // first zero byte; the lower half and 0xA0 up stand for themselves.
    static std::u16string nameOf(const std::uint8_t* bytes, std::size_t length, std::size_t maxName)
    {
        std::u16string name;
        for (std::size_t i = 0; i < length && bytes[i] != 0; ++i)
            name += bytes[i] >= 0x80 && bytes[i] < 0xA0 ? kUpperHalf : static_cast<char16_t>(bytes[i]);
        if (name.size() > maxName)
            name.resize(maxName);
        return name;
    }

    static std::u16string cut(std::u16string text)
    {
        if (text.size() > DeviceFileEntry::kNameSize - 1)
            text.resize(DeviceFileEntry::kNameSize - 1);
        return text;
    }

    void entriesOf(const Bytes& body, const Rules& rules, const std::u16string* folder)
    {
        std::size_t p = 0;
        while (p < body.size()) {
            if (body[p] != 0x1C)
                throw Stop{Failure::ErrorInProtocol, u"Error while parsing fileListBuffer. Missing BEGIN_OF_FILE."};
            const std::size_t left = body.size() - p;
            if (left < 2 || left < 2 + body[p + 1] + 1 + 7 + rules.sizeBytes)
                throw Stop{Failure::ErrorInProtocol, u"Error while parsing fileListBuffer. Entry cut short."};
            const std::size_t n = body[p + 1];
            const std::uint8_t* name = body.data() + p + 2;
            const std::uint8_t* type = name + n;
            const std::uint8_t* date = type + 1;
            Entry e;
            e.type = rules.typed ? *type : 0;
            e.year = date[0] << 8 | date[1];
            e.month = date[2];
            e.day = date[3];
            e.hour = date[4];
            e.minute = date[5];
            e.second = date[6];
            e.size = bigEndian(date + 7, rules.sizeBytes);
            std::u16string full;
            if (folder) {
                full = *folder;
                if (full.empty() || full.back() != u'/')
                    full += u'/';
            }
            full = cut(full + nameOf(name, n, rules.maxName));
            const std::size_t slash = full.rfind(u'/');
            e.fullName = full;
            e.folder = slash == std::u16string::npos ? std::u16string() : full.substr(0, slash);
            e.fileName = slash == std::u16string::npos ? full : full.substr(slash + 1);
            e.displayName = cut(e.type == 2 ? u"/" + e.fileName : e.fileName);
            result.entries.push_back(e);
            p += 2 + n + 1 + 7 + rules.sizeBytes;
        }
    }

    const std::uint8_t* data;
    std::size_t size;
    bool hid;
    std::optional<std::size_t> writeLimit;
    std::size_t piece;
    std::size_t at = 0;
    Expected result;
};

// --- The strategies on the line ----------------------------------------------

bool sameText(const char16_t* actual, const std::u16string& expected)
{
    std::size_t i = 0;
    for (; i < expected.size(); ++i) {
        const char16_t c = actual[i];
        if (expected[i] == kUpperHalf ? c < 0x80 : c != expected[i])
            return false;
    }
    return actual[i] == 0;
}

bool sameEntry(const DeviceFileEntry& e, const Entry& m)
{
    return e.marker == 0 && sameText(e.fullName, m.fullName) && sameText(e.folder, m.folder) &&
           sameText(e.fileName, m.fileName) && sameText(e.displayName, m.displayName) && e.year == m.year &&
           e.month == m.month && e.day == m.day && e.hour == m.hour && e.minute == m.minute &&
           e.second == m.second && e.size == m.size && e.type == m.type;
}

std::u16string folderOf(unsigned choice)
{
    switch (choice) {
    case 1: return u"docs";
    case 2: return u"/";
    case 3: return u"/" + std::u16string(249, u'f');
    default: return u"";
    }
}

std::unique_ptr<FileTransferStrategy> strategyOf(unsigned choice, Family& family)
{
    switch (choice) {
    case 0:
    case 3: family = Family::Older; return std::make_unique<BrailleSystemVersion2000FileTransferStrategy>();
    case 1: family = Family::Older; return std::make_unique<BrailleSystemVersion2005FileTransferStrategy>();
    case 2: family = Family::Older; return std::make_unique<BrailleSystemVersion20010FileTransferStrategy>();
    case 7: family = Family::Quenby; return std::make_unique<QuenbyFileTransferStrategy>();
    default: family = Family::Newest; return std::make_unique<KvBrlOsFileTransferStrategy>();
    }
}

// Moves the newest family's strategy into a folder over a line of its own
// that confirms the change.
void standIn(KvBrlOsFileTransferStrategy& strategy, const std::u16string& folder, bool hid)
{
    KvTest::ScriptedLine line("FolderLine", hid);
    line.answerAfter(0, {0x06, 0x27, 0x06, 0x16});
    strategy.changeDirectory(line, folder.c_str());
    check(strategy.currentFolder() == folder);
}

// The scripted line, whose readBuffer reads as a port does when each of its
// reads takes at most piece bytes: a first read, and one more for the rest
// when the first came short and the line still had something.
class PieceLine : public KvTest::ScriptedLine {
public:
    PieceLine(bool hid, unsigned piece) : ScriptedLine("ListLine", hid), piece(piece) {}

    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override
    {
        if (!piece || length <= piece)
            return ScriptedLine::readBuffer(buffer, length);
        unsigned got = ScriptedLine::readBuffer(buffer, piece);
        if (got == piece && unread() != 0)
            got += ScriptedLine::readBuffer(buffer + got, std::min(piece, length - got));
        return got;
    }

private:
    unsigned piece;
};

void freeAll(DeviceFileList& list)
{
    for (DeviceFileEntry* e : list)
        delete e;
    list.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static KvTest::FakeClockScope fakeClock;
    if (size < 2)
        return 0;
    const unsigned setup = data[0];
    const bool hid = setup & 0x08;
    const std::size_t kept = (setup >> 4) & 0x03;
    std::optional<std::size_t> writeLimit;
    if (data[1] & 0x20)
        writeLimit = data[1] & 0x1F;
    static const unsigned kPieces[4] = {0, 1, 3, 7};
    const unsigned piece = kPieces[data[1] >> 6];
    const std::uint8_t* display = data + 2;
    const std::size_t displaySize = size - 2;

    Family family;
    std::unique_ptr<FileTransferStrategy> strategy = strategyOf(setup & 0x07, family);
    std::u16string folder;
    if (family == Family::Newest) {
        folder = folderOf(setup >> 6);
        if (!folder.empty())
            standIn(static_cast<KvBrlOsFileTransferStrategy&>(*strategy), folder, hid);
    }

    // What the caller's list held before: kept as it was, in front.
    DeviceFileList list;
    for (std::size_t i = 0; i < kept; ++i) {
        list.push_back(new DeviceFileEntry());
        list.back()->fullName[0] = static_cast<char16_t>(u'A' + i);
    }
    const DeviceFileList before = list;

    PieceLine line(hid, piece);
    line.answerAfter(0, Bytes(display, display + displaySize));
    if (writeLimit)
        line.failWritesAfter(*writeLimit);

    int returned = -1;
    Failure failure = Failure::None;
    std::u16string message;
    try {
        returned = strategy->sendFileList(line, list);
    } catch (const KvException& e) {
        failure = classOf(e);
        message = e.getMessage();
    } catch (...) {
        std::fprintf(stderr, "sendFileList threw something outside the library's failures\n");
        std::abort();
    }

    check(list.size() >= kept);
    for (std::size_t i = 0; i < kept; ++i)
        check(list[i] == before[i] && list[i]->fullName[0] == static_cast<char16_t>(u'A' + i) &&
              list[i]->fullName[1] == 0);
    // The list exchange has no pauses and no purge.
    check(fakeClock.clock.sleeps().empty());
    check(line.purges() == 0);

    if (family == Family::Quenby) {
        check(failure == Failure::WrongProtocolVersion);
        check(message ==
              u"QuenbyFileTransferStrategy::sendFileList -- Service isn't supported for currently selected device.");
        check(!line.touched() && list.size() == kept);
        freeAll(list);
        return 0;
    }

    const Rules& rules = family == Family::Newest ? kNewest : kOlder;
    Reading reading(display, displaySize, hid, writeLimit, piece);
    const Expected expected = reading.run(rules, family == Family::Newest ? &folder : nullptr);

    check(failure == expected.failure);
    if (failure == Failure::None) {
        // Only a whole exchange, heard to its end byte, gives a list.
        check(!expected.heardSilence);
        check(returned >= 0 && static_cast<std::size_t>(returned) == list.size());
    } else if (failure != Failure::CannotRead && failure != Failure::CannotWrite) {
        check(message == std::u16string(rules.tag) + expected.text);
    }
    // The computer answers each block with ACK 0x03 and ACK SYNC, and the end
    // byte not at all.
    const KvTest::Bytes& written = line.written();
    check(written.size() >= expected.writtenAtLeast && written.size() <= expected.writtenAtMost);
    for (std::size_t i = 0; i < written.size(); ++i)
        check(written[i] == expected.written[i]);
    // Nothing after the end byte or the failing byte is taken off the line.
    check(line.unread() == displaySize - expected.read);

    // Entries parsed before a broken one stay; a failure of the exchange
    // itself adds none, since nothing is parsed before the end byte.
    check(list.size() == kept + expected.entries.size());
    for (std::size_t i = 0; i < expected.entries.size(); ++i)
        check(sameEntry(*list[kept + i], expected.entries[i]));
    freeAll(list);
    return 0;
}
