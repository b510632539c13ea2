// What the tool calls the device's services, and how far it asks for them.
#ifndef KV_TOOL_SERVICENAMES_H
#define KV_TOOL_SERVICENAMES_H

#include <string>

#include "protocol/ServiceNumbers.h"

namespace KvTool {

// The numbers the tool asks a device about when it lists its services.
constexpr int kHighestServiceNumber = 63;

// What the service of that number offers; "service N" for a number the
// tool does not know.
std::string serviceName(int service);

}  // namespace KvTool

#endif
