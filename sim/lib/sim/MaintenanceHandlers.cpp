/*
 * Answers the maintenance commands of three groups of displays: braille table slots, battery,
 * clock and PIN, and the tables of the Quenby display. What a command changes is kept in the
 * display's SimState under the keys below, so that a later request reads back what an earlier one
 * stored. The slot and Quenby handlers are step machines, since a table arrives in several
 * exchanges and is stored only when its closing byte comes. ExtendedMaintenanceHandler has no
 * steps: each frame is complete in itself. Each handler first checks the device type and leaves
 * other displays alone.
 */
#include "sim/MaintenanceHandlers.h"

#include <algorithm>

#include "sim/SimDisplay.h"
#include "sim/SlotImage.h"

namespace KvSim {

const char* const kActiveTableKey = "table.active";
const char* const kUsedTablesKey = "tables.used";
const char* const kPinKey = "bluetooth.pin";
const char* const kBatteryKey = "battery";
const char* const kBatteryLongBodyKey = "battery.longbody";
// Counts the battery test commands received; it is not an on/off flag.
const char* const kBatteryTestKey = "battery.testmode";
const char* const kClockKey = "clock";
const char* const kQuenbyMaxTablesKey = "quenby.maxtables";
const char* const kQuenbyErasuresKey = "quenby.erasures";
const char* const kQuenbyResetsKey = "quenby.resets";

// Slot 3 gives "table.3.name". The name key also marks the slot as loaded for the used-tables
// answer.
std::string tableNameKey(int slot) { return "table." + std::to_string(slot) + ".name"; }
std::string tableDataKey(int slot) { return "table." + std::to_string(slot) + ".data"; }
// QuenbyMaintenanceHandler finds the loaded tables by this same prefix, written out there again,
// so both must change together.
std::string quenbyTableKey(const std::string& name) { return "quenby.table." + name; }

namespace {

constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kSync = 0x16;
constexpr std::uint8_t kFrameStart = 0x79;

// Error codes of the slot link the simulated display uses.
constexpr std::uint8_t kPageFrameError = 18;

bool isBrailleSystemType(std::uint8_t type) { return type == 5 || type == 114 || type == 116 || type == 120; }
bool isKvBrlOsType(std::uint8_t type) { return type == 84; }
bool isDunmereType(std::uint8_t type)
{
    switch (type) {
    case 129: case 130: case 131: case 132: case 134: case 135: case 138: case 139:
        return true;
    default:
        return false;
    }
}

// The used-tables request needs protocol 2 or 3 on the older displays, while names and slot
// switching need 3. A display with protocol 2 therefore answers 0x0F but not 0x44 or 0x45.
bool hasUsedTables(const SimDisplay& d)
{
    return isKvBrlOsType(d.deviceType()) || (isBrailleSystemType(d.deviceType()) &&
                                             (d.protocolVersion() == 2 || d.protocolVersion() == 3));
}

bool hasTableNames(const SimDisplay& d)
{
    return isKvBrlOsType(d.deviceType()) || (isBrailleSystemType(d.deviceType()) && d.protocolVersion() == 3);
}

// A value that is set may have any length, so the callers resize the result before putting it into
// a frame of fixed size.
Bytes orDefault(const SimState& state, const std::string& key, Bytes fallback)
{
    return state.has(key) ? state.bytes(key) : fallback;
}

}  // namespace

// SlotMaintenanceHandler

std::vector<SimOption> SlotMaintenanceHandler::options() const
{
    std::vector<SimOption> all;
    for (int slot = 1; slot <= 9; ++slot)
        all.push_back({tableNameKey(slot), SimOptionKind::Text, "name of the braille table in slot " + std::to_string(slot)});
    all.push_back({kActiveTableKey, SimOptionKind::Number, "active braille table slot (0 to 9)"});
    all.push_back({kUsedTablesKey, SimOptionKind::Hex, "the two bytes of the used-tables answer"});
    return all;
}

void SlotMaintenanceHandler::sessionEnded(SimDisplay&)
{
    // A transfer that was cut off is dropped, so its packets cannot end up in the next image.
    step = Step::Idle;
    current = ReceivedImage();
}

// Each step says what the next bytes mean. The order for an image is 0x03, header, then 0x03 and a
// packet for each part, and 0x04 to store it.
SimMatch SlotMaintenanceHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t type = display.deviceType();
    if (!isBrailleSystemType(type) && !isKvBrlOsType(type))
        return SimMatch::none();

