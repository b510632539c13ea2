// Files on the display: copying files both ways, listing them, disk space,
// and on later generations deleting, renaming and folders. Names follow the
// display's point of view: receiveFile copies a computer file onto the
// display, sendFile fetches one from it. A strategy borrows the device's open
// port for one call; a transfer under way is stopped only through cancel.
#ifndef KV_FILETRANSFER_FILETRANSFERSTRATEGY_H
#define KV_FILETRANSFER_FILETRANSFERSTRATEGY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "filetransfer/TransferDevice.h"
#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace KvCom {

// Known to the receivers by name only.
class MorvaneDevice;

// Progress of a transfer. A single-file transfer passes 1 and 1 for the two
// counts and the same value for both members of each pair.
class FileTransferSink {
public:
    virtual void progress(MorvaneDevice* device, const char16_t* fileName, int fileCount, int fileIndex,
                          std::uint64_t totalBytes, std::uint64_t fileBytes, std::uint64_t totalDone,
                          std::uint64_t fileDone) = 0;
    // The bytes of the file the display has acknowledged so far, after every
    // block; progress above comes less often. A receiver that has to say how
    // far a broken transfer got listens here.
    virtual void crossed(std::uint64_t fileDone) { (void)fileDone; }

    virtual ~FileTransferSink() = default;
};

// One file as a display lists it.
struct DeviceFileEntry {
    static constexpr std::size_t kNameSize = 261;

    std::uint8_t marker = 0;
    char16_t fullName[kNameSize] = {};
    // fullName up to the last "/", empty when there is none.
    char16_t folder[kNameSize] = {};
    // fullName after the last "/", all of it when there is none.
    char16_t fileName[kNameSize] = {};
    // fileName, preceded by "/" for a folder (type 2).
    char16_t displayName[kNameSize] = {};
    int year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    int second = 0;
    std::uint64_t size = 0;
    int type = 0;
};

// The words of the ErrorInProtocolException a fetch ends with when the
// display sends more than the expected size: nothing of the file is kept.
extern const char16_t kMoreThanExpectedText[];

// Owned by the caller, who frees the entries; sendFileList appends to it.
using DeviceFileList = std::vector<DeviceFileEntry*>;

// The virtual slots are part of the interface: keep their order.
class FileTransferStrategy {
public:
    // The slot-addressed displays use the attribute byte and ignore the table
    // number; usesTableNumber tells the displays that do the opposite. device
    // is the calling device (null when there is none): its type addresses
    // the frames that need one, and the receiver is given it.
    virtual void receiveFile(SerialPort& port, TransferDevice* device, const char16_t* sourcePath,
                             const char16_t* targetName, int tableNumber, int attribute, FileTransferSink* sink) = 0;
    virtual void sendFile(SerialPort& port, TransferDevice* device, const char16_t* sourceName,
                          const char16_t* targetPath, std::uint64_t expectedSize, FileTransferSink* sink) = 0;
    virtual void makeDirectory(SerialPort& port, const char16_t* name) = 0;
    virtual void changeDirectory(SerialPort& port, const char16_t* name) = 0;
    virtual void makePath(SerialPort& port, const char16_t* path) = 0;
    // Appends the display's files; returns the number of entries in the list afterwards.
    virtual int sendFileList(SerialPort& port, DeviceFileList& list) = 0;
    virtual void sendDiskSpace(SerialPort& port, std::uint64_t& first, std::uint64_t& freeSpace) = 0;
    virtual void deleteFile(SerialPort& port, const char16_t* name) = 0;
    virtual void renameFile(SerialPort& port, const char16_t* oldName, const char16_t* newName) = 0;
    virtual bool usesTableNumber() const = 0;
    // From another thread: a transfer under way stops at its next check.
    virtual void cancel() = 0;
    virtual bool isServiceSupported(int service) const = 0;
    // A new strategy of the same class in its constructed state.
    virtual FileTransferStrategy* clone() const = 0;

protected:
    [[noreturn]] virtual void notSupported(KvStringView tag) const;

public:
    virtual ~FileTransferStrategy();

protected:
    FileTransferStrategy() = default;
    FileTransferStrategy(const FileTransferStrategy&) = default;
    FileTransferStrategy& operator=(const FileTransferStrategy&) = default;
};

// For displays without files: everything is refused.
class NoFileTransferStrategy : public FileTransferStrategy {
public:
    NoFileTransferStrategy() = default;

    void receiveFile(SerialPort& port, TransferDevice* device, const char16_t* sourcePath, const char16_t* targetName,
                     int tableNumber, int attribute, FileTransferSink* sink) override;
    void sendFile(SerialPort& port, TransferDevice* device, const char16_t* sourceName, const char16_t* targetPath,
                  std::uint64_t expectedSize, FileTransferSink* sink) override;
    void makeDirectory(SerialPort& port, const char16_t* name) override;
    void changeDirectory(SerialPort& port, const char16_t* name) override;
    void makePath(SerialPort& port, const char16_t* path) override;
    int sendFileList(SerialPort& port, DeviceFileList& list) override;
    void sendDiskSpace(SerialPort& port, std::uint64_t& first, std::uint64_t& freeSpace) override;
    void deleteFile(SerialPort& port, const char16_t* name) override;
    void renameFile(SerialPort& port, const char16_t* oldName, const char16_t* newName) override;
    bool usesTableNumber() const override { return false; }
    void cancel() override {}
    bool isServiceSupported(int) const override { return false; }
    FileTransferStrategy* clone() const override { return new NoFileTransferStrategy(); }
};

}  // namespace KvCom

#endif
