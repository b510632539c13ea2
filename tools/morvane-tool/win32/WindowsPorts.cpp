/*
 * Finds the ports worth asking for a display and opens the one chosen. comNumber() decides the
 * route: a number other than 0 leads to the COM port, other names are taken as HID device paths.
 * Only openDisplay() checks the form of such a path first and throws BadPortName; openRawPort()
 * hands it on as it is.
 */
#include <cctype>

#include "ToolPorts.h"
#include "platform/ComLine.h"
#include "platform/HidIo.h"
#include "platform/HidPort.h"
#include "platform/KvException.h"
#include "platform/PortFactory.h"
#include "platform/Text.h"

namespace KvTool {

namespace {

// "COM3" or "\\.\COM12" (any case): the number; 0 for every other name.
unsigned comNumber(const std::string& name)
{
    std::string rest = name;
    if (rest.compare(0, 4, "\\\\.\\") == 0)
        rest = rest.substr(4);
    if (rest.size() < 4 || std::toupper(static_cast<unsigned char>(rest[0])) != 'C'
        || std::toupper(static_cast<unsigned char>(rest[1])) != 'O'
        || std::toupper(static_cast<unsigned char>(rest[2])) != 'M')
        return 0;
    unsigned number = 0;
    for (std::size_t i = 3; i < rest.size(); ++i) {
        // The limit is tested before the multiplication, so the number never passes 99999 and
        // cannot overflow. "COM12" gives 1, then 12; "COM3x" gives 0.
        if (!std::isdigit(static_cast<unsigned char>(rest[i])) || number > 9999)
            return 0;
        number = number * 10 + static_cast<unsigned>(rest[i] - '0');
    }
    return number;
}

constexpr unsigned kHighestComScanned = 32;

}  // namespace

std::vector<PortCandidate> candidatePorts()
{
    std::vector<PortCandidate> ports;
    for (unsigned n = 1; n <= kHighestComScanned; ++n) {
        // Set afresh for each port, so that a refusal of one is not taken for the next.
        KvCom::ComOpenError error = KvCom::ComOpenError::None;
        KvCom::KvString path = u"\\\\.\\COM" + KvCom::toDecimal(n);
        // Only ports that exist are asked; one held by another program is
        // still listed, its owner may be the resident driver.
        if (KvCom::comPortSystem().open(path.c_str(), error) || error == KvCom::ComOpenError::AccessDenied)
            ports.push_back({"COM" + std::to_string(n), "serial"});
    }
    for (const KvCom::KvString& path : KvCom::hidBus().interfacePaths()) {
        std::uint16_t product = 0;
        if (KvCom::parseHidDevicePath(path.c_str(), product))
            ports.push_back({KvCom::toUtf8(path), "hid"});
    }
    return ports;
}

std::unique_ptr<ToolDevice> openDisplay(const std::string& portName)
{
    // COM0 also yields 0, so it falls through to the path test and is refused there.
    if (unsigned n = comNumber(portName))
        return std::make_unique<ToolDevice>(n);
    if (portName.compare(0, 4, "\\\\?\\") != 0)
        throw BadPortName{"\"" + portName + "\" is neither a COM port (COM3, \\\\.\\COM12) nor a HID device path"};
    KvCom::KvString path = KvCom::fromUtf8(portName);
    return std::make_unique<ToolDevice>(path.c_str());
}

std::unique_ptr<KvCom::SerialPort> openRawPort(const std::string& portName)
{
    if (unsigned n = comNumber(portName))
        return KvCom::openComPort(static_cast<int>(n));
    KvCom::KvString path = KvCom::fromUtf8(portName);
    return KvCom::openHidPort(path.c_str());
}

}  // namespace KvTool
