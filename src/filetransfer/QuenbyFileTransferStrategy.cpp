#include "filetransfer/QuenbyFileTransferStrategy.h"

#include <algorithm>

#include "protocol/QuenbyLinkProtocol.h"
#include "platform/KvException.h"
#include "platform/KvFile.h"

namespace KvCom {

namespace {

constexpr std::uint8_t kDocumentFollows = 0x02;
constexpr std::uint8_t kCancel = 0x08;
constexpr std::uint8_t kSync = 0x16;
constexpr std::uint8_t kEndOfText = 0x03;
constexpr std::uint8_t kEndOfTransfer = 0x04;
constexpr std::uint8_t kBlank = 0x20;
constexpr std::size_t kNameBytes = 8;
// Header of the first block: marker, name, table digit, three fixed bytes.
constexpr std::size_t kFirstBlockHeader = 13;
constexpr std::size_t kFirstBlockText = QuenbyFileTransferStrategy::kBlockSize - kFirstBlockHeader;
// The index entries end before the display's index buffer does.
constexpr std::size_t kIndexEntriesEnd = 127990;
constexpr std::size_t kIndexEntrySize = 8;
constexpr std::size_t kScanChunk = 64 * 1024;

const char16_t* const kReceiveTag = u"QuenbyFileTransferStrategy::receiveFile -- ";

// Returns an owning string. Callers pass it straight into notSupported, so the temporary lives
// until that call is over.
KvString tagOf(const char* operation)
{
    return u"QuenbyFileTransferStrategy::" + fromAscii(operation) + u" -- ";
}

// Sends the full block size whatever the text length, so callers have to pad short blocks first.
void writeBlock(SerialPort& port, const std::uint8_t* block)
{
    port.writeBuffer(block, static_cast<unsigned>(QuenbyFileTransferStrategy::kBlockSize));
    port.writeByte(kSync);
}

}  // namespace

void QuenbyFileTransferStrategy::awaitAck(SerialPort& port, KvStringView tag)
{
    // The qualification is needed: without it the member would call itself instead of the free
    // function.
    KvCom::awaitAck(port, tag);
}

void QuenbyFileTransferStrategy::throwQuenbyDeviceError(SerialPort& port, std::uint8_t code, KvStringView tag)
{
    KvCom::throwQuenbyDeviceError(port, code, tag);
}

void QuenbyFileTransferStrategy::buildTargetFileName(const char16_t* targetName, const char16_t* sourcePath,
                                                     std::uint8_t field[kNameFieldSize])
{
    const KvStringView tag = u"QuenbyFileTransferStrategy::buildTargetFileName -- ";
    // The source path is required even when a target name is given.
    if (!sourcePath || !*sourcePath)
        throwTagged<IllegalSourceFileNameException>(tag, u"SourceFileName is empty.");
    const char16_t* name = targetName ? targetName : sourcePath;
    char ansi[kNameBytes + 1] = {};
    // The display keeps eight bytes of name; a longer one would be stored
    // under a name the user never gave.
    if (textLength(name) > kNameBytes || (*name && wideToAnsi(ansi, name, kNameBytes + 1) == 0))
        throwTagged<IllegalTargetFileNameException>(tag, u"TargetFilename too long.");
    // "ABC" becomes the three letters followed by six blanks, with a zero in the last byte of the
    // field. receiveFile copies only the first eight bytes into its header.
    std::fill(field, field + kNameFieldSize, std::uint8_t{0});
    std::size_t i = 0;
    for (; i < kNameBytes + 1 && ansi[i]; ++i)
        field[i] = static_cast<std::uint8_t>(ansi[i]);
    for (; i < kNameBytes + 1; ++i)
        field[i] = kBlank;
    field[kNameFieldSize - 1] = 0;
}

// The range is 0 to 9 because the number travels as one ASCII digit: receiveFile sends table 7 as
// 0x37.
int QuenbyFileTransferStrategy::checkBrailleTableNumber(int number)
{
    const KvStringView tag = u"QuenbyFileTransferStrategy::checkBrailleTableNumber -- ";
    if (number < 0)
        throwTagged<InvalidArgumentException>(tag, u"Parameter brailleTableNumber < 0");
    if (number > 9)
        throwTagged<InvalidArgumentException>(tag, u"Parameter brailleTableNumber > 9");
    return number;
}

// Records each mark of the form 0x01 0x3C x 0x3E as an eight-byte entry holding x and the offset
// just behind the mark, low byte first. A mark at the very start ends at position 3, so its entry
// is 0F x 04 00 00 00 FF FF.
std::size_t QuenbyFileTransferStrategy::buildMarkIndex(KvFile& document, std::vector<std::uint8_t>& index)
{
    // The blanks also serve as padding, since receiveFile sends the index in whole blocks.
    index.assign(kIndexSize, kBlank);
    std::size_t write = 0;
    std::vector<std::uint8_t> chunk(kScanChunk);
    // The three bytes before the current one, carried across chunks.
    std::uint8_t last[3] = {0, 0, 0};
    std::uint32_t position = 0;
    bool full = false;
    for (;;) {
        const int count = document.readBuffer(chunk.data(), static_cast<int>(chunk.size()));
        if (count <= 0)
            break;
        for (int i = 0; i < count && !full; ++i) {
            const std::uint8_t byte = chunk[static_cast<std::size_t>(i)];
            if (position >= 3 && byte == 0x3E && last[0] == 0x01 && last[1] == 0x3C) {
                // Room is left for the closing byte. At most 15998 entries fit, ending at 127984;
                // one more would reach 127992. Later marks are left out without an error.
                if (write + kIndexEntrySize > kIndexEntriesEnd) {
                    full = true;
                    break;
                }
                const std::uint32_t after = position + 1;
                const std::uint8_t entry[kIndexEntrySize] = {
                    0x0F, last[2],
                    static_cast<std::uint8_t>(after & 0xFF), static_cast<std::uint8_t>((after >> 8) & 0xFF),
                    static_cast<std::uint8_t>((after >> 16) & 0xFF), static_cast<std::uint8_t>(after >> 24),
                    0xFF, 0xFF};
                std::copy(entry, entry + kIndexEntrySize, index.begin() + static_cast<std::ptrdiff_t>(write));
                write += kIndexEntrySize;
            }
            last[0] = last[1];
            last[1] = last[2];
            last[2] = byte;
            ++position;
        }
        if (full)
            break;
    }
    // The closing byte is part of the returned length, so a document without marks yields an index
    // of length 1.
    index[write] = 0x17;
    return write + 1;
}

void QuenbyFileTransferStrategy::receiveFile(SerialPort& port, TransferDevice* device, const char16_t* sourcePath,
                                             const char16_t* targetName, int tableNumber, int,
                                             FileTransferSink* sink)
{
    MorvaneDevice* const reportedDevice = progressDeviceOf(device);
    const KvStringView tag = kReceiveTag;
    running.store(true);
    std::uint8_t nameField[kNameFieldSize];
    buildTargetFileName(targetName, sourcePath, nameField);
    const int table = checkBrailleTableNumber(tableNumber);
    if (!running.load())
        return;

    std::vector<std::uint8_t> index;
    std::size_t indexLength = 0;
    std::uint32_t size = 0;
    {
        WinFile scan(sourcePath, FileModeRead);
        size = scan.getSize();
        indexLength = buildMarkIndex(scan, index);
    }
    if (!running.load())
        return;
    if (sink)
        sink->progress(reportedDevice, sourcePath, 1, 1, size, size, 0, 0);

    QuenbyLink::writeCommand(port, kDocumentFollows);
    try {
        awaitAck(port, tag);
    } catch (const KvException&) {
        port.purge();
        QuenbyLink::writeCommand(port, QuenbyLink::kAbort);
        port.purge();
        QuenbyLink::writeCommand(port, kDocumentFollows);
        awaitAck(port, tag);
    }

    WinFile file(sourcePath, FileModeRead);
    std::uint8_t block[kBlockSize];
    std::fill(block, block + kBlockSize, kBlank);
    block[0] = 0x1C;
    std::copy(nameField, nameField + kNameBytes, block + 1);
    block[9] = static_cast<std::uint8_t>(0x30 + table);
    block[10] = 0x02;
    block[11] = 0x0C;
    block[12] = 0x1F;
    const int firstCount = file.readBuffer(block + kFirstBlockHeader, static_cast<int>(kFirstBlockText));
    bool endMarked = false;
    if (firstCount < static_cast<int>(kFirstBlockText)) {
        block[kFirstBlockHeader + static_cast<std::size_t>(std::max(firstCount, 0))] = kEndOfText;
        endMarked = true;
    }
    if (!running.load())
        return;
    writeBlock(port, block);
    awaitAck(port, tag);

    std::uint32_t done = 0;
    for (;;) {
        const int count = file.readBuffer(block, static_cast<int>(kBlockSize));
        if (count > 0 && running.load()) {
            if (count < static_cast<int>(kBlockSize)) {
                block[count] = kEndOfText;
                std::fill(block + count + 1, block + kBlockSize, kBlank);
                endMarked = true;
            }
            writeBlock(port, block);
            awaitAck(port, tag);
            done += static_cast<std::uint32_t>(count);
            if (sink)
                sink->crossed(done);
            if (sink && (((size - done) / 512u + 2u) % 10u == 0 || done == static_cast<std::uint32_t>(count)))
                sink->progress(reportedDevice, sourcePath, 1, 1, size, size, done, done);
            continue;
        }
        if (!running.load()) {
            QuenbyLink::writeCommand(port, kCancel);
            awaitAck(port, tag);
            throw TransmissionCanceledByUserException(u"Transmission cancelled by User");
        }
        break;
    }
    if (!endMarked) {
        std::fill(block, block + kBlockSize, kBlank);
        block[0] = kEndOfText;
        writeBlock(port, block);
        awaitAck(port, tag);
    }
    for (std::size_t from = 0; from == 0 || from < indexLength; from += kBlockSize) {
        writeBlock(port, index.data() + from);
        awaitAck(port, tag);
    }
    port.writeByte(kEndOfTransfer);
    awaitAck(port, tag);
}

void QuenbyFileTransferStrategy::sendFile(SerialPort&, TransferDevice*, const char16_t*, const char16_t*,
                                          std::uint64_t, FileTransferSink*)
{
    notSupported(tagOf("sendFile"));
}

void QuenbyFileTransferStrategy::makeDirectory(SerialPort&, const char16_t*) { notSupported(tagOf("makeDirectory")); }

void QuenbyFileTransferStrategy::changeDirectory(SerialPort&, const char16_t*)
{
    notSupported(tagOf("changeDirectory"));
}

void QuenbyFileTransferStrategy::makePath(SerialPort&, const char16_t*) { notSupported(tagOf("makePath")); }

int QuenbyFileTransferStrategy::sendFileList(SerialPort&, DeviceFileList&)
{
    notSupported(tagOf("sendFileList"));
    return 0;
}

void QuenbyFileTransferStrategy::sendDiskSpace(SerialPort&, std::uint64_t&, std::uint64_t&)
{
    notSupported(tagOf("sendDiskSpace"));
}

void QuenbyFileTransferStrategy::deleteFile(SerialPort&, const char16_t*) { notSupported(tagOf("deleteFile")); }

void QuenbyFileTransferStrategy::renameFile(SerialPort&, const char16_t*, const char16_t*)
{
    notSupported(tagOf("renameFile"));
}

}  // namespace KvCom
