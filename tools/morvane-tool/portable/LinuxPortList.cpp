#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "ToolPorts.h"
#include "platform/HidIo.h"
#include "platform/HidPort.h"
#include "platform/Text.h"
#include "platform/portable/HidrawBus.h"

namespace KvTool {

namespace {

// Where the kernel describes its ports and where their device files are;
// a test points both at a tree of its own.
std::string root(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    return value && *value ? value : fallback;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The kind of a tty the kernel lists, or empty for one that is no port
// (consoles, pseudo terminals, serial chips the kernel probed and did not find).
std::string kindOf(const std::string& classDir, const std::string& name)
{
    if (startsWith(name, "rfcomm"))
        return "bluetooth";
    char target[4096];
    ssize_t n = ::readlink((classDir + "/" + name + "/device").c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    target[n] = '\0';
    std::string device = target;
    if (device.find("/usb") != std::string::npos || startsWith(name, "ttyUSB") || startsWith(name, "ttyACM"))
        return "usb";
    if (device.find("bluetooth") != std::string::npos)
        return "bluetooth";
    // An 8250 chip the kernel found has a type other than 0.
    std::string type = firstLine(classDir + "/" + name + "/type");
    if (!type.empty() && type == "0")
        return {};
    return "builtin";
}

// As the candidates of -p auto: USB adapters only, each silent port costs
// a read time-out.
bool triedByAuto(const std::string& name)
{
    return startsWith(name, "ttyUSB") || startsWith(name, "ttyACM");
}

int rank(const std::string& kind)
{
    return kind == "usb" ? 0 : kind == "bluetooth" ? 1 : kind == "builtin" ? 2 : 3;
}

std::string systemCause(int error)
{
    switch (error) {
    case ENOENT: return "no such port";
    case EACCES:
    case EPERM: return "permission denied (is your user in the dialout group?)";
    case EBUSY: return "busy: another program has it open";
    case ENXIO:
    case ENODEV: return "no device behind it (unplugged?)";
    case EISDIR: return "is a directory, not a serial port";
    default: {
        std::string text = std::strerror(error);
        if (!text.empty())
            text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        return text;
    }
    }
}

}  // namespace

std::string portProblem(const std::string& portName)
{
    // Other names are refused as no device path where the display is opened.
    if (portName.empty() || portName[0] != '/')
        return {};
    struct stat info{};
    if (::stat(portName.c_str(), &info) != 0)
        return systemCause(errno);
    if (S_ISDIR(info.st_mode))
        return "is a directory, not a serial port";
    if (!S_ISCHR(info.st_mode))
        return "not a serial port (not a device file)";
    int fd = ::open(portName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return systemCause(errno);
    std::string problem;
    bool hid = startsWith(portName, "/dev/hidraw") || startsWith(portName, root("KV_TOOL_DEV", "/dev") + "/hidraw");
    termios settings{};
    if (!hid && ::tcgetattr(fd, &settings) != 0)
        problem = "not a serial port";
    // A program that opened the port for itself alone holds this lock.
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        problem = "busy: another program has it open";
    ::close(fd);
    return problem;
}

std::string portProblemBeforeOpening(const std::string& portName)
{
    return portProblem(portName);
}

std::vector<PortInfo> listPorts()
{
    std::vector<PortInfo> ports;
    std::string classDir = root("KV_TOOL_SYSFS", "/sys") + "/class/tty";
    std::string devDir = root("KV_TOOL_DEV", "/dev");
    if (DIR* dir = ::opendir(classDir.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            std::string kind = kindOf(classDir, name);
            if (kind.empty())
                continue;
            std::string path = devDir + "/" + name;
            ports.push_back({path, kind, portProblem(path), triedByAuto(name)});
        }
        ::closedir(dir);
    }
    for (const KvCom::KvString& path : KvCom::hidBus().interfacePaths()) {
        std::uint16_t product = 0;
        if (KvCom::parseHidDevicePath(path.c_str(), product) && KvCom::isAcceptedHidProductId(product)) {
            std::string node = KvCom::hidrawNodeOf(KvCom::toUtf8(path));
            ports.push_back({node, "hid", portProblem(node), true});
        }
    }
    std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
        return rank(a.kind) != rank(b.kind) ? rank(a.kind) < rank(b.kind) : a.name < b.name;
    });
    return ports;
}

}  // namespace KvTool