    switch (step) {
    case Step::Idle:
        return idle(display, data, size);
    case Step::Header:
        return header(display, data, size);
    case Step::Packets:
        // Each packet is announced by its own 0x03, which is acknowledged before the packet itself
        // is read.
        if (data[0] == 0x03) {
            display.answer({kAck, 0x03});
            step = Step::PacketFrame;
            return SimMatch::consumed(1);
        }
        // Only this byte stores the image; the 0x43 below leaves the transfer without storing, and
        // the next 0x03 from Idle starts with an empty one.
        if (data[0] == 0x04) {
            display.answer({kAck, 0x04});
            finishImage(display);
            step = Step::Idle;
            return SimMatch::consumed(1);
        }
        if (data[0] == 0x43) {
            display.answer({kAck, 0x43});
            step = Step::Idle;
            return SimMatch::consumed(1);
        }
        // Any other byte gives up the transfer and is tried as a new command, so it is not lost.
        step = Step::Idle;
        return idle(display, data, size);
    case Step::PacketFrame: {
        bool accepted = false;
        const SimMatch match = receiveImagePacket(display, data, size, 80, current.data, accepted);
        // The step stays as it is, so the same packet is tried again from its start when more
        // bytes are there.
        if (match.kind == SimMatch::Incomplete)
            return match;
        // After a refused packet the whole image has to be sent again, beginning with the header.
        step = accepted ? Step::Packets : Step::Idle;
        return match;
    }
    case Step::ActivateSlot:
        if (size < 2)
            return SimMatch::incomplete();
        step = Step::Idle;
        // Two bytes are expected, the slot and 0x16. Slots 0 to 9 are taken; whether a table is
        // loaded in the slot is not checked.
        if (data[1] != kSync || data[0] > 9) {
            display.answer({kNak, kPageFrameError});
            return SimMatch::consumed(2);
        }
        display.state().setNumber(kActiveTableKey, data[0]);
        display.answer({kAck, kSync});
        return SimMatch::consumed(2);
    case Step::AnswerConfirmation:
        // The confirmation 0x06 0x16 is swallowed in silence. A program that skips it and sends
        // its next command right away is still served, as the byte goes to idle().
        if (data[0] != kAck) {
            step = Step::Idle;
            return idle(display, data, size);
        }
        if (size < 2)
            return SimMatch::incomplete();
        step = Step::Idle;
        return data[1] == kSync ? SimMatch::consumed(2) : idle(display, data, size);
    }
    return SimMatch::none();
}

