// The four ways displays tell their serial number, and the framed displays'
// way of having it rewritten. Each handler answers only for the models that
// speak its way.
//
// Settings (SimState keys):
//   serial.number        text, the display's number (each family has a default)
//   serial.infomode.ready  number, the byte an INFO display answers 0xAE with
//                        (0x4F; any other value refuses the info mode)
//   serial.keep          number, how many characters of a number written the
//                        framed displays keep (all when not set)
#ifndef KV_SIM_SERIALNUMBERHANDLERS_H
#define KV_SIM_SERIALNUMBERHANDLERS_H

#include <string>

#include "sim/SimHandler.h"
#include "sim/SimModels.h"

namespace KvSim {

// Which way a model speaks (the model catalogue's column).
SerialNumberWay serialNumberWay(std::uint8_t type);
// The number a display of that type has when none is set.
std::string defaultSerialNumber(std::uint8_t type);
std::string serialNumberOf(SimDisplay& display);

// 0xAE → 'O'; "INFO N" → "INFOI" and a 40-byte block whose first 12 bytes
// hold the number.
class InfoModeSerialNumberHandler final : public SimHandler {
public:
    const char* name() const override { return "serial-infomode"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
    void sessionEnded(SimDisplay&) override { inInfoMode = false; }
    std::vector<SimOption> options() const override;

private:
    bool inInfoMode = false;
};

// Extended frame 0x41 reads the number, 0x40 (check byte, text) sets it.
class FramedSerialNumberHandler final : public SimHandler {
public:
    const char* name() const override { return "serial-framed"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
    std::vector<SimOption> options() const override;
};

// 0x05 0x05 → the eight characters of the number.
class QuenbySerialNumberHandler final : public SimHandler {
public:
    const char* name() const override { return "serial-quenby"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
    std::vector<SimOption> options() const override;
};

}  // namespace KvSim

#endif
