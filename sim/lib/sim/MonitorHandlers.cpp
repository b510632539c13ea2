/*
 * Plays the display's side of monitor mode for three display families: each handler recognises its
 * own switch commands, records the switch in the display's state and queues text or cells as the
 * answer. streamOf picks what is streamed, from the state first and from the built-in streams
 * otherwise. A command may arrive in pieces; a partial one yields Incomplete and changes nothing
 * until the rest is there. The handlers read data[0] without looking at size, so they need at
 * least one byte.
 */
#include "sim/MonitorHandlers.h"

#include <initializer_list>
#include <string>

#include "sim/SimDisplay.h"

namespace KvSim {

// The first three keys are settings read here; the other four are written by the handlers, as one
// 0/1 flag and three counters.
const char* const kMonitorStreamKey = "monitor.stream";
const char* const kMonitorSceneKey = "monitor.scene";
const char* const kMonitorFormKey = "monitor.form";
const char* const kMonitorOnKey = "monitor.on";
const char* const kMonitorSwitchOnsKey = "monitor.switchons";
const char* const kMonitorSwitchOffsKey = "monitor.switchoffs";
const char* const kMonitorQueriesKey = "monitor.queryanswers";

namespace {

constexpr std::uint8_t kFrameStart = 0x79;
constexpr std::uint8_t kFrameEnd = 0x16;

bool isBrailleSystemType(std::uint8_t type) { return type == 5 || type == 114 || type == 116 || type == 120; }

// A key not yet set counts as 0, so the first call stores 1.
void count(SimState& state, const char* key)
{
    state.setNumber(key, state.number(key, 0) + 1);
}

// A set stream wins over a scene, and a scene over the default. monitorScene returns nothing for a
// name it does not know, so a misspelt scene ends up as the default stream.
Bytes streamOf(SimDisplay& display, bool stx)
{
    if (display.state().has(kMonitorStreamKey))
        return display.state().bytes(kMonitorStreamKey);
    if (display.state().has(kMonitorSceneKey)) {
        Bytes scene = monitorScene(display.deviceType(), stx, display.state().text(kMonitorSceneKey));
        if (!scene.empty())
            return scene;
    }
    return defaultMonitorStream(display.deviceType(), stx);
}

void append(Bytes& to, const std::string& text)
{
    to.insert(to.end(), text.begin(), text.end());
}

void append(Bytes& to, std::initializer_list<std::uint8_t> bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

void append(Bytes& to, const Bytes& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Any text other than "stx" selects the escape form.
bool stxForm(SimDisplay& display)
{
    return display.state().text(kMonitorFormKey) == "stx";
}

// Switching on twice leaves the flag at 1 but raises the counter to 2, so repeated commands stay
// visible in the state.
void switchedOn(SimDisplay& display)
{
    display.state().setNumber(kMonitorOnKey, 1);
    count(display.state(), kMonitorSwitchOnsKey);
}

void switchedOff(SimDisplay& display)
{
    display.state().setNumber(kMonitorOnKey, 0);
    count(display.state(), kMonitorSwitchOffsKey);
}

// An extended frame of this display with the given command; Incomplete
// while it is still arriving, NoMatch for anything else.
SimMatch frame(SimDisplay& display, const std::uint8_t* data, std::size_t size, std::uint8_t command)
{
    if (data[0] != kFrameStart)
        return SimMatch::none();
    // The command is the fourth byte, so nothing can be ruled out after the start byte until four
    // bytes are there.
    if (size < 4)
        return SimMatch::incomplete();
    if (data[1] != display.deviceType() || data[3] != command)
        return SimMatch::none();
    // The length byte counts what follows the command, end byte included; the 4 adds start, type,
    // length and command. A length of 2 makes a frame of 6 bytes.
    const std::size_t length = data[2] + 4u;
    if (size < length)
        return SimMatch::incomplete();
    if (data[length - 1] != kFrameEnd)
        return SimMatch::none();
    return SimMatch::consumed(length);
}

}  // namespace

Bytes defaultMonitorStream(std::uint8_t deviceType, bool stx)
{
    const std::string text = "HELLO";
    if (deviceType == 144) {
        Bytes s = {0x06};
        s.insert(s.end(), text.begin(), text.end());
        s.push_back(0x0D);
        return s;
    }
    if (deviceType == 84)
        return kvBrlOsCellFrame(deviceType, 0xFF, {0x01, 0x80, 0x03});
    // The STX form puts the position before the text, as 0x02 and the position plus 40: 0x2A is
    // 42, so HELLO stands at 2. The escape form puts it after the text: 0xFE 0x47 0x05 0x00 places
    // HELLO at 5.
    Bytes s;
    if (stx) {
        s = {0x02, 0x2A};
        s.insert(s.end(), text.begin(), text.end());
        s.push_back(0x0D);
    } else {
        s.assign(text.begin(), text.end());
        s.insert(s.end(), {0xFE, 0x47, 0x05, 0x00});
    }
    return s;
}

Bytes monitorScene(std::uint8_t deviceType, bool stx, const std::string& name)
{
    if (name != "changes")
        return {};
    // "Grüße" and "€ 12" in Windows-1252.
    const std::string greeting = "Gr\xFC\xDF" "e";
    // The space ends the \x80 escape. In the greeting the literal is split instead, because "e" is
    // a hex digit and would be read as part of \xDF.
    const std::string price = "\x80 12";
    Bytes s;
    if (deviceType == 144) {
        // HELLO, (HELLO again), Grüße, a terminal's colour command, € 12;
        // the display has no positions.
        append(s, {0x06});
        // The 0x06 opens the stream once; after that 0x0D alone separates the lines.
        for (const std::string& line :
             {std::string("HELLO"), std::string("HELLO"), greeting, std::string("\x1B[31mRED"), price}) {
            append(s, line);
            append(s, {0x0D});
        }
        return s;
    }
    if (deviceType == 84) {
        // Cells at 0, the same again, the same at 3, the upper dots at 3.
        const Bytes cells = {0x01, 0x80, 0x03};
        append(s, kvBrlOsCellFrame(deviceType, 0xFF, cells));
        append(s, kvBrlOsCellFrame(deviceType, 0xFF, cells));
        append(s, kvBrlOsCellFrame(deviceType, 0x03, cells));
        append(s, kvBrlOsCellFrame(deviceType, 0x03, {0xFF, 0xC0, 0x7F}));
        return s;
    }
    if (stx) {
        // XYZ at -40, at 0, at 0 again without a new position (handed on a
        // second time, unchanged), Grüße at 0, € 12 at 1.
        append(s, {0x02, 0x00});
        // The byte after 0x02 is the position plus 40: 0x00 gives -40, 0x28 gives 0 and 0x29 gives
        // 1. The third XYZ and the greeting have no 0x02 in front, so they stay at 0.
        append(s, "XYZ");
        append(s, {0x0D, 0x02, 0x28});
        append(s, "XYZ");
        append(s, {0x0D});
        append(s, "XYZ");
        append(s, {0x0D});
        append(s, greeting);
        append(s, {0x0D, 0x02, 0x29});
        append(s, price);
        append(s, {0x0D});
        return s;
    }
    // HELLO at 5, again at 5 (not handed on), at 7, Grüße at 7, € 12 as a
    // line of its own (position 0).
    append(s, "HELLO");
    append(s, {0xFE, 0x47, 0x05, 0x00});
    append(s, "HELLO");
    append(s, {0xFE, 0x47, 0x05, 0x00});
    append(s, "HELLO");
    append(s, {0xFE, 0x47, 0x07, 0x00});
    append(s, greeting);
    append(s, {0xFE, 0x47, 0x07, 0x00});
    append(s, price);
    append(s, {0xFE, 0x4B});
    return s;
}

// The payload is 8 leading bytes, the cells and the end byte, which is the length frame() expects:
// 3 cells give a length byte of 12 and 16 bytes in all. The length is a single byte, so at most
// 246 cells fit.
Bytes kvBrlOsCellFrame(std::uint8_t deviceType, std::uint8_t position, const Bytes& cells)
{
    Bytes payload = {position, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(cells.size())};
    payload.insert(payload.end(), cells.begin(), cells.end());
    payload.push_back(kFrameEnd);
    Bytes f = {kFrameStart, deviceType, static_cast<std::uint8_t>(payload.size()), 0x1B};
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// QuenbyMonitorHandler

std::vector<SimOption> QuenbyMonitorHandler::options() const
{
    // The stream and scene settings steer the other two monitor handlers as well, which list no
    // options of their own; the form is read by PivraMonitorHandler alone.
    return {
        {kMonitorStreamKey, SimOptionKind::Hex, "bytes a display streams once monitor mode is on"},
        {kMonitorSceneKey, SimOptionKind::Text, "a named monitor stream instead of the default: changes"},
        {kMonitorFormKey, SimOptionKind::Text, "monitor stream of a BrailleSystem display: escape or stx"},
    };
}

SimMatch QuenbyMonitorHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    if (display.deviceType() != 144 || data[0] != 0x05)
        return SimMatch::none();
    if (size < 2)
        return SimMatch::incomplete();
    if (data[1] != 0x07)
        return SimMatch::none();
    switchedOn(display);
    display.answer(streamOf(display, false), kMonitorStreamDelayMs);
    return SimMatch::consumed(2);
}

// PivraMonitorHandler

void PivraMonitorHandler::sessionEnded(SimDisplay& display)
{
    awaitingAnswer = false;
    // Set directly rather than through switchedOff, so the end of a session does not count as a
    // switch-off command.
    display.state().setNumber(kMonitorOnKey, 0);
}

SimMatch PivraMonitorHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    if (!isBrailleSystemType(display.deviceType()))
        return SimMatch::none();
    if (data[0] == 0x0B) {
        if (size < 2)
            return SimMatch::incomplete();
        if (data[1] == 0x01) {
            switchedOn(display);
            if (stxForm(display)) {
                // The opening bytes and the stream go out as one answer, so a single delay covers
                // both.
                Bytes s = {0x02, 0x00, 0x0D};
                Bytes stream = streamOf(display, true);
                s.insert(s.end(), stream.begin(), stream.end());
                display.answer(s, kMonitorStreamDelayMs);
            } else {
                // In the escape form the stream is held back here; the 0x34 branch below sends it.
                awaitingAnswer = true;
                display.answer({0xFE, 0x37}, kMonitorStreamDelayMs);
            }
            return SimMatch::consumed(2);
        }
        if (data[1] == 0x00) {
            // Forgets a pending question, so a 0x34 arriving after the switch-off no longer starts
            // the stream.
            awaitingAnswer = false;
            switchedOff(display);
            return SimMatch::consumed(2);
        }
        return SimMatch::none();
    }
    // Each question takes one 0x34. Without a pending question the byte falls through to frame(),
    // which rejects it for lacking the start byte.
    if (data[0] == 0x34 && awaitingAnswer) {
        awaitingAnswer = false;
        count(display.state(), kMonitorQueriesKey);
        display.answer(streamOf(display, false));
        return SimMatch::consumed(1);
    }
    // The framed switch of the newer firmware, taken without an answer.
    SimMatch m = frame(display, data, size, 0x07);
    // Incomplete returns here too, so 0x0A is tried only once 0x07 is ruled out.
    if (m.kind != SimMatch::NoMatch)
        return m;
    return frame(display, data, size, 0x0A);
}

// KvBrlOsMonitorHandler

void KvBrlOsMonitorHandler::sessionEnded(SimDisplay& display)
{
    display.state().setNumber(kMonitorOnKey, 0);
}

SimMatch KvBrlOsMonitorHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t type = display.deviceType();
    if (type != 84)
        return SimMatch::none();
    const Bytes acknowledgement = {kFrameStart, type, 0x02, 0x07, 0x7E, kFrameEnd};
    SimMatch m = frame(display, data, size, 0x07);
    // The 0x07 frame is acknowledged but leaves the on flag and the counters alone.
    if (m.kind == SimMatch::Consumed) {
        display.answer(acknowledgement);
        return m;
    }
    if (m.kind == SimMatch::Incomplete)
        return m;
    m = frame(display, data, size, 0x0B);
    if (m.kind != SimMatch::Consumed)
        return m;
    // Length 2 means one value byte and the end byte, so data[4] is the value. A frame of another
    // length is consumed without an answer.
    if (data[2] != 0x02)
        return m;
    // The acknowledgement is queued before the stream, so the computer gets the reply to its
    // command first. Any value but 1 switches off.
    display.answer(acknowledgement);
    if (data[4] == 0x01) {
        switchedOn(display);
        display.answer(streamOf(display, false), kMonitorStreamDelayMs);
    } else {
        switchedOff(display);
    }
    return m;
}

}  // namespace KvSim
