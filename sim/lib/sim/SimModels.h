// The simulator's own catalogue of the display models: for each type code,
// model by model, whether the display keeps a service information record and
// which way it tells its serial number and how it meets USB. It is written down as the displays
// behave, not derived from the library's choice of strategies, so that the
// library's reading of a model is checked against an independent one.
#ifndef KV_SIM_SIMMODELS_H
#define KV_SIM_SIMMODELS_H

#include <cstdint>
#include <vector>

namespace KvSim {

enum class ServiceRecord {
    None,          // the display does not know the record's commands
    Kept,          // every firmware keeps it
    FromVersion2,  // firmware of protocol version 2 and later keeps it
};

enum class SerialNumberWay { None, InfoMode, Framed, Quenby };

// How the display meets USB: with a HID interface of its own, or behind the
// maker's USB-serial bridge (whose product ID is still the type code).
enum class UsbInterface { NativeHid, SerialBridge };

struct SimModel {
    std::uint8_t type;
    const char* name;
    ServiceRecord serviceRecord;
    SerialNumberWay serialNumber;
    UsbInterface usb;
};

// Every model the simulator knows, by ascending type code.
const std::vector<SimModel>& simModels();
// The model of that type; null for a code no model has (such a display
// speaks none of these exchanges).
const SimModel* findSimModel(std::uint8_t type);
// A code without a model sits behind a bridge.
UsbInterface usbInterface(std::uint8_t type);
// Whether a display of that type and protocol version keeps the record.
bool keepsServiceRecord(std::uint8_t type, int version);

}  // namespace KvSim

#endif
