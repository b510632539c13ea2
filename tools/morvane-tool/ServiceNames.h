// The device's service numbers as the tool names them, and the ones it asks
// before it changes something.
#ifndef KV_TOOL_SERVICENAMES_H
#define KV_TOOL_SERVICENAMES_H

#include <string>

namespace KvTool {

constexpr int kServiceMonitorMode = 1;
constexpr int kServiceWriteSerialNumber = 13;
// The extended maintenance set (Bluetooth PIN and battery) comes whole.
constexpr int kServiceBluetoothPin = 23;
constexpr int kHighestServiceNumber = 63;

// What the service of that number offers; "service N" for a number the
// tool does not know.
std::string serviceName(int service);

}  // namespace KvTool

#endif
