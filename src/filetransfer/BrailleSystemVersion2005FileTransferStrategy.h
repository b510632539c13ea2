// Second and third firmware generations of the slot-addressed displays: 2005
// deletes and renames files; 20010 runs both transfers at the raised line
// speed and switches back to the base speed afterwards, whatever happened.
#ifndef KV_FILETRANSFER_BRAILLESYSTEMVERSION2005FILETRANSFERSTRATEGY_H
#define KV_FILETRANSFER_BRAILLESYSTEMVERSION2005FILETRANSFERSTRATEGY_H

#include "filetransfer/BrailleSystemVersion2000FileTransferStrategy.h"

namespace KvCom {

class BrailleSystemVersion2005FileTransferStrategy : public BrailleSystemVersion2000FileTransferStrategy {
public:
    void deleteFile(SerialPort& port, const char16_t* name) override;
    void renameFile(SerialPort& port, const char16_t* oldName, const char16_t* newName) override;
    bool isServiceSupported(int service) const override;
    FileTransferStrategy* clone() const override { return new BrailleSystemVersion2005FileTransferStrategy(); }
};

class BrailleSystemVersion20010FileTransferStrategy : public BrailleSystemVersion2005FileTransferStrategy {
public:
    static constexpr int kBaseBaudRate = 19200;
    static constexpr int kTransferBaudRate = 115200;

    void receiveFile(SerialPort& port, TransferDevice* device, const char16_t* sourcePath, const char16_t* targetName,
                     int tableNumber, int attribute, FileTransferSink* sink) override;
    void sendFile(SerialPort& port, TransferDevice* device, const char16_t* sourceName, const char16_t* targetPath,
                  std::uint64_t expectedSize, FileTransferSink* sink) override;
    bool isServiceSupported(int service) const override;
    FileTransferStrategy* clone() const override { return new BrailleSystemVersion20010FileTransferStrategy(); }

    // Asks the display for another line speed and follows it. Never throws:
    // a display that does not confirm leaves both sides as they were, one
    // that confirms and then stays silent makes the port fall back to 19200.
    virtual void changeBaudRate(SerialPort* port, int baudRate, std::uint8_t deviceType);

protected:
    // Runs transfer at the raised speed and switches back on every way out.
    template <class Transfer>
    void atTransferSpeed(SerialPort& port, TransferDevice* device, Transfer&& transfer);

private:
    // A transfer without a device has no type to address the speed request to.
    static bool deviceTypeOf(const TransferDevice* device, std::uint8_t& type);
};

template <class Transfer>
void BrailleSystemVersion20010FileTransferStrategy::atTransferSpeed(SerialPort& port, TransferDevice* device,
                                                                    Transfer&& transfer)
{
    std::uint8_t type = 0;
    const bool addressed = deviceTypeOf(device, type);
    if (addressed)
        changeBaudRate(&port, kTransferBaudRate, type);
    try {
        transfer();
    } catch (...) {
        if (addressed)
            changeBaudRate(&port, kBaseBaudRate, type);
        throw;
    }
    if (addressed)
        changeBaudRate(&port, kBaseBaudRate, type);
}

}  // namespace KvCom

#endif
