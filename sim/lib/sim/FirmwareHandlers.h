// The firmware side of the simulated displays:
// - the boot loader of the older displays (EPROM mode): the switch in and
//   out, the INFO handshake, the address lines of up to eight flash banks,
//   the erase, the upload of Intel HEX records into the selected bank and
//   the dot-pattern line on the cells;
// - the in-application programming of the newest family (type 84): restart
//   into the boot loader or the firmware, flash lock, erase, the records in
//   extended frames, and the installation of a secondary processor's
//   firmware with its progress frames.
// Both boot loaders take a record as Intel HEX (count, checksum) of the types
// 00, 01 and 04 only, with addresses below 16 MiB (24 bits), each address
// written once in an upload, and an end record only after data; any other
// record is refused. What they carry is kept per bank as the flash would
// hold it.
//
// Settings (SimState keys):
//   eprom.banks           number, 1, 2, 4 or 8 (8); the address lines answered
//   eprom.cells           number, cells of the dot-pattern line (the model's)
//   eprom.erase.ms        number, time until "L" after the erase (1200; -1 never)
//   eprom.reject.record   number, the record (from 0, per bank) answered wrongly
//   eprom.reject.times    number, how often it is answered wrongly (0)
//   eprom.bootloader      number, 1: the display starts in its boot loader
//   eprom.lines.ms        number, time until an address line is answered (0)
//   eprom.plugback        number, 1: a line cut by a disconnect fault is back
//                         when the program closes the port (the boot loader
//                         keeps the mode the cut left it in)
//   iap.return.ms         number, time until a restarted display is back on
//                         the bus (1500; -1 never)
//   iap.return.path       text, the HID path it comes back under (unchanged)
//   iap.reject.record     number, the record (from 0) refused (-1)
//   iap.secondary.progress  hex, the percentages reported while installing
//   iap.secondary.code    number, the end code (0)
//   iap.secondary.silent  number, 1: no progress and no end frame
//   iap.bootloader        number, 1: the display starts in its boot loader
//                         (IAP mode), as an upload that broke off leaves it
// In IAP mode the display answers the identification, the IAP commands and
// every other extended frame with a refusal; the firmware's protocols (the
// version request, the serial number, files, monitor mode) are silent.
#ifndef KV_SIM_FIRMWAREHANDLERS_H
#define KV_SIM_FIRMWAREHANDLERS_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/SimHandler.h"

namespace KvSim {

// What a flash bank holds: byte address to byte.
using FlashImage = std::map<std::uint32_t, std::uint8_t>;

// What one upload has written so far.
struct HexUpload {
    // The upper half of the address, from the last type 04 record.
    std::uint32_t upperAddress = 0;
    // The addresses written: start to end (exclusive).
    std::map<std::uint32_t, std::uint32_t> written;
};
constexpr std::uint64_t kFlashAddressLimit = 0x1000000;

// One Intel HEX record as text (":" and hex digits, no line end) into the
// image; false (and nothing changed) when the boot loader refuses it.
bool storeHexRecord(const std::uint8_t* text, std::size_t size, HexUpload& upload, FlashImage& image);

bool isEpromType(std::uint8_t type);

class EpromBootLoaderHandler final : public SimHandler {
public:
    const char* name() const override { return "eprom"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
    // In its boot loader the display hears every byte first (and before the
    // first byte, to find whether it starts there).
    bool midExchange() const override { return bootLoader || !startChecked; }
    void sessionEnded(SimDisplay& display) override;
    std::vector<SimOption> options() const override;

    bool inBootLoader() const { return bootLoader; }
    int bank() const { return selectedBank; }
    const FlashImage& flash(int bank) const;
    int erasures() const { return erased; }
    // The cell patterns of the last dot-pattern line, and how many came.
    const Bytes& dots() const { return lastDots; }
    int dotLines() const { return dotLineCount; }
    // The mode switches in the order they happened: "eprom", "flash".
    const std::vector<std::string>& switches() const { return modeSwitches; }

private:
    enum class Step { Idle, Started, Info, Upload };
    SimMatch firmware(SimDisplay& display, const std::uint8_t* data, std::size_t size);
    SimMatch bootLoader_(SimDisplay& display, const std::uint8_t* data, std::size_t size);
    SimMatch record(SimDisplay& display, const std::uint8_t* data, std::size_t size);
    SimMatch dotLine(SimDisplay& display, const std::uint8_t* data, std::size_t size);
    int banks(SimDisplay& display) const;
    void enterBootLoader(SimDisplay& display, bool on);

    bool bootLoader = false;
    bool versionAnswered = true;
    bool startChecked = false;
    Step step = Step::Idle;
    bool sawStart = false;
    int lines[3] = {0, 0, 0};
    int selectedBank = 0;
    std::map<int, FlashImage> banksHeld;
    HexUpload upload;
    long recordInBank = 0;
    long rejectionsLeft = -1;
    int erased = 0;
    // The flash holds a firmware that can start: not erased, not cut off
    // in the middle of an upload.
    bool firmwareWhole = true;
    Bytes lastDots;
    int dotLineCount = 0;
    std::vector<std::string> modeSwitches;
};

class IapHandler final : public SimHandler {
public:
    const char* name() const override { return "iap"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
    // In its boot loader the display hears every byte first (and before the
    // first byte, to find whether it starts there).
    bool midExchange() const override { return bootLoader || !startChecked; }
    std::vector<SimOption> options() const override;

    // Called when the display restarts (after its acknowledgement is on the
    // line); the HID transport makes it leave the bus.
    std::function<void(bool toBootLoader)> onRestart;

    bool inBootLoader() const { return bootLoader; }
    bool locked() const { return flashLocked; }
    const FlashImage& flash() const { return image; }
    // Every command byte received, in order (0x99, 0x4A, ...).
    const Bytes& commands() const { return received; }
    bool uploadComplete() const { return complete; }
    int restarts() const { return restartCount; }
    int aborts() const { return abortCount; }
    // The last secondary installation asked for: target byte and file name.
    int secondaryTarget() const { return lastTarget; }
    const std::string& secondaryName() const { return lastName; }

private:
    bool bootLoader = false;
    bool flashLocked = true;
    bool uploading = false;
    bool complete = false;
    FlashImage image;
    HexUpload upload;
    long recordIndex = 0;
    bool startChecked = false;
    Bytes received;
    int restartCount = 0;
    int abortCount = 0;
    int lastTarget = 0;
    std::string lastName;
};

}  // namespace KvSim

#endif
