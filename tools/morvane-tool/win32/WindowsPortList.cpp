/*
 * Tests port names by opening them and builds the list of ports with their kinds. listPorts()
 * walks the COM numbers, drops those portProblem() reports as missing and looks up the kind of the
 * rest in the registry; accepted HID displays follow. An empty problem text means that the port
 * opened as a serial port, or that the name is a HID path, which is not tried.
 */
#include <windows.h>

#include <cctype>

#include "ToolPorts.h"
#include "platform/HidIo.h"
#include "platform/HidPort.h"
#include "platform/Text.h"

namespace KvTool {

namespace {

constexpr unsigned kHighestComScanned = 32;

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The kind of each COM port as the serial drivers enter it under
// HARDWARE\DEVICEMAP\SERIALCOMM: "\Device\Serial0" for a port of the
// computer, "\Device\BthModem0" for Bluetooth, other drivers for USB.
std::string kindFromRegistry(const std::string& comName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "serial";
    std::string kind = "serial";
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        wchar_t data[64];
        // nameSize counts characters, dataSize bytes. The call overwrites both with the lengths it
        // found, so they are set anew on each round.
        DWORD nameSize = 256, dataSize = sizeof data, type = 0;
        if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize)
            != ERROR_SUCCESS)
            break;
        if (type != REG_SZ)
            continue;
        // The value's data is the port name and its name is the driver's device. Both sides are
        // put in upper case, so "com3" matches "COM3".
        std::string port = upper(KvCom::toUtf8(reinterpret_cast<const char16_t*>(data)));
        if (port != upper(comName))
            continue;
        std::string driver = upper(KvCom::toUtf8(reinterpret_cast<const char16_t*>(name)));
        kind = driver.find("BTHMODEM") != std::string::npos ? "bluetooth"
               : driver.find("\\DEVICE\\SERIAL") == 0        ? "builtin"
                                                              : "usb";
    }
    RegCloseKey(key);
    return kind;
}

}  // namespace

std::string portProblem(const std::string& portName)
{
    if (portName.compare(0, 4, "\\\\?\\") == 0)
        return {};
    // Windows resolves bare names only up to COM9; with the prefix COM10 and above open too.
    std::string path = portName.compare(0, 4, "\\\\.\\") == 0 ? portName : "\\\\.\\" + portName;
    KvCom::KvString wide = KvCom::fromUtf8(path);
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        DCB settings{};
        settings.DCBlength = sizeof settings;
        // GetCommState fails on a handle that is no serial line, which tells other devices and
        // files from ports.
        bool serial = GetCommState(handle, &settings) != 0;
        CloseHandle(handle);
        return serial ? std::string() : "not a serial port";
    }
    // Read at once, before another call can replace the error code.
    DWORD error = GetLastError();
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "no such port";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return "busy: another program has it open";
    default: return "cannot be opened (Windows error " + std::to_string(error) + ")";
    }
}

std::string portProblemBeforeOpening(const std::string&)
{
    return {};
}

std::vector<PortInfo> listPorts()
{
    std::vector<PortInfo> ports;
    for (unsigned n = 1; n <= kHighestComScanned; ++n) {
        std::string name = "COM" + std::to_string(n);
        std::string problem = portProblem(name);
        // This compares with the exact text portProblem() returns, so the two must change
        // together. A busy port stays in the list with its problem.
        if (problem == "no such port")
            continue;
        ports.push_back({name, kindFromRegistry(name), problem, true});
    }
    for (const KvCom::KvString& path : KvCom::hidBus().interfacePaths()) {
        std::uint16_t product = 0;
        if (KvCom::parseHidDevicePath(path.c_str(), product) && KvCom::isAcceptedHidProductId(product))
            ports.push_back({KvCom::toUtf8(path), "hid", std::string(), true});
    }
    return ports;
}

}  // namespace KvTool