// Handles the first byte of an exchange. Requests the model or its protocol version does not know
// return none, so that no answer comes from here.
SimMatch SlotMaintenanceHandler::idle(SimDisplay& display, const std::uint8_t* data, std::size_t)
{
    SimState& state = display.state();
    switch (data[0]) {
    case 0x03:
        current = ReceivedImage();
        display.answer({kAck, 0x03});
        step = Step::Header;
        return SimMatch::consumed(1);
    case 0x0F: {
        if (!hasUsedTables(display))
            return SimMatch::none();
        // Without a fixed setting the answer is worked out from the state: three named slots and
        // active slot 2 give 0x06 0x0F 0x03 0x02 0x16.
        std::uint8_t loaded = 0;
        for (int slot = 1; slot <= 9; ++slot)
            loaded = static_cast<std::uint8_t>(loaded + (state.has(tableNameKey(slot)) ? 1 : 0));
        Bytes used = orDefault(state, kUsedTablesKey,
                               {loaded, static_cast<std::uint8_t>(state.number(kActiveTableKey, 0))});
        // A setting that is too short is filled up with zeros and a longer one cut, so reading
        // used[0] and used[1] below stays within the vector.
        used.resize(2);
        display.answer({kAck, 0x0F, used[0], used[1], kSync});
        step = Step::AnswerConfirmation;
        return SimMatch::consumed(1);
    }
    case 0x44:
        if (!hasTableNames(display))
            return SimMatch::none();
        display.answer({kAck, 0x44});
        step = Step::ActivateSlot;
        return SimMatch::consumed(1);
    case 0x45: {
        if (!hasTableNames(display))
            return SimMatch::none();
        Bytes body;
        // All nine slots are listed in order, each as a length byte and the name. An empty name
        // still adds its zero length, otherwise the following names would move to wrong slots.
        for (int slot = 1; slot <= 9; ++slot) {
            std::string name = state.text(tableNameKey(slot));
            // The length has to fit into one byte.
            if (name.size() > 255)
                name.resize(255);
            body.push_back(static_cast<std::uint8_t>(name.size()));
            body.insert(body.end(), name.begin(), name.end());
        }
        // The body length goes low byte first. If only slot 1 has a name, "de", the body is 1 + 2
        // + 8 = 11 bytes, sent as 0x0B 0x00. The largest body, 9 * 256 = 2304 bytes, fits as well.
        Bytes answer = {kAck, 0x45, static_cast<std::uint8_t>(body.size() & 0xFF),
                        static_cast<std::uint8_t>(body.size() >> 8)};
        answer.insert(answer.end(), body.begin(), body.end());
        display.answer(answer);
        step = Step::AnswerConfirmation;
        return SimMatch::consumed(1);
    }
    default:
        return SimMatch::none();
    }
}

SimMatch SlotMaintenanceHandler::header(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    // KvBrlOs firmware dates its table headers; the older firmware does not.
    // Which form comes is the model's, never guessed from a marker byte's
    // place, which a name could take.
    const ImageDate date = isKvBrlOsType(display.deviceType()) ? ImageDate::Required : ImageDate::None;
    ImageHeader header;
    bool accepted = false;
    const SimMatch match = receiveImageHeader(display, data, size, date, header, accepted);
    if (match.kind == SimMatch::Incomplete)
        return match;
    // Idle is the outcome of a refused header; only an accepted one moves on to the packets.
    step = Step::Idle;
    if (accepted) {
        current.name = std::move(header.name);
        // Has to be read before dateTime is moved away in the next line.
        current.dated = !header.dateTime.empty();
        current.dateTime = std::move(header.dateTime);
        current.attribute = header.attribute;
        step = Step::Packets;
    }
    return match;
}

void SlotMaintenanceHandler::finishImage(SimDisplay& display)
{
    // The low four bits are the slot and the top bit must be set for the table to be stored: 0x83
    // goes to slot 3, while 0x03 and 0x8C (slot 12) change no slot.
    const int slot = current.attribute & 0x0F;
    if ((current.attribute & 0x80) && slot >= 1 && slot <= 9) {
        display.state().setText(tableNameKey(slot), std::string(current.name.begin(), current.name.end()));
        display.state().set(tableDataKey(slot), current.data);
    }
    // Every finished image is listed, also one that went into no slot.
    received.push_back(current);
    current = ReceivedImage();
}

// ExtendedMaintenanceHandler

std::vector<SimOption> ExtendedMaintenanceHandler::options() const
{
    return {
        {kPinKey, SimOptionKind::Text, "Bluetooth PIN"},
        {kBatteryKey, SimOptionKind::Hex, "the seven battery value bytes"},
        {kBatteryLongBodyKey, SimOptionKind::Number, "1: battery answer with 17 body bytes under count 8"},
        {kClockKey, SimOptionKind::Hex, "real-time clock: year (2 bytes), month, day, hour, minute, second"},
    };
}

