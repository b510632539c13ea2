// What kind of COM port is COM n? Decided by the name of the driver service
// that runs the port, as the device installation database reports it. The
// type sets a COM port's read time-out and its settling pauses.
#ifndef KV_PLATFORM_COMPORTTYPE_H
#define KV_PLATFORM_COMPORTTYPE_H

#include <cstddef>
#include <memory>

#include "platform/Seam.h"
#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace KvCom {

// The present devices of the COM port interface class, in enumeration order.
class ComDeviceSet {
public:
    virtual ~ComDeviceSet() = default;
    virtual bool device(std::size_t index) = 0;  // false past the last device
    // The "PortName" value of the device's hardware key; false when the key
    // cannot be opened or the value is missing or not text.
    virtual bool portName(std::size_t index, KvString& name) = 0;
    // The driver service name into buffer (size characters, terminated);
    // false when it cannot be read.
    virtual bool serviceName(std::size_t index, char16_t* buffer, std::size_t size) = 0;
};

class ComDeviceSource {
public:
    virtual ~ComDeviceSource() = default;
    virtual bool isNtPlatform() = 0;
    // Null when the device set cannot be had.
    virtual std::unique_ptr<ComDeviceSet> presentComPorts() = 0;
};

ComDeviceSource& platformComDeviceSource();
using ScopedComDeviceSource = InstalledSeam<ComDeviceSource>;
inline ComDeviceSource& comDeviceSource() { return ScopedComDeviceSource::current(platformComDeviceSource()); }

constexpr const char16_t* kNativeServiceList = u"Serial";
constexpr const char16_t* kUsbAdapterServiceList = u"FTSER2K;GHUSBURT;Ser2pl";
constexpr const char16_t* kBluetoothServiceList = u"BTHMODEM;tosporte;BTDriver;VComm";

// Never throws: every failure makes the port Other.
PortType getComPortType(int portNumber);

// True when one ";"-separated piece of the list equals the name exactly.
bool serviceNameInList(const char16_t* name, const char16_t* list);
// The COM number of a "PortName" value ("COM12" gives 12); 0 when the value
// cannot be read.
int readPortNameNumber(ComDeviceSet& devices, std::size_t index);
bool getServiceName(ComDeviceSet& devices, std::size_t index, char16_t* buffer, std::size_t size);

}  // namespace KvCom

#endif
