// File transfer of the slot-addressed displays, first firmware generation:
// files both ways in small blocks over the command/acknowledge link, the file
// list and the free space. The later generations and the newest firmware
// family derive from it and change the limits and the header.
#ifndef KV_FILETRANSFER_BRAILLESYSTEMVERSION2000FILETRANSFERSTRATEGY_H
#define KV_FILETRANSFER_BRAILLESYSTEMVERSION2000FILETRANSFERSTRATEGY_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "filetransfer/FileListBody.h"
#include "filetransfer/FileTransferStrategy.h"

namespace KvCom {

class BrailleSystemVersion2000FileTransferStrategy : public FileTransferStrategy {
public:
    BrailleSystemVersion2000FileTransferStrategy() = default;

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
    void cancel() override { running.store(false); }
    bool isServiceSupported(int service) const override;
    FileTransferStrategy* clone() const override { return new BrailleSystemVersion2000FileTransferStrategy(); }

    // False after construction and after a cancel, true once a transfer started.
    bool isRunning() const { return running.load(); }

protected:
    // What one firmware generation allows; the base generation's values first.
    struct Generation {
        const char16_t* receiveTag;
        const char16_t* sendTag;
        const char16_t* nameTag;
        std::size_t maxNameLength;     // 64
        std::size_t packetSize;        // 78: what the display's receive buffer takes
        std::size_t maxDisplayBlock;   // 80: the largest block the display sends
        std::uint64_t progressDivisor; // 80
        bool dated;                    // header with the file's date; progress after every block
    };
    static const Generation kBaseGeneration;

    void doReceiveFile(SerialPort& port, TransferDevice* device, const char16_t* sourcePath,
                       const char16_t* targetName, int attribute, FileTransferSink* sink, const Generation& g);
    void doSendFile(SerialPort& port, TransferDevice* device, const char16_t* sourceName, const char16_t* targetPath,
                    std::uint64_t expectedSize, FileTransferSink* sink, const Generation& g);
    // The list body in blocks of at most blockLimit bytes, then its entries.
    int collectFileList(SerialPort& port, DeviceFileList& list, std::size_t blockLimit, const FileListLayout& layout,
                        KvStringView tag);
    // Two values of width bytes each, most significant first, then SYNC.
    void readDiskSpace(SerialPort& port, std::uint64_t& first, std::uint64_t& freeSpace, std::size_t width,
                       KvStringView tag);

    // Checks source and target and converts the target, without leading tabs
    // and blanks, into out (maxLength bytes and a terminator); returns its length.
    static std::size_t getTargetFileName(const char16_t* sourcePath, const char16_t* targetName, std::uint8_t* out,
                                         std::size_t maxLength, KvStringView tag);

    void startRunning() { running.store(true); }

private:
    // Written by cancel from another thread, read by the transfer at block boundaries.
    std::atomic<bool> running{false};
};

}  // namespace KvCom

#endif
