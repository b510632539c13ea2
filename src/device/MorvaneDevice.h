// One connected braille display. Built on a COM port number or a HID device
// path, it identifies the model, asks for its protocol version and chooses
// one strategy per family of operations. Each operation takes the port for
// its own duration (a transaction) so that the resident driver can use it in
// between, hands it to the strategy and closes it again.
#ifndef KV_DEVICE_MORVANEDEVICE_H
#define KV_DEVICE_MORVANEDEVICE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "device/DeviceNameSource.h"
#include "device/MonitorModeStrategy.h"
#include "device/SerialNumberRequestStrategy.h"
#include "filetransfer/FileTransferStrategy.h"
#include "firmware/FirmwareUploadStrategy.h"
#include "firmware/UploadDevice.h"
#include "maintenance/DeviceMaintenanceStrategy.h"
#include "platform/KvMutex.h"
#include "platform/SerialPort.h"
#include "platform/Text.h"
#include "serviceinfo/ServiceInfoMaintenanceStrategy.h"

namespace KvCom {

class ServiceInfo;

// The virtual slots are part of the interface: keep their order.
class MorvaneDevice {
public:
    static constexpr std::size_t kPortNameSize = 260;
    // The serial number buffer of getServiceInformationAndSerialNumber.
    static constexpr std::size_t kSerialNumberBufferSize = 41;

    // Both throw NoDeviceFoundException when no display answers.
    explicit MorvaneDevice(unsigned comPortNumber);
    explicit MorvaneDevice(const char16_t* hidDevicePath);

    virtual ~MorvaneDevice();
    virtual MorvaneDevice* clone() const;
    virtual bool isServiceSupported(int service) const;
    virtual bool supportsExtendedFileTransfer() const;
    virtual KvString getDeviceName(DeviceNameSource* source) const;
    virtual int getNumberOfCells() const;
    virtual unsigned getComPortNumber() const { return comPortNumber; }
    virtual std::uint8_t getDeviceType() const { return deviceType; }
    // An operation holds the port.
    virtual bool isBusy();

    virtual void receiveFile(const char16_t* localPath, const char16_t* targetName, int tableNumber, int attribute,
                             FileTransferSink* sink);
    virtual void sendFile(const char16_t* sourceName, const char16_t* localTargetPath, std::uint64_t expectedSize,
                          FileTransferSink* sink);
    // A null list gives 0 without touching the port.
    virtual int sendFileList(DeviceFileList* list);
    virtual void sendDiskSpace(std::uint64_t& first, std::uint64_t& freeSpace);
    virtual void deleteFile(const char16_t* name);
    virtual void renameFile(const char16_t* oldName, const char16_t* newName);
    virtual bool usesTableNumber() const;
    // From any thread, without the lock: a running transfer stops at its next check.
    virtual void cancelTransfer();

    // The listener is not owned and must outlive monitor mode. A run that
    // its listener ends by throwing sends the display's switch-off like any
    // other end; monitor mode is then off (isMonitorModeOn is false) and
    // stopMonitorMode passes the listener's exception on.
    virtual void startMonitorMode(MonitorModeListener* listener);
    virtual void stopMonitorMode();
    virtual bool isMonitorModeOn() const { return monitorListener.load() != nullptr; }

    virtual void receiveBrailleTable(const std::uint8_t* table, const char16_t* name, int slot, bool backwardSearch);
    virtual bool usesBrailleTableSlots() const;
    virtual void getUsedBrailleTables(int& first, int& second);
    virtual void activateBrailleTable(int slot);
    virtual void getBrailleTablesNames(BrailleTableNames& names);
    virtual void deleteFlash();
    virtual void doFactoryReset();
    virtual void setBluetoothPin(const char16_t* pin);
    virtual void getBluetoothPin(char16_t* buffer, unsigned size);
    virtual void requestBatteryInfo(BatteryInfo* info);
    virtual void startBatteryTestMode();
    virtual void setRealTimeClock(const std::uint8_t* dateTime);
    virtual void getRealTimeClock(DeviceDateTime* dateTime);

    // The number read when the device was built; the argument is not used.
    virtual KvString getSerialNumber(int unused = 0) const;
    virtual void setSerialNumber(KvStringView text);
    virtual bool hasValidSerialNumber() const;
    virtual bool hasDefaultSerialNumber() const;
    virtual int getDeliveryYear() const;

    virtual void loadFirmware(const char16_t* path, FirmwareUploadSink* sink);
    virtual void loadBrailleFirmware(const char16_t* path, SecondaryFirmwareUploadProgressSink* sink);
    virtual void loadUsbFirmware(const char16_t* path, SecondaryFirmwareUploadProgressSink* sink);
    // After a firmware change: asks for the version again and chooses new
    // strategies; throws LostConnectionException and keeps the old ones when
    // no version comes.
    virtual void updateDeviceProperties();