// Frames are 0x79, type, count, command, payload, 0x16. A frame for another type or with a command
// outside 0x42 to 0x47 is left untouched for others; the clock commands belong to type 84 only.
SimMatch ExtendedMaintenanceHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t type = display.deviceType();
    if ((!isKvBrlOsType(type) && !isDunmereType(type)) || data[0] != kFrameStart)
        return SimMatch::none();
    if (size < 4)
        return SimMatch::incomplete();
    const std::uint8_t command = data[3];
    const bool clock = command == 0x44 || command == 0x45;
    if (data[1] != type || command < 0x42 || command > 0x47 || (clock && !isKvBrlOsType(type)))
        return SimMatch::none();
    // The count covers the command and the payload; start, type, count and end make up the other
    // four bytes.
    const std::size_t frame = data[2] + 4u;
    if (size < frame)
        return SimMatch::incomplete();
    // A frame without its end byte is consumed as a whole but gets no answer.
    if (data[frame - 1] != kSync)
        return SimMatch::consumed(frame);

    SimState& state = display.state();
    const Bytes acknowledgement = {kFrameStart, type, 0x02, 0x07, 0x7E, kSync};
    const std::uint8_t* payload = data + 4;
    const std::size_t payloadSize = data[2] ? data[2] - 1u : 0u;
    switch (command) {
    case 0x42: {
        Bytes values = orDefault(state, kBatteryKey, {0x0F, 0xA0, 0x0C, 0x80, 0x64, 0x01, 0x00});
        values.resize(7);
        Bytes answer = {kFrameStart, type, 0x08, 0x42};
        answer.insert(answer.end(), values.begin(), values.end());
        // The body then has 17 bytes, 1 command + 7 values + 9 zeros, while the count still says
        // 8. A reader that trusts the count finds a zero where the end byte should be.
        if (state.number(kBatteryLongBodyKey, 0) == 1)
            answer.insert(answer.end(), 9, 0x00);
        answer.push_back(kSync);
        display.answer(answer);
        break;
    }
    case 0x43:
        state.setNumber(kBatteryTestKey, state.number(kBatteryTestKey, 0) + 1);
        display.answer(acknowledgement);
        break;
    case 0x44:
        // A clock of any other length is ignored without an answer, so the stored value is seven
        // bytes whenever it comes from here.
        if (payloadSize != 7)
            break;
        state.set(kClockKey, Bytes(payload, payload + 7));
        display.answer(acknowledgement);
        break;
    case 0x45: {
        Bytes field = orDefault(state, kClockKey, {0x07, 0xEA, 0x01, 0x01, 0x0C, 0x00, 0x00});
        field.resize(7);
        Bytes answer = {kFrameStart, type, 0x08, 0x45};
        answer.insert(answer.end(), field.begin(), field.end());
        answer.push_back(kSync);
        display.answer(answer);
        break;
    }
    case 0x46: {
        // A PIN whose check byte does not match is ignored, unanswered.
        std::uint8_t sum = 0;
        // The check byte comes first and brings the sum to 0 modulo 256. For the PIN "0000" the
        // digits add up to 0xC0, so the check byte is 0x40.
        for (std::size_t i = 0; i < payloadSize; ++i)
            sum = static_cast<std::uint8_t>(sum + payload[i]);
        if (payloadSize == 0 || sum != 0)
            break;
        // Skips the check byte, which is not part of the PIN.
        state.setText(kPinKey, std::string(payload + 1, payload + payloadSize));
        display.answer(acknowledgement);
        break;
    }
    case 0x47: {
        std::string pin = state.has(kPinKey) ? state.text(kPinKey) : "0000";
        // The count is the PIN and the command byte, so "0000" gives 5. Unlike the command that
        // sets the PIN, this answer carries no check byte.
        Bytes answer = {kFrameStart, type, static_cast<std::uint8_t>(pin.size() + 1), 0x47};
        answer.insert(answer.end(), pin.begin(), pin.end());
        answer.push_back(kSync);
        display.answer(answer);
        break;
    }
    default:
        break;
    }
    return SimMatch::consumed(frame);
}

