// Monitor mode of the simulated displays: once switched on, the display
// sends what it shows on its own.
// - Quenby (type 144): 0x05 0x07 switches on; the display sends text lines
//   ended by 0x0D. Nothing switches it off but the end of the session.
// - BrailleSystem displays (types 5, 114, 116, 120): 0x0B 0x01 switches the
//   output on, 0x0B 0x00 off; the framed 0x07 command is taken silently. In
//   the escape form the display first asks 0xFE 0x37 and streams once the
//   computer has answered 0x34; in the STX form it sends 0x02 0x00 0x0D and
//   then its lines.
// - KvBrlOs (type 84): the framed 0x07 command and 0x0B with 1 or 0, each
//   acknowledged; while on, the display sends 0x1B frames with cell images.
// The stream can be set, or chosen by name; faults by handler name hit its
// answers in order.
#ifndef KV_SIM_MONITORHANDLERS_H
#define KV_SIM_MONITORHANDLERS_H

#include <string>
#include <vector>

#include "sim/SimHandler.h"

namespace KvSim {

extern const char* const kMonitorStreamKey;     // "monitor.stream": hex, what the display streams once on
extern const char* const kMonitorSceneKey;      // "monitor.scene": text, a named stream (monitorScene)
extern const char* const kMonitorFormKey;       // "monitor.form": text, "escape" (default) or "stx"
extern const char* const kMonitorOnKey;         // "monitor.on": number, 1 while the output is on
extern const char* const kMonitorSwitchOnsKey;  // "monitor.switchons": number
extern const char* const kMonitorSwitchOffsKey; // "monitor.switchoffs": number
extern const char* const kMonitorQueriesKey;    // "monitor.queryanswers": number of 0x34 answers taken

// Delays that let the stream arrive after the purges that follow a switch-on.
constexpr std::uint32_t kMonitorStreamDelayMs = 300;

// The stream a display sends when none is set.
Bytes defaultMonitorStream(std::uint8_t deviceType, bool stxForm);
// A named stream of the display's family; empty for a name it does not know.
// "changes": the same text or cells shown again at the same place, then at
// a new place only, and text with bytes from 0x80 up (Windows-1252 "Grüße"
// and "€ 12"; cells with the upper dots; for the Quenby display, which
// passes control bytes on, also a terminal's escape sequence). What each
// family streams, and what its monitor run hands on, is listed beside it.
Bytes monitorScene(std::uint8_t deviceType, bool stxForm, const std::string& name);
// A 0x1B frame of the KvBrlOs display: position, six zero bytes, count, cells.
Bytes kvBrlOsCellFrame(std::uint8_t deviceType, std::uint8_t position, const Bytes& cells);

class QuenbyMonitorHandler final : public SimHandler {
public:
    const char* name() const override { return "monitor-quenby"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
    std::vector<SimOption> options() const override;
};

class PivraMonitorHandler final : public SimHandler {
public:
    const char* name() const override { return "monitor-pivra"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
    void sessionEnded(SimDisplay& display) override;

private:
    bool awaitingAnswer = false;
};

class KvBrlOsMonitorHandler final : public SimHandler {
public:
    const char* name() const override { return "monitor-kvbrlos"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
    void sessionEnded(SimDisplay& display) override;
};

}  // namespace KvSim

#endif