    // Writes the record into the display.
    virtual void receiveServiceInformation(const ServiceInfo& info);
    // Reads the record from the display.
    virtual void sendServiceInformation(ServiceInfo& info);
    // In one transaction: the serial number into serialNumber (at least
    // kSerialNumberBufferSize characters; empty when there is none), then the
    // record from the display.
    virtual void getServiceInformationAndSerialNumber(ServiceInfo& info, char16_t* serialNumber);
    virtual bool isHidDevice() const { return comPortNumber == 0; }

    // The two handshakes; 0 means no answer.
    virtual std::uint8_t identifyDevice(SerialPort& port);
    virtual int requestProtocolVersion(SerialPort& port);

    // Each creator stores its strategy in the device and returns it.
    virtual ServiceInfoMaintenanceStrategy* createServiceInfoStrategy(int version);
    virtual SerialNumberRequestStrategy* createSerialNumberStrategy(SerialPort& port, int version);
    virtual FirmwareUploadStrategy* createFirmwareUploadStrategy(int version);
    virtual FileTransferStrategy* createFileTransferStrategy(int version);
    virtual DeviceMaintenanceStrategy* createMaintenanceStrategy(int version);
    virtual MonitorModeStrategy* createMonitorModeStrategy(int version);

    // Take and give back the port; monitor is true for the monitor thread.
    // An operation that finds the port taken fails with
    // MethodCollisionException (tag + the port-blocked text).
    virtual bool beginTransaction(KvStringView tag, bool monitor);
    virtual void endTransaction(bool monitor);

    // For the firmware upload that finds the display again under a new HID
    // path: replaces the open port by one on that path and hands it out.
    void reopenPort(SerialPort*& newPort, const char16_t* path);
    static void startMonitorModeThreadFunction(MorvaneDevice* device);

    const KvString& getPortName() const { return portName; }
    // The version the strategies were chosen for; 0 when none came.
    int getProtocolVersion() const { return protocolVersion; }

    // This device as the file transfer and firmware strategies know it.
    UploadDevice& forStrategies() { return strategyView; }

protected:
    MorvaneDevice(const MorvaneDevice& other);
    MorvaneDevice& operator=(const MorvaneDevice&) = delete;

private:

    void build(std::unique_ptr<SerialPort> temporaryPort);
    void createStrategies(SerialPort& port, int version);
    std::unique_ptr<SerialPort> openPort();
    void closePortLocked();
    bool startMonitorThread();
    void waitForMonitorThreads();
    template <class Body>
    void transaction(const char16_t* tag, Body&& body);
    void loadSecondaryFirmware(const char16_t* tag, const char16_t* displayFileName, int target,
                               const char16_t* path, SecondaryFirmwareUploadProgressSink* sink);

    // A member rather than a base class, so that the device's own virtual
    // slots keep their order. It asks the device through its virtual
    // operations, as a caller would.
    class StrategyView final : public UploadDevice {
    public:
        explicit StrategyView(MorvaneDevice& owner) : UploadDevice(&owner), device(owner) {}
        std::uint8_t getDeviceType() const override { return device.getDeviceType(); }
        int getNumberOfCells() const override { return device.getNumberOfCells(); }
        const KvString& getPortName() const override { return device.getPortName(); }
        void reopenPort(SerialPort*& newPort, const char16_t* path) override { device.reopenPort(newPort, path); }

    private:
        MorvaneDevice& device;
    };
    // Declared before the strategies, which hold it, so that it outlives them.
    StrategyView strategyView{*this};

protected:
    // Held for the device's lifetime; a subclass may put others in place
    // while no operation runs.
    std::unique_ptr<ServiceInfoMaintenanceStrategy> serviceInfoStrategy;
    std::unique_ptr<SerialNumberRequestStrategy> serialNumberStrategy;
    std::unique_ptr<FirmwareUploadStrategy> firmwareUploadStrategy;
    std::unique_ptr<FileTransferStrategy> fileTransferStrategy;
    std::unique_ptr<DeviceMaintenanceStrategy> maintenanceStrategy;
    std::unique_ptr<MonitorModeStrategy> monitorModeStrategy;

private:
    std::unique_ptr<SerialPort> port;
    int portState = 0;
    unsigned comPortNumber = 0;
    std::uint8_t deviceType = 0;
    int protocolVersion = 0;
    KvString portName;
    std::atomic<MonitorModeListener*> monitorListener{nullptr};
    KvWinMutex portMutex;
    KvWinEvent monitorEndedEvent;

    // Monitor threads are never joined; the device waits for the last of
    // them to leave before it goes away.
    KvStdMutex threadsLock;
    std::condition_variable threadsDone;
    int liveMonitorThreads = 0;
};

}  // namespace KvCom

#endif
