// Where the device object gets its ports. The default factory opens real
// ports; tests install a factory that hands out simulated ones.
#ifndef KV_PLATFORM_PORTFACTORY_H
#define KV_PLATFORM_PORTFACTORY_H

#include <memory>

#include "platform/Seam.h"
#include "platform/SerialPort.h"

namespace KvCom {

class PortFactory {
public:
    virtual ~PortFactory() = default;
    // A WinSerialPort on COM n (throws as its constructor does).
    virtual std::unique_ptr<SerialPort> openComPort(int portNumber);
    // A HidPort on the device interface path (throws as its constructor does).
    virtual std::unique_ptr<SerialPort> openHidPort(const char16_t* devicePath);
};

// The same on every build: the ports it opens reach the platform through
// their own seams.
PortFactory& platformPortFactory();
using ScopedPortFactory = InstalledSeam<PortFactory>;
inline PortFactory& portFactory() { return ScopedPortFactory::current(platformPortFactory()); }

// Shorthands for the factory in force.
inline std::unique_ptr<SerialPort> openComPort(int portNumber) { return portFactory().openComPort(portNumber); }
inline std::unique_ptr<SerialPort> openHidPort(const char16_t* devicePath)
{
    return portFactory().openHidPort(devicePath);
}

}  // namespace KvCom

#endif
