#include <algorithm>
#include <dirent.h>

#include "ToolPorts.h"
#include "platform/HidIo.h"
#include "platform/HidPort.h"
#include "platform/KvException.h"
#include "platform/portable/HidrawBus.h"
#include "platform/PortFactory.h"
#include "platform/portable/TermiosComLine.h"

namespace KvTool {

namespace {

// The device object asks for COM ports by number; here the one number the
// tool uses stands for the device file the user named.
constexpr int kToolComNumber = 1;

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
        throw BadPortName{"\"" + portName + "\" is not a device path; use /dev/ttyUSB0, /dev/ttyS0, /dev/hidraw3 or auto"};
}

bool isHidNode(const std::string& portName)
{
    return startsWith(portName, "/dev/hidraw");
}

// The interface path the HID port takes for a hidraw node the user named;
// the node itself when it is no HID display of the maker's, so that the
// port refuses it with its own message.
KvCom::KvString hidPathOf(const std::string& node)
{
    for (const KvCom::KvString& path : KvCom::hidBus().interfacePaths())
        if (KvCom::hidrawNodeOf(KvCom::toUtf8(path)) == node)
            return path;
    throw BadPortName{"\"" + node + "\" is no HID device of the maker's display (see detect)"};
}

}  // namespace

std::vector<PortCandidate> candidatePorts()
{
    std::vector<PortCandidate> ports;
    // USB adapters first: a display is far more often there than on a
    // motherboard port, and each silent port costs a read time-out.
    for (const std::string& path : devicesNamed({"ttyUSB", "ttyACM"}))
        ports.push_back({path, "serial"});
    for (const KvCom::KvString& path : KvCom::hidBus().interfacePaths()) {
        std::uint16_t product = 0;
        if (KvCom::parseHidDevicePath(path.c_str(), product) && KvCom::isAcceptedHidProductId(product))
            ports.push_back({KvCom::hidrawNodeOf(KvCom::toUtf8(path)), "hid"});
    }
    return ports;
}

std::unique_ptr<ToolDevice> openDisplay(const std::string& portName)
{
    checkName(portName);
    if (isHidNode(portName))
        return std::make_unique<ToolDevice>(hidPathOf(portName).c_str());
    KvCom::assignComPortDevice(kToolComNumber, portName);
    return std::make_unique<ToolDevice>(kToolComNumber);
}

std::unique_ptr<KvCom::SerialPort> openRawPort(const std::string& portName)
{
    checkName(portName);
    if (isHidNode(portName))
        return KvCom::openHidPort(hidPathOf(portName).c_str());
    KvCom::assignComPortDevice(kToolComNumber, portName);
    return KvCom::openComPort(kToolComNumber);
}

}  // namespace KvTool
