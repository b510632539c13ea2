// How the tool reaches displays on this platform: the ports worth asking
// and a device object on a port named by the user.
#ifndef KV_TOOL_TOOLPORTS_H
#define KV_TOOL_TOOLPORTS_H

#include <memory>
#include <string>
#include <vector>

#include "ToolDevice.h"

namespace KvTool {

// A port name the tool cannot use on this platform.
struct BadPortName {
    std::string text;
};

struct PortCandidate {
    std::string name;
    std::string kind;  // "serial" or "hid"
};

// Every port where a display may answer, serial ports first.
std::vector<PortCandidate> candidatePorts();

// Throws NoDeviceFoundException when nothing answers, a KvException when the
// port cannot be used, BadPortName for a name of another platform.
std::unique_ptr<ToolDevice> openDisplay(const std::string& portName);

// A fresh port of the same kind, for the version handshake after building.
std::unique_ptr<KvCom::SerialPort> openRawPort(const std::string& portName);

}  // namespace KvTool

#endif
