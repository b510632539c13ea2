/*
 * Makes each default port as a new WinSerialPort or HidPort that the caller owns, and keeps the
 * single factory used while no other is installed.
 */
#include "platform/PortFactory.h"

#include "platform/HidPort.h"
#include "platform/WinSerialPort.h"

namespace KvCom {

std::unique_ptr<SerialPort> PortFactory::openComPort(int portNumber)
{
    return std::make_unique<WinSerialPort>(portNumber);
}

std::unique_ptr<SerialPort> PortFactory::openHidPort(const char16_t* devicePath)
{
    return std::make_unique<HidPort>(devicePath);
}

PortFactory& platformPortFactory()
{
    static PortFactory factory;
    return factory;
}

}  // namespace KvCom
