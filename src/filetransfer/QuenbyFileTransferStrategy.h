// The Quenby display takes documents only: an eight-character name, a braille
// table digit, the text in 512-byte blocks and an index of the marks in the
// text, over the Quenby link. Everything else is refused.
#ifndef KV_FILETRANSFER_QUENBYFILETRANSFERSTRATEGY_H
#define KV_FILETRANSFER_QUENBYFILETRANSFERSTRATEGY_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filetransfer/FileTransferStrategy.h"
#include "protocol/ServiceNumbers.h"

namespace KvCom {

class KvFile;

class QuenbyFileTransferStrategy : public FileTransferStrategy {
public:
    static constexpr std::size_t kBlockSize = 512;
    static constexpr std::size_t kNameFieldSize = 10;
    static constexpr std::size_t kIndexSize = 128000;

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
    bool usesTableNumber() const override { return true; }
    void cancel() override { running.store(false); }
    bool isServiceSupported(int service) const override
    {
        return service == kServicePutFiles || service == kServiceMarkIndexOfDocuments;
    }
    FileTransferStrategy* clone() const override { return new QuenbyFileTransferStrategy(); }

    virtual void awaitAck(SerialPort& port, KvStringView tag);
    [[noreturn]] virtual void throwQuenbyDeviceError(SerialPort& port, std::uint8_t code, KvStringView tag);
    // Nine bytes of name padded with blanks, then 0; the target name, or the
    // source path when there is none.
    virtual void buildTargetFileName(const char16_t* targetName, const char16_t* sourcePath,
                                     std::uint8_t field[kNameFieldSize]);
    // The number when it lies in 0 to 9.
    virtual int checkBrailleTableNumber(int number);

    // The index of the marks 0x01 '<' x '>' in a document, as the display
    // stores it: eight bytes a mark, then 0x17, the rest blanks. Scans the
    // file in pieces; returns the length used.
    static std::size_t buildMarkIndex(KvFile& document, std::vector<std::uint8_t>& index);

private:
    std::atomic<bool> running{false};
};

}  // namespace KvCom

#endif
