// File transfer of the newest firmware family: folders, a date and time per
// file, blocks of 512 bytes, 64-bit disk space and file sizes. Deleting,
// renaming and the line speed are those of the 20010 generation.
#ifndef KV_FILETRANSFER_KVBRLOSFILETRANSFERSTRATEGY_H
#define KV_FILETRANSFER_KVBRLOSFILETRANSFERSTRATEGY_H

#include "filetransfer/BrailleSystemVersion2005FileTransferStrategy.h"

namespace KvCom {

class KvBrlOsFileTransferStrategy : public BrailleSystemVersion20010FileTransferStrategy {
public:
    static constexpr std::size_t kMaxPathLength = 260;

    void receiveFile(SerialPort& port, TransferDevice* device, const char16_t* sourcePath, const char16_t* targetName,
                     int tableNumber, int attribute, FileTransferSink* sink) override;
    void sendFile(SerialPort& port, TransferDevice* device, const char16_t* sourceName, const char16_t* targetPath,
                  std::uint64_t expectedSize, FileTransferSink* sink) override;
    void makeDirectory(SerialPort& port, const char16_t* name) override;
    // Sends nothing when the folder is already the current one.
    void changeDirectory(SerialPort& port, const char16_t* name) override;
    // Creates every missing level of an absolute path and ends in it.
    void makePath(SerialPort& port, const char16_t* path) override;
    int sendFileList(SerialPort& port, DeviceFileList& list) override;
    void sendDiskSpace(SerialPort& port, std::uint64_t& first, std::uint64_t& freeSpace) override;
    bool isServiceSupported(int service) const override;
    FileTransferStrategy* clone() const override { return new KvBrlOsFileTransferStrategy(); }

    // Where the computer believes the display stands; empty: not known.
    const KvString& currentFolder() const { return folder; }

private:
    static const Generation kGeneration;
    void folderCommand(SerialPort& port, std::uint8_t command, const char16_t* name, KvStringView tag,
                       std::uint8_t* bytes, std::size_t length);

    KvString folder;
};

}  // namespace KvCom

#endif
