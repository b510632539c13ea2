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

// A port of this computer as "ports" lists it.
struct PortInfo {
    std::string name;
    std::string kind;      // "usb", "bluetooth", "builtin", "hid", or "serial" when the system names no driver
    std::string problem;   // why it cannot be opened; empty when it can
    bool tried = false;    // whether -p auto and detect ask it
};

// Every serial and HID port, whether the tool tries it or not.
std::vector<PortInfo> listPorts();

// Why the port of that name cannot be opened, in plain words ("no such
// port", "busy: another program has it open", "not a serial port"); empty
// when nothing is in the way. Nothing is sent on the port.
std::string portProblem(const std::string& portName);
// The same check where it is safe before the library opens the port; on
// Windows the library first asks the resident driver to let a port in use
// go, so there the check waits for a failure.
std::string portProblemBeforeOpening(const std::string& portName);

// Throws NoDeviceFoundException when nothing answers, a KvException when the
// port cannot be used, BadPortName for a name of another platform.
std::unique_ptr<ToolDevice> openDisplay(const std::string& portName);

// A fresh port of the same kind, for the version handshake after building.
std::unique_ptr<KvCom::SerialPort> openRawPort(const std::string& portName);

}  // namespace KvTool

#endif
