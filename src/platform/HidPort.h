// A display on USB HID as a byte stream: outgoing bytes travel in output
// reports, a reader thread unpacks input reports into a ring that the reads
// take from. Displays behind the USB-serial bridge also get their serial line
// speed through a report; native HID displays only remember the rate.
#ifndef KV_PLATFORM_HIDPORT_H
#define KV_PLATFORM_HIDPORT_H

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/HidIo.h"
#include "platform/KvMutex.h"
#include "platform/PortThread.h"
#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace KvCom {

// Fixed-width text fields of the HID port, terminator included.
constexpr std::size_t kHidPortLabelSize = 20;
constexpr std::size_t kHidPathSize = 260;

// Product IDs listed by the enumeration; all but 3 equal the device type
// code of the model that carries them.
constexpr std::uint16_t kAcceptedHidProductIds[] = {3,   5,   50,  54,  56,  68,  84,  100, 114, 116,
                                                    120, 129, 130, 131, 132, 134, 135, 138, 139, 144};
// Displays with a HID interface of their own; every other product ID is a
// display behind the USB-serial bridge.
constexpr std::uint16_t kNativeHidProductIds[] = {84, 100, 129, 130, 131, 132, 134, 135, 138, 139};

bool isAcceptedHidProductId(std::uint16_t productId);
bool isNativeHidProductId(std::uint16_t productId);

// True when the path is a HID interface of the maker's vendor ID (interface 0
// of a composite device, or a device with one interface); gives the product ID.
bool parseHidDevicePath(const char16_t* path, std::uint16_t& productId);

class HidDeviceList {
public:
    HidDeviceList() = default;
    HidDeviceList(const HidDeviceList&) = delete;
    HidDeviceList& operator=(const HidDeviceList&) = delete;

    void clear();
    int count() const;
    // Keeps at most 259 characters of the path.
    void add(std::uint8_t code, const char16_t* path);
    // The code of the entry and its path (cut to fit maximum, terminator
    // included); 0 and an untouched buffer for an index beyond the end.
    std::uint8_t get(int index, char16_t* buffer, int maximum) const;

private:
    struct Entry {
        std::uint8_t code;
        char16_t path[kHidPathSize];
    };
    std::vector<std::unique_ptr<Entry>> entries;
};

// Lists every present HID interface of a display with an accepted product ID.
void enumerateHidDevices(HidDeviceList& list);

class HidPort : public SerialPort {
public:
    // Throws UnableToOpenPortException or ErrorOnInitializationException.
    explicit HidPort(const char16_t* devicePath);
    HidPort(HidBus& bus, const char16_t* devicePath);
    ~HidPort() override;

    void writeBuffer(const std::uint8_t* data, unsigned length) override;
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override { return readBuffer(buffer, length, true); }
    // Never throws; 0 when no byte arrived within the read deadline.
    std::uint8_t readByte() override;
    void purge() override;
    void setBaudRate(int rate) override;
    int getBaudRate() override { return baudRate; }
    bool supportsBaudRateChange() override { return isSerialBridge; }
    PortType getPortType() override { return PortType::UsbHid; }

    virtual unsigned readBuffer(std::uint8_t* buffer, unsigned length, bool retry);
    // Copies the path (cut to fit maximum, terminator included); its length.
    virtual int getDevicePath(char16_t* buffer, int maximum);

    // Bytes the ring holds at most; the reader drops what does not fit.
    static constexpr unsigned kRingSize = 1024;
    static constexpr std::uint32_t kReadDeadlineMs = 2000;
    static constexpr std::uint32_t kReadPollMs = 50;
    static constexpr std::uint32_t kReportTimeoutMs = 1000;

protected:
    virtual void readerLoop();
    virtual void onInputReport(const std::uint8_t* report, unsigned length);
    virtual std::unique_ptr<HidDevice> openPort(const char16_t* path);
    virtual void claimFromDriver();
    virtual void giveBackToDriver();
    [[noreturn]] virtual void throwUnableToOpen(KvStringView tag, KvStringView name);

private:
    void initializePort();
    void closeDevice();
    unsigned takeFromRing(std::uint8_t* destination, unsigned length);
    unsigned unreadBytes() const;
    void waitForData(std::uint32_t milliseconds);
    void sendControlReport(std::uint8_t id, const std::uint8_t* data, unsigned length, bool& sent);

    HidBus& bus;
    std::unique_ptr<HidDevice> handle;
    char16_t portLabel[kHidPortLabelSize];
    int baudRate = 0;
    HidCapabilities capabilities;
    std::vector<std::uint8_t> outputReport;
    std::vector<std::uint8_t> inputReport;
    bool takenFromDriver = false;
    std::uint8_t ring[kRingSize] = {};
    std::uint32_t writeIndex = 0;
    std::uint32_t readIndex = 0;
    mutable KvStdMutex ringLock;
    // dataEvent (auto reset) and stopEvent (manual reset) of the reads.
    KvStdMutex eventLock;
    std::condition_variable eventChanged;
    bool dataSignalled = false;
    bool stopSignalled = false;
    PortThread readerThread;
    bool isSerialBridge = false;
    char16_t devicePath[kHidPathSize];
};

}  // namespace KvCom

#endif