// QuenbyMaintenanceHandler

std::vector<SimOption> QuenbyMaintenanceHandler::options() const
{
    return {{kQuenbyMaxTablesKey, SimOptionKind::Number, "how many braille tables the Quenby display takes (8)"}};
}

// A table comes as 0x05 0x04, a block of 513 bytes and 0x04, each answered before the next. The
// table is held in pendingTable until the last byte.
SimMatch QuenbyMaintenanceHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    if (display.deviceType() != 144)
        return SimMatch::none();
    SimState& state = display.state();
    switch (step) {
    case Step::Idle: {
        if (data[0] != 0x05)
            return SimMatch::none();
        if (size < 2)
            return SimMatch::incomplete();
        switch (data[1]) {
        case 0x04: {
            long loaded = 0;
            for (const auto& entry : state.all())
                loaded += entry.first.rfind("quenby.table.", 0) == 0 ? 1 : 0;
            // Counts the stored tables before the name of the new one is known, so a full display
            // also refuses a table that would replace one it has.
            if (loaded >= state.number(kQuenbyMaxTablesKey, 8)) {
                display.answer({kNak, 13});
                return SimMatch::consumed(2);
            }
            display.answer({kAck});
            step = Step::Block;
            return SimMatch::consumed(2);
        }
        case 0x03: {
            for (const auto& entry : state.all())
                if (entry.first.rfind("quenby.table.", 0) == 0)
                    state.erase(entry.first);
            state.setNumber(kQuenbyErasuresKey, state.number(kQuenbyErasuresKey, 0) + 1);
            display.answer({kAck});
            return SimMatch::consumed(2);
        }
        case 0x0F:
            // The reset is only counted; no answer is sent.
            state.setNumber(kQuenbyResetsKey, state.number(kQuenbyResetsKey, 0) + 1);
            return SimMatch::consumed(2);
        case 0xFF:
            return SimMatch::consumed(2);
        default:
            return SimMatch::none();
        }
    }
    case Step::Block: {
        // An abort is two bytes long and has to be looked for before the size test, which would
        // otherwise wait for a whole block. A block starts with 0x1C, so the two cannot be
        // confused.
        if (data[0] == 0x05 && size >= 2 && data[1] == 0xFF) {
            step = Step::Idle;
            return SimMatch::consumed(2);
        }
        if (size < 513)
            return SimMatch::incomplete();
        // Layout of the block: 0x1C, 8 bytes of name, 0x0F at 9, 256 bytes of table at 10 to 265,
        // 0x17 at 266, and 0x16 at 512. The bytes from 267 to 511 are not checked.
        if (data[0] != 0x1C || data[9] != 0x0F || data[266] != 0x17 || data[512] != kSync) {
            // A file frame error: the display waits for the computer's ACK and abort.
            display.answer({kNak, 10});
            step = Step::Idle;
            return SimMatch::consumed(513);
        }
        std::string name(data + 1, data + 9);
        // Names are padded with blanks to eight characters: "de" is cut after index 1. For a name
        // of blanks alone, npos + 1 wraps to 0 and the name becomes empty.
        name.erase(name.find_last_not_of(' ') + 1);
        pendingName = name;
        pendingTable.assign(data + 10, data + 266);
        display.answer({kAck});
        step = Step::End;
        return SimMatch::consumed(513);
    }
    case Step::End:
        // The step is left in either case: without 0x04 the table is not stored, and the byte is
        // not consumed here.
        step = Step::Idle;
        if (data[0] != 0x04)
            return SimMatch::none();
        state.set(quenbyTableKey(pendingName), pendingTable);
        display.answer({kAck});
        return SimMatch::consumed(1);
    }
    return SimMatch::none();
}

}  // namespace KvSim
