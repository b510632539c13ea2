#include "filetransfer/KvBrlOsFileTransferStrategy.h"

#include <vector>

#include "filetransfer/SlotFileTransfer.h"
#include "protocol/SlotLinkProtocol.h"
#include "platform/KvException.h"
#include "protocol/ServiceNumbers.h"

namespace KvCom {

namespace {

constexpr std::uint8_t kMakeFolder = 0x26;
constexpr std::uint8_t kChangeFolder = 0x27;
constexpr std::size_t kListBlockLimit = 514;
constexpr DeviceErrorCodes kCodes = DeviceErrorCodes::FileTransfer;
const char16_t* const kNameTag = u"KvBrlOsV30FileTransferStrategy::getTargetFileName -- ";

}  // namespace

// The values are matched to the members of Generation by position, so their order has to follow
// that declaration.
const BrailleSystemVersion2000FileTransferStrategy::Generation KvBrlOsFileTransferStrategy::kGeneration = {
    u"KvBrlOsFileTransferStrategy::doReceiveFile -- ",
    u"KvBrlOsFileTransferStrategy::DoSendFile -- ",
    kNameTag,
    KvBrlOsFileTransferStrategy::kMaxPathLength,
    512,
    514,
    514,
    true,
};

bool KvBrlOsFileTransferStrategy::isServiceSupported(int service) const
{
    return BrailleSystemVersion20010FileTransferStrategy::isServiceSupported(service) || service == kServiceFolders1 ||
           service == kServiceFolders2;
}

void KvBrlOsFileTransferStrategy::receiveFile(SerialPort& port, TransferDevice* device, const char16_t* sourcePath,
                                              const char16_t* targetName, int, int attribute, FileTransferSink* sink)
{
    atTransferSpeed(port, device,
                    [&] { doReceiveFile(port, device, sourcePath, targetName, attribute, sink, kGeneration); });
}

void KvBrlOsFileTransferStrategy::sendFile(SerialPort& port, TransferDevice* device, const char16_t* sourceName,
                                           const char16_t* targetPath, std::uint64_t expectedSize,
                                           FileTransferSink* sink)
{
    atTransferSpeed(port, device,
                    [&] { doSendFile(port, device, sourceName, targetPath, expectedSize, sink, kGeneration); });
}

void KvBrlOsFileTransferStrategy::sendDiskSpace(SerialPort& port, std::uint64_t& first, std::uint64_t& freeSpace)
{
    readDiskSpace(port, first, freeSpace, 8, u"KvBrlOsFileTransferStrategy::sendDiskSpace -- ");
}

int KvBrlOsFileTransferStrategy::sendFileList(SerialPort& port, DeviceFileList& list)
{
    FileListLayout layout;
    layout.sizeBytes = 8;
    layout.typed = true;
    layout.maxNameLength = kMaxPathLength;
    // The layout only points into the member string, so folder must not change until the list has
    // been collected.
    layout.folder = folder.c_str();
    return collectFileList(port, list, kListBlockLimit, layout, u"KvBrlOsFileTransferStrategy::sendFileList -- ");
}

// The exchange has two steps: the command byte is acknowledged with itself, and only then does the
// name frame follow, acknowledged with the sync byte. The text form of the name is not used; the
// frame is built from bytes.
void KvBrlOsFileTransferStrategy::folderCommand(SerialPort& port, std::uint8_t command, const char16_t*,
                                                KvStringView tag, std::uint8_t* bytes, std::size_t length)
{
    port.writeByte(command);
    expectAck(port, command, tag, kCodes);
    SlotFileTransfer::writeNameFrame(port, bytes, length, command, true);
    expectAck(port, SlotLink::kSync, tag, kCodes);
}

void KvBrlOsFileTransferStrategy::changeDirectory(SerialPort& port, const char16_t* name)
{
    const KvStringView tag = u"KvBrlOsFileTransferStrategy::ChangeDirectory -- ";
    try {
        startRunning();
        std::uint8_t bytes[kMaxPathLength + 1];
        const std::size_t length = getTargetFileName(name, name, bytes, kMaxPathLength, kNameTag);
        // A cancel noticed here ends the call quietly, with nothing sent and the remembered folder
        // unchanged.
        if (!isRunning())
            return;
        if (folder == KvStringView(name))
            return;
        // Stored before the display has answered. If the command fails, the handler below clears
        // it, so the next change is sent even for the same name.
        folder = name;
        folderCommand(port, kChangeFolder, name, tag, bytes, length);
    } catch (...) {
        // Where the display stands is no longer known.
        folder.clear();
        throw;
    }
}

void KvBrlOsFileTransferStrategy::makeDirectory(SerialPort& port, const char16_t* name)
{
    startRunning();
    std::uint8_t bytes[kMaxPathLength + 1];
    const std::size_t length = getTargetFileName(name, name, bytes, kMaxPathLength, kNameTag);
    if (!isRunning())
        return;
    folderCommand(port, kMakeFolder, name, u"KvBrlOsFileTransferStrategy::makeDirectory -- ", bytes, length);
}

void KvBrlOsFileTransferStrategy::makePath(SerialPort& port, const char16_t* path)
{
    const KvStringView tag = u"KvBrlOsFileTransferStrategy::makePath -- ";
    // Null counts as an empty path.
    const KvStringView whole(path ? path : u"");
    if (whole.empty() || whole == u"/")
        return;
    // Each level is probed by its path from the root, so a relative path
    // would depend on where the display happens to stand.
    if (whole.front() != u'/')
        throwTagged<IllegalTargetFileNameException>(tag, u"Path does not begin with \"/\".");
    // Checked before the first attempt, because the handler there swallows any KvException and
    // would take an overlong path for a missing folder.
    if (whole.size() > kMaxPathLength)
        throwTagged<IllegalTargetFileNameException>(tag, u"TargetFilename too long.");
    try {
        // If the whole path exists, this one change is enough and the levels need not be walked.
        changeDirectory(port, path);
        return;
    } catch (const KvException&) {
    }
    // The loop stops at each slash and at the end. For "/a/b", end = 2 gives "/a" and end = 4
    // gives "/a/b"; starting at 1 keeps the leading slash from being a level of its own.
    for (std::size_t end = 1; end <= whole.size(); ++end) {
        if (end != whole.size() && whole[end] != u'/')
            continue;
        if (whole[end - 1] == u'/')
            continue;  // an empty level, as in "//" or a closing "/"
        const KvString level(whole.substr(0, end));
        try {
            changeDirectory(port, level.c_str());
            continue;
        } catch (const KvException&) {
        }
        // The failed attempt cleared the remembered folder, so the second change is really sent.
        // Errors from these two calls reach the caller, and levels created earlier stay.
        makeDirectory(port, level.c_str());
        changeDirectory(port, level.c_str());
    }
}

}  // namespace KvCom
