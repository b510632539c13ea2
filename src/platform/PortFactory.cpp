#include "platform/PortFactory.h"

#include "platform/HidPort.h"
#include "platform/Seam.h"
#include "platform/WinSerialPort.h"

namespace KvCom {

namespace {
using Seam = InstalledSeam<PortFactory>;
}

std::unique_ptr<SerialPort> PortFactory::openComPort(int portNumber)
{
    return std::make_unique<WinSerialPort>(portNumber);
}

std::unique_ptr<SerialPort> PortFactory::openHidPort(const char16_t* devicePath)
{
    return std::make_unique<HidPort>(devicePath);
}

PortFactory& portFactory()
{
    static PortFactory platformFactory;
    return Seam::current(platformFactory);
}

ScopedPortFactory::ScopedPortFactory(PortFactory& replacement) : installed(new Seam(replacement)) {}

ScopedPortFactory::~ScopedPortFactory()
{
    delete static_cast<Seam*>(installed);
}

}  // namespace KvCom
