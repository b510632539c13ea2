// The maintenance side of the simulated displays:
// - the slot-addressed displays (Sindra, Tobric, Pellin and the KvBrlOs
//   firmware): file images into table slots over the command/acknowledge
//   link, the used-tables answer, table activation and the names list;
// - the extended frame displays (KvBrlOs and Dunmere): Bluetooth PIN, battery
//   data and test mode, real-time clock;
// - the Quenby link: named tables in 512-byte blocks, flash erase, factory
//   reset, abort.
// What the display holds lives in the display's state under the keys below,
// so tests and the command line can set it and read it back.
#ifndef KV_SIM_MAINTENANCEHANDLERS_H
#define KV_SIM_MAINTENANCEHANDLERS_H

#include <string>
#include <vector>

#include "sim/SimHandler.h"

namespace KvSim {

// State keys. Slot N is 1 to 9.
std::string tableNameKey(int slot);  // "table.N.name": text
std::string tableDataKey(int slot);  // "table.N.data": the 256 table bytes
extern const char* const kActiveTableKey;        // "table.active": number
extern const char* const kUsedTablesKey;         // "tables.used": 2 bytes; default: tables loaded, active slot
extern const char* const kPinKey;                // "bluetooth.pin": text
extern const char* const kBatteryKey;            // "battery": the 7 value bytes
extern const char* const kBatteryLongBodyKey;    // "battery.longbody": 1 sends 16 value bytes under count 8
extern const char* const kBatteryTestKey;        // "battery.testmode": how often it was started
extern const char* const kClockKey;              // "clock": the 7-byte date and time field
extern const char* const kQuenbyMaxTablesKey;    // "quenby.maxtables": number, default 8
extern const char* const kQuenbyErasuresKey;     // "quenby.erasures": number
extern const char* const kQuenbyResetsKey;       // "quenby.resets": number
std::string quenbyTableKey(const std::string& name);  // "quenby.table.NAME": the 256 table bytes

// A file image as the display received it.
struct ReceivedImage {
    Bytes name;
    std::uint8_t attribute = 0;
    bool dated = false;
    Bytes dateTime;
    Bytes data;
};

class SlotMaintenanceHandler final : public SimHandler {
public:
    const char* name() const override { return "slot-maintenance"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
    // From the first 0x03 to the end of the image (and while an answer waits
    // for its confirmation) the bytes are this exchange's: a header frame is
    // taken by its length, and a length byte of 0x0C or 0xFF is no command.
    bool midExchange() const override { return step != Step::Idle; }
    void sessionEnded(SimDisplay& display) override;
    std::vector<SimOption> options() const override;

    // Every image completed since the display was made, tables and files.
    const std::vector<ReceivedImage>& images() const { return received; }

private:
    enum class Step { Idle, Header, Packets, PacketFrame, ActivateSlot, AnswerConfirmation };
    SimMatch idle(SimDisplay& display, const std::uint8_t* data, std::size_t size);
    SimMatch header(SimDisplay& display, const std::uint8_t* data, std::size_t size);
    void finishImage(SimDisplay& display);

    Step step = Step::Idle;
    ReceivedImage current;
    std::vector<ReceivedImage> received;
};

class ExtendedMaintenanceHandler final : public SimHandler {
public:
    const char* name() const override { return "extended-maintenance"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
    std::vector<SimOption> options() const override;
};

class QuenbyMaintenanceHandler final : public SimHandler {
public:
    const char* name() const override { return "quenby-maintenance"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
    // A table block is 513 bytes taken whole, whatever its name bytes spell.
    bool midExchange() const override { return step != Step::Idle; }
    void sessionEnded(SimDisplay& display) override { step = Step::Idle; }
    std::vector<SimOption> options() const override;

private:
    enum class Step { Idle, Block, End };
    Step step = Step::Idle;
    std::string pendingName;
    Bytes pendingTable;
};

}  // namespace KvSim

#endif
