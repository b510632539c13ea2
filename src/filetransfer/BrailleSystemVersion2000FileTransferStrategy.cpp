#include "filetransfer/BrailleSystemVersion2000FileTransferStrategy.h"

#include <vector>

#include "filetransfer/SlotFileTransfer.h"
#include "protocol/SlotLinkProtocol.h"
#include "platform/Clock.h"
#include "platform/KvException.h"
#include "platform/KvFile.h"
#include "protocol/ServiceNumbers.h"

namespace KvCom {

namespace {

// Each of the first three opens an exchange as a single byte, and the display's ACK must name the
// same byte before anything else is sent.
constexpr std::uint8_t kListFiles = 0x20;
constexpr std::uint8_t kSendFile = 0x21;
constexpr std::uint8_t kDiskSpace = 0x25;
// Used in both directions: written to the display to stop an upload, and read from it when its
// user stops a download.
constexpr std::uint8_t kCancel = 0x43;
// Answer to a data block the computer no longer wants: NAK with the code the
// display reads as a cancel on the computer's side.
constexpr std::uint8_t kCanceledByComputer = 0x17;
// The older firmware's list blocks arrive in a buffer of this size.
constexpr std::size_t kListBlockLimit = 256;

// Selects the file transfer meaning of the display's error codes wherever an answer is checked.
constexpr DeviceErrorCodes kCodes = DeviceErrorCodes::FileTransfer;

const char16_t* const kTag = u"BrailleSystemVersion2000FileTransferStrategy::";

// Builds the prefix of a refusal: makePath gives the class name, two colons, makePath and the
// closing dashes.
KvString tagOf(const char* operation)
{
    return KvString(kTag) + fromAscii(operation) + u" -- ";
}

bool isEmpty(const char16_t* text) { return !text || !*text; }

void writeBytes(SerialPort& port, std::initializer_list<std::uint8_t> bytes)
{
    port.writeBuffer(bytes.begin(), static_cast<unsigned>(bytes.size()));
}

// The bytes 01 02 give 1 * 256 + 2 = 258. At most eight bytes fit the result; with more, the
// leading ones would be shifted out.
std::uint64_t bigEndian(const std::uint8_t* bytes, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Does not return normally: either the missing acknowledgement throws, or the cancel exception
// does. Call it only between packets, when the display is ready for a command byte.
void cancelOnComputerSide(SerialPort& port, KvStringView tag)
{
    port.writeByte(kCancel);
    expectAck(port, kCancel, tag, kCodes);
    throwTagged<TransmissionCanceledByUserException>(tag, u"Transmission canceled by user (PC side).");
}

// The file's last-write time as the seven-byte field; the current UTC time
// when the file has none that can be read.
void dateTimeField(const char16_t* path, std::uint8_t field[7])
{
    SystemTime t;
    if (!getLocalFileTime(path, &t))
        t = clock().utcTime();
    // The year takes two bytes, high byte first: 2024 is 0x07E8 and becomes 07 E8. The other parts
    // fit one byte each.
    field[0] = static_cast<std::uint8_t>(t.year >> 8);
    field[1] = static_cast<std::uint8_t>(t.year & 0xFF);
    field[2] = static_cast<std::uint8_t>(t.month);
    field[3] = static_cast<std::uint8_t>(t.day);
    field[4] = static_cast<std::uint8_t>(t.hour);
    field[5] = static_cast<std::uint8_t>(t.minute);
    field[6] = static_cast<std::uint8_t>(t.second);
}

}  // namespace

// The values follow the member order of Generation, so a new member there needs its value at the
// same place here.
const BrailleSystemVersion2000FileTransferStrategy::Generation
    BrailleSystemVersion2000FileTransferStrategy::kBaseGeneration = {
        u"BrailleSystemVersion2000FileTransferStrategy::receiveFile -- ",
        u"BrailleSystemVersion2000FileTransferStrategy::sendFile -- ",
        u"BrailleSystemVersion2000FileTransferStrategy::getTargetFileName -- ",
        64,
        SlotLink::kMaxPacketSize,
        80,
        80,
        false,
};

bool BrailleSystemVersion2000FileTransferStrategy::isServiceSupported(int service) const
{
    // The range test accepts every number from kServiceFiles1 to kServiceFiles4, both ends
    // included.
    return service == kServicePutFiles || (service >= kServiceFiles1 && service <= kServiceFiles4) ||
           service == kServiceFiles5;
}

std::size_t BrailleSystemVersion2000FileTransferStrategy::getTargetFileName(const char16_t* sourcePath,
                                                                            const char16_t* targetName,
                                                                            std::uint8_t* out, std::size_t maxLength,
                                                                            KvStringView tag)
{
    if (isEmpty(sourcePath))
        throwTagged<IllegalSourceFileNameException>(tag, u"SourceFileName ist empty.");
    if (isEmpty(targetName))
        throwTagged<IllegalTargetFileNameException>(tag, u"Empty target file name.");
    // Leading tabs and blanks are dropped before the length is measured, so they do not use up the
    // limit: two blanks and 64 characters still pass a limit of 64.
    while (*targetName == u'\t' || *targetName == u' ')
        ++targetName;
    // This counts characters; the conversion below applies the same limit again to the bytes.
    if (textLength(targetName) > maxLength)
        throwTagged<IllegalTargetFileNameException>(tag, u"TargetFilename too long.");
    std::size_t length = 0;
    // A code page with several bytes a character can need more room than the
    // name has characters; such a name is too long for the display as well.
    if (!SlotFileTransfer::toDisplayName(targetName, out, maxLength, length))
        throwTagged<IllegalTargetFileNameException>(tag, u"TargetFilename too long.");
    return length;
}

void BrailleSystemVersion2000FileTransferStrategy::receiveFile(SerialPort& port, TransferDevice* device,
                                                               const char16_t* sourcePath, const char16_t* targetName,
                                                               int, int attribute, FileTransferSink* sink)
{
    doReceiveFile(port, device, sourcePath, targetName, attribute, sink, kBaseGeneration);
}

void BrailleSystemVersion2000FileTransferStrategy::doReceiveFile(SerialPort& port, TransferDevice* device,
                                                                 const char16_t* sourcePath,
                                                                 const char16_t* targetName, int attribute,
                                                                 FileTransferSink* sink, const Generation& g)
{
    MorvaneDevice* const reportedDevice = progressDeviceOf(device);
    const KvStringView tag(g.receiveTag);
    startRunning();
    std::vector<std::uint8_t> name(g.maxNameLength + 1);
    const std::size_t nameLength = getTargetFileName(sourcePath, targetName, name.data(), g.maxNameLength, g.nameTag);
    if (!isRunning())
        return;

    std::uint8_t date[7] = {};
    if (g.dated)
        dateTimeField(sourcePath, date);

    WinFile file(sourcePath, FileModeRead);
    // Every size is checked, and a size that cannot be read fails as a file error.
    const std::uint32_t size = file.getSize();
    std::uint64_t first = 0;
    std::uint64_t freeSpace = 0;
    sendDiskSpace(port, first, freeSpace);
    if (freeSpace < size) {
        KvString text = u"Not enough disk space for file " + KvString(sourcePath) + u".";
        throwTagged<NotEnoughMemoryException>(tag, text);
    }
    if (sink)
        sink->progress(reportedDevice, sourcePath, 1, 1, size, size, 0, 0);
    if (!isRunning())
        return;

    port.purge();
    FileImageHeader header;
    header.name = name.data();
    header.nameLength = nameLength;
    header.attribute = static_cast<std::uint8_t>(attribute & 0xFF);
    header.dateTime = g.dated ? date : nullptr;
    sendFileImageHeader(port, header, tag, kCodes);

    std::vector<std::uint8_t> block(g.packetSize);
    std::uint32_t done = 0;
    int count = file.readBuffer(block.data(), static_cast<int>(block.size()));
    while (count > 0) {
        if (!isRunning())
            cancelOnComputerSide(port, tag);
        sendFileImagePacket(port, block.data(), static_cast<std::size_t>(count), g.packetSize, tag, kCodes);
        done += static_cast<std::uint32_t>(count);
        if (sink)
            sink->crossed(done);
        // Without the date the display is slow enough that progress every
        // block would flood the caller: about every 4,000 bytes.
        if (sink && (g.dated || ((size - done) / 80u + 2u) % 50u == 0))
            sink->progress(reportedDevice, sourcePath, 1, 1, size, size, done, done);
        count = file.readBuffer(block.data(), static_cast<int>(block.size()));
    }
    if (!isRunning())
        cancelOnComputerSide(port, tag);
    sendFileImageEnd(port, tag, kCodes);
}

void BrailleSystemVersion2000FileTransferStrategy::sendFile(SerialPort& port, TransferDevice* device,
                                                            const char16_t* sourceName, const char16_t* targetPath,
                                                            std::uint64_t expectedSize, FileTransferSink* sink)
{
    doSendFile(port, device, sourceName, targetPath, expectedSize, sink, kBaseGeneration);
}

void BrailleSystemVersion2000FileTransferStrategy::doSendFile(SerialPort& port, TransferDevice* device,
                                                              const char16_t* sourceName, const char16_t* targetPath,
                                                              std::uint64_t expectedSize, FileTransferSink* sink,
                                                              const Generation& g)
{
    MorvaneDevice* const reportedDevice = progressDeviceOf(device);
    const KvStringView tag(g.sendTag);
    startRunning();
    if (isEmpty(sourceName))
        throwTagged<IllegalSourceFileNameException>(tag, u"SourceFileName ist empty.");
    if (isEmpty(targetPath))
        throwTagged<IllegalSourceFileNameException>(tag, u"targetFileName ist empty.");
    std::vector<std::uint8_t> name(g.maxNameLength + 1);
    std::size_t nameLength = 0;
    if (!SlotFileTransfer::toDisplayName(sourceName, name.data(), g.maxNameLength, nameLength))
        throwTagged<IllegalSourceFileNameException>(tag, u"SourceFileName too long.");
    if (!isRunning())
        return;

    WinFile file(targetPath, FileModeWrite);
    try {
        if (sink)
            sink->progress(reportedDevice, sourceName, 1, 1, expectedSize, expectedSize, 0, 0);
        port.writeByte(kSendFile);
        expectAck(port, kSendFile, tag, kCodes);
        SlotFileTransfer::writeNameFrame(port, name.data(), nameLength, kSendFile, true);
        expectAck(port, SlotLink::kSync, tag, kCodes);

        std::vector<std::uint8_t> block(g.maxDisplayBlock);
        std::uint64_t done = 0;
        bool firstBlock = true;
        // The file is as large as the display's list says: a display that
        // sends more would otherwise fill the computer's disk. The block
        // beyond is not kept, and the transfer is stopped the way the
        // computer cancels, at the next block, or ends at the end byte.
        bool overrun = false;
        for (;;) {
            const std::uint8_t command = port.readByte();
            if (command == SlotLink::kEndOfFile) {
                if (overrun)
                    throwTagged<ErrorInProtocolException>(tag, kMoreThanExpectedText);
                break;
            }
            if (command == SlotLink::kDataBlock) {
                if (!isRunning() || overrun) {
                    writeBytes(port, {SlotLink::kNak, kCanceledByComputer});
                    if (overrun)
                        throwTagged<ErrorInProtocolException>(tag, kMoreThanExpectedText);
                    throwTagged<TransmissionCanceledByUserException>(tag, u"Transmission canceled by user (PC side).");
                }
                writeBytes(port, {SlotLink::kAck, SlotLink::kDataBlock});
                const std::size_t count =
                    SlotFileTransfer::readBlock(port, block.data(), g.maxDisplayBlock, tag);
                if (count > expectedSize - done) {
                    overrun = true;
                } else {
                    file.writeBuffer(block.data(), static_cast<int>(count));
                    done += count;
                    if (sink)
                        sink->crossed(done);
                    if (sink && (firstBlock || ((expectedSize - done) / g.progressDivisor + 2) % 50 == 0))
                        sink->progress(reportedDevice, sourceName, 1, 1, expectedSize, expectedSize, done, done);
                    firstBlock = false;
                }
                writeBytes(port, {SlotLink::kAck, SlotLink::kSync});
                continue;
            }
            if (command == kCancel) {
                writeBytes(port, {SlotLink::kAck, kCancel});
                throwTagged<TransmissionCanceledByUserException>(tag,
                                                                 u"Transmission canceled by user (device side).");
            }
            if (command == SlotLink::kNak)
                throwDeviceError(port.readByte(), tag, kCodes);
            throwTagged<ErrorInProtocolException>(tag, u"Missing RECEIVE_DATA_BLOCK or CANCEL_UPLOAD.");
        }
        if (sink)
            sink->progress(reportedDevice, sourceName, 1, 1, expectedSize, expectedSize, expectedSize, expectedSize);
    } catch (const KvException&) {
        // A half-written file is worse than none.
        try {
            file.erase();
        } catch (const KvException&) {
        }
        throw;
    }
}

void BrailleSystemVersion2000FileTransferStrategy::sendDiskSpace(SerialPort& port, std::uint64_t& first,
                                                                 std::uint64_t& freeSpace)
{
    // Four bytes a value, so the whole answer is nine bytes with its SYNC.
    readDiskSpace(port, first, freeSpace, 4, u"BrailleSystemVersion2000FileTransferStrategy::sendDiskSpace -- ");
}

void BrailleSystemVersion2000FileTransferStrategy::readDiskSpace(SerialPort& port, std::uint64_t& first,
                                                                 std::uint64_t& freeSpace, std::size_t width,
                                                                 KvStringView tag)
{
    // Stale input would shift the answer, which has no start mark and is read by position.
    port.purge();
    port.writeByte(kDiskSpace);
    expectAck(port, kDiskSpace, tag, kCodes);
    // Both values and the closing SYNC; an answer cut short misses its SYNC.
    std::uint8_t answer[17];
    // Width 4 gives 9 bytes and width 8 gives 17, the size of the buffer; a larger width would
    // overrun it.
    const std::size_t expected = 2 * width + 1;
    const std::size_t got = SlotFileTransfer::readUpTo(port, answer, expected);
    // The count is tested first, because after a short read the last byte was never filled.
    if (got < expected || answer[expected - 1] != SlotLink::kSync)
        throwTagged<ErrorInProtocolException>(tag, u"Missing SYNC in transaction GET_DISK_SPACE.");
    first = bigEndian(answer, width);
    freeSpace = bigEndian(answer + width, width);
    // Closes the exchange, and only after the answer has proved complete.
    writeBytes(port, {SlotLink::kAck, SlotLink::kSync});
}

int BrailleSystemVersion2000FileTransferStrategy::sendFileList(SerialPort& port, DeviceFileList& list)
{
    // The default layout describes the entries of this generation; a derived class passes its own,
    // together with its block limit.
    FileListLayout layout;
    return collectFileList(port, list, kListBlockLimit, layout,
                           u"BrailleSystemVersion2000FileTransferStrategy::sendFileList -- ");
}

int BrailleSystemVersion2000FileTransferStrategy::collectFileList(SerialPort& port, DeviceFileList& list,
                                                                  std::size_t blockLimit,
                                                                  const FileListLayout& layout, KvStringView tag)
{
    port.writeByte(kListFiles);
    expectAck(port, kListFiles, tag, kCodes);
    // The blocks are joined before parsing, so an entry may begin in one block and end in the
    // next.
    std::vector<std::uint8_t> body;
    std::vector<std::uint8_t> block(blockLimit);
    std::uint8_t command = port.readByte();
    while (command == SlotLink::kDataBlock) {
        writeBytes(port, {SlotLink::kAck, SlotLink::kDataBlock});
        const std::size_t count = SlotFileTransfer::readBlock(port, block.data(), blockLimit, tag);
        body.insert(body.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
        writeBytes(port, {SlotLink::kAck, SlotLink::kSync});
        command = port.readByte();
    }
    if (command != SlotLink::kEndOfFile)
        throwTagged<ErrorInProtocolException>(tag, u"Missing RECEIVE_DATA_BLOCK.");
    parseFileListBody(body.data(), body.size(), layout, list, tag);
    return static_cast<int>(list.size());
}

void BrailleSystemVersion2000FileTransferStrategy::makeDirectory(SerialPort&, const char16_t*)
{
    // This generation has no directories, so the three directory calls are refused without using
    // the port.
    notSupported(tagOf("makeDirectory"));
}

void BrailleSystemVersion2000FileTransferStrategy::changeDirectory(SerialPort&, const char16_t*)
{
    notSupported(tagOf("changeDirectory"));
}

void BrailleSystemVersion2000FileTransferStrategy::makePath(SerialPort&, const char16_t*)
{
    notSupported(tagOf("makePath"));
}

void BrailleSystemVersion2000FileTransferStrategy::deleteFile(SerialPort&, const char16_t*)
{
    // Delete and rename are refused here; the 2005 generation overrides both.
    notSupported(tagOf("deleteFile"));
}

void BrailleSystemVersion2000FileTransferStrategy::renameFile(SerialPort&, const char16_t*, const char16_t*)
{
    notSupported(tagOf("renameFile"));
}

}  // namespace KvCom
