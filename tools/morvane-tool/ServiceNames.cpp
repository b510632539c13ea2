#include "ServiceNames.h"

namespace KvTool {

std::string serviceName(int service)
{
    // Where the strategies offer several numbers together, the name is that
    // of the group: which number stands for which operation is the device's.
    switch (service) {
    case 1: return "monitor mode";
    case 2:
    case 3: return "flash and factory reset";
    case 4: return "put files";
    case 5:
    case 6:
    case 7:
    case 8:
    case 15: return "files";
    case 9:
    case 10: return "delete and rename files";
    case 11: return "firmware";
    case 12: return "read serial number";
    case 13: return "write serial number";
    case 14: return "load braille tables";
    case 16: return "backward search in tables";
    case 17: return "mark index of documents";
    case 18:
    case 20: return "files at high line speed";
    case 19: return "tables in use";
    case 21: return "service information";
    case 22: return "table names and activation";
    case 23:
    case 24:
    case 25:
    case 26: return "Bluetooth PIN and battery";
    case 27:
    case 28: return "real-time clock";
    case 29: return "braille controller firmware";
    case 30: return "USB controller firmware";
    case 31:
    case 32: return "folders";
    }
    return "service " + std::to_string(service);
}

}  // namespace KvTool
