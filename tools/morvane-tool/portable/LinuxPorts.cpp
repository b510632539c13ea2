#include <algorithm>
#include <dirent.h>

#include "ToolPorts.h"
#include "platform/KvException.h"
#include "platform/PortFactory.h"
#include "platform/portable/PosixSerialPort.h"

namespace KvTool {

namespace {

// The device object asks for COM ports by number; here the one number the
// tool uses stands for the device file the user named.
constexpr unsigned kToolComNumber = 1;

class DevicePathPortFactory final : public KvCom::PortFactory {
public:
    explicit DevicePathPortFactory(std::string devicePath) : path(std::move(devicePath)) {}
    std::unique_ptr<KvCom::SerialPort> openComPort(int) override
    {
        return std::make_unique<KvCom::PosixSerialPort>(path);
    }

private:
    std::string path;
};

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> devicesNamed(const std::vector<std::string>& prefixes)
{
    std::vector<std::string> found;
    DIR* dir = ::opendir("/dev");
    if (!dir)
        return found;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        for (const std::string& prefix : prefixes)
            if (startsWith(name, prefix) && name.size() > prefix.size())
                found.push_back("/dev/" + name);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

void checkName(const std::string& portName)
{
    if (!startsWith(portName, "/"))
        throw BadPortName{"\"" + portName + "\" is not a device path; use /dev/ttyUSB0, /dev/ttyS0 or auto"};
    if (startsWith(portName, "/dev/hidraw"))
        throw BadPortName{"\"" + portName + "\": HID displays are not reached by this build yet; use its serial port"};
}

// Holds the factory for the device objects the tool builds; they open their
// ports through it for every operation.
std::unique_ptr<DevicePathPortFactory> factory;
std::unique_ptr<KvCom::ScopedPortFactory> installed;

}  // namespace

std::vector<PortCandidate> candidatePorts()
{
    std::vector<PortCandidate> ports;
    // USB adapters first: a display is far more often there than on a
    // motherboard port, and each silent port costs a read time-out.
    for (const std::string& path : devicesNamed({"ttyUSB", "ttyACM"}))
        ports.push_back({path, "serial"});
    return ports;
}

std::unique_ptr<ToolDevice> openDisplay(const std::string& portName)
{
    checkName(portName);
    installed.reset();
    factory = std::make_unique<DevicePathPortFactory>(portName);
    installed = std::make_unique<KvCom::ScopedPortFactory>(*factory);
    return std::make_unique<ToolDevice>(kToolComNumber);
}

std::unique_ptr<KvCom::SerialPort> openRawPort(const std::string& portName)
{
    checkName(portName);
    return std::make_unique<KvCom::PosixSerialPort>(portName);
}

}  // namespace KvTool
