// serial, tables, battery, clock and bluetooth-pin: the display's settings
// and maintenance values.
#include <cstdio>
#include <iostream>

#include "ServiceNames.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolPorts.h"
#include "DisplayText.h"
#include "device/FramedSerialNumberRequestStrategy.h"
#include "commands/Commands.h"
#include "platform/Clock.h"
#include "platform/KvException.h"

using nlohmann::json;
using KvCom::KvException;
using KvCom::KvString;

namespace KvTool {

namespace {

// The number as the display reads it out now; empty when it tells none.
std::string serialNumberOf(KvCom::MorvaneDevice& d)
{
    try {
        return utf8(d.getSerialNumber());
    } catch (const KvException&) {
        return {};
    }
}

// What the display's own read request can give back: at most
// kMaxReadableLength characters, each one byte (the read takes every byte
// as the character of that code).
void requireReadableSerialNumber(const std::string& text)
{
    const KvString wide = KvCom::fromUtf8(text);
    const std::size_t longest = KvCom::FramedSerialNumberRequestStrategy::kMaxReadableLength;
    if (wide.empty() || wide.size() > longest)
        throw ToolFailure{kUsageError, "a serial number has 1 to " + std::to_string(longest) +
                                           " characters (the display cannot tell a longer one); \"" +
                                           shownText(wide) + "\" has " + std::to_string(wide.size())};
    for (char16_t c : wide)
        if (c > 0xFF)
            throw ToolFailure{kUsageError, "the display keeps a serial number as one byte a character and "
                                           "cannot hold \"" + utf8(KvString(1, c)) + "\"; nothing was written"};
}

int cmdSerialSet(Session& s, const std::string& text)
{
    requireReadableSerialNumber(text);
    ToolDevice& d = s.device();
    if (!d.isServiceSupported(KvCom::kServiceWriteSerialNumber))
        throw ToolFailure{kDeviceError, "the " + modelName(d) + " on " + s.portName() +
                                            " does not take a new serial number; nothing was changed"};
    const std::string old = serialNumberOf(d);
    confirm(s.options, "Write the serial number \"" + text + "\" into the display on " + s.portName() + " (now \"" +
                           shownText(KvCom::fromUtf8(old)) + "\")?");
    d.setSerialNumber(KvCom::fromUtf8(text));
    // The display's acknowledgement says it took the frame, not what it
    // keeps: the number is asked for again the way every later session asks.
    std::string back;
    try {
        back = serialNumberOf(*openDisplay(s.portName()));
    } catch (const KvCom::NoDeviceFoundException&) {
        throw ToolFailure{kDeviceError, "the display on " + s.portName() + " took the serial number \"" + text +
                                            "\" (it had \"" + shownText(KvCom::fromUtf8(old)) +
                                            "\") and no longer answers the identification"};
    }
    if (back != text)
        throw ToolFailure{kDeviceError, "the display on " + s.portName() + " reads back the serial number \"" +
                                            shownText(KvCom::fromUtf8(back)) + "\", not the new \"" + text +
                                            "\" (the old one was \"" + shownText(KvCom::fromUtf8(old)) + "\")"};
    std::cerr << "serial number written: \"" << text << "\" (was \"" << shownText(KvCom::fromUtf8(old))
              << "\"), read back from the display\n";
    return kOk;
}

int cmdTablesList(Session& s)
{
    KvCom::MorvaneDevice& d = s.device();
    // Older generations know only one of the two questions; the listing
    // fails only when the display answers neither.
    KvCom::BrailleTableNames names;
    bool haveNames = true;
    try {
        d.getBrailleTablesNames(names);
    } catch (const KvCom::WrongProtocolVersionException&) {
        haveNames = false;
    }
    int first = 0, second = 0;
    bool haveUsed = true;
    try {
        d.getUsedBrailleTables(first, second);
    } catch (const KvCom::WrongProtocolVersionException&) {
        if (!haveNames)
            throw;
        haveUsed = false;
    }
    json j;
    json tables = json::array();
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& entry : names) {
        tables.push_back({{"slot", entry.first}, {"name", utf8(entry.second)}});
        lines.push_back({"slot " + std::to_string(entry.first), shownText(entry.second)});
    }
    j["tables"] = haveNames ? tables : json(nullptr);
    j["used"] = haveUsed ? json::array({first, second}) : json(nullptr);
    if (haveUsed)
        lines.push_back({"in use", std::to_string(first) + " " + std::to_string(second)});
    if (!s.options.json && haveNames && names.empty())
        std::cout << "no braille tables\n";
    print(s.options, j, lines);
    return kOk;
}

int cmdTablesActivate(Session& s, int slot)
{
    if (slot < 1 || slot > 9)
        throw ToolFailure{kUsageError, "a braille table slot is 1 to 9"};
    KvCom::MorvaneDevice& d = s.device();
    confirm(s.options, "Make the braille table in slot " + std::to_string(slot) + " the active one on the " +
                           modelName(d) + " on " + s.portName() + "?");
    d.activateBrailleTable(slot);
    s.report() = {{"slot", slot}};
    return kOk;
}

// A braille table image is the 256 bytes of the file, sent unchanged.
int cmdTablesPut(Session& s, int slot, const std::string& file, std::string name, bool backward)
{
    if (slot < 1 || slot > 9)
        throw ToolFailure{kUsageError, "a braille table slot is 1 to 9"};
    std::FILE* in = openLocalForReading(file);
    if (!in)
        throw ToolFailure{kUsageError, "cannot read \"" + file + "\""};
    std::uint8_t table[257];
    std::size_t got = std::fread(table, 1, sizeof table, in);
    std::fclose(in);
    if (got != 256)
        throw ToolFailure{kUsageError, "\"" + file + "\" is not a braille table: a table has exactly 256 bytes"};
    if (name.empty()) {
        name = baseName(file);
        std::size_t dot = name.find_last_of('.');
        if (dot != std::string::npos && dot > 0)
            name.resize(dot);
    }
    KvCom::MorvaneDevice& d = s.device();
    // The table itself the display takes; what some firmware lacks is the
    // backward search, and that is what the refusal names.
    if (backward && d.isServiceSupported(KvCom::kServiceLoadBrailleTables) &&
        !d.isServiceSupported(KvCom::kServiceBackwardSearchInTables))
        throw ToolFailure{kUsageError, "tables put --backward: the " + modelName(d) + " on " + s.portName() +
                                           " has no backward search in braille tables (its firmware lacks it); "
                                           "load the table without --backward; nothing was sent"};
    confirm(s.options, "Load the braille table \"" + name + "\" from \"" + file + "\" into slot " +
                           std::to_string(slot) + " of the " + modelName(d) + " on " + s.portName() + "?");
    d.receiveBrailleTable(table, KvCom::fromUtf8(name).c_str(), slot, backward);
    s.report() = {{"slot", slot}, {"name", name}, {"backward", backward}};
    std::cerr << "braille table \"" << name << "\" loaded into slot " << slot << "\n";
    return kOk;
}

int cmdBattery(Session& s)
{
    KvCom::BatteryInfo info;
    s.device().requestBatteryInfo(&info);
    json j = {{"word1", info.word1}, {"word2", info.word2}, {"byte1", info.byte1}, {"byte2", info.byte2},
              {"byte3", info.byte3}};
    // The fields are the display's own values by their place in its answer;
    // what each measures is the display's, so they are named by that place.
    if (!s.options.json)
        std::cout << "battery answer of the " << modelName(s.device()) << " on " << s.portName()
                  << " (raw values, in the order the display sends them)\n";
    // JSON keeps the short keys from above, while the text labels add each value's place: two
    // words fill bytes 1 to 4, then three single bytes follow.
    print(s.options, j,
          {{"word 1 (answer bytes 1-2)", std::to_string(info.word1)},
           {"word 2 (answer bytes 3-4)", std::to_string(info.word2)},
           {"byte 1 (answer byte 5)", std::to_string(info.byte1)},
           {"byte 2 (answer byte 6)", std::to_string(info.byte2)},
           {"byte 3 (answer byte 7)", std::to_string(info.byte3)}});
    return kOk;
}

int cmdClockGet(Session& s)
{
    KvCom::DeviceDateTime t;
    s.device().getRealTimeClock(&t);
    char text[32];
    // Zero padding gives a fixed form such as "2024-03-05 07:08:09", which cmdClockSet accepts as
    // its TIME. The fields are printed as received, with no range check.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
    json j = {{"clock", text}, {"year", t.year},  {"month", t.month},  {"day", t.day},
              {"hour", t.hour}, {"minute", t.minute}, {"second", t.second}};
    print(s.options, j, {{"clock", text}});
    return kOk;
}

int cmdClockSet(Session& s, const std::string& when, bool now)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (now) {
        KvCom::SystemTime t = KvCom::clock().localTime();
        year = t.year, month = t.month, day = t.day, hour = t.hour, minute = t.minute, second = t.second;
    } else {
        char rest = 0;
        if (std::sscanf(when.c_str(), "%d-%d-%d %d:%d:%d%c", &year, &month, &day, &hour, &minute, &second, &rest) != 6
            && std::sscanf(when.c_str(), "%d-%d-%dT%d:%d:%d%c", &year, &month, &day, &hour, &minute, &second, &rest) != 6)
            throw ToolFailure{kUsageError, "give --now or a time as \"YYYY-MM-DD HH:MM:SS\""};
    }
    if (year < 1 || year > 65535 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23
        || minute < 0 || minute > 59 || second < 0 || second > 59)
        throw ToolFailure{kUsageError, "\"" + when + "\" is not a valid date and time"};
    std::uint8_t field[KvCom::kDateTimeFieldSize] = {
        static_cast<std::uint8_t>(year >> 8), static_cast<std::uint8_t>(year), static_cast<std::uint8_t>(month),
        static_cast<std::uint8_t>(day),       static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
        static_cast<std::uint8_t>(second)};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    KvCom::MorvaneDevice& d = s.device();
    confirm(s.options, "Set the clock of the " + modelName(d) + " on " + s.portName() + " to " + text + "?");
    d.setRealTimeClock(field);
    s.report() = {{"clock", text}};
    return kOk;
}

int cmdPinGet(Session& s)
{
    char16_t buffer[64] = {};
    s.device().getBluetoothPin(buffer, 64);
    print(s.options, json{{"pin", utf8(buffer)}}, {{"pin", shownText(buffer)}});
    return kOk;
}

int cmdPinSet(Session& s, const std::string& pin)
{
    if (pin.empty() || pin.size() > 16)
        throw ToolFailure{kUsageError, "a Bluetooth PIN has 1 to 16 characters"};
    KvCom::MorvaneDevice& d = s.device();
    // The extended maintenance set (Bluetooth PIN and battery) comes whole.
    if (!d.isServiceSupported(KvCom::kServiceBluetoothPinAndBattery1))
        throw ToolFailure{kDeviceError, "the " + modelName(d) + " on " + s.portName() +
                                            " has no Bluetooth PIN; nothing was changed"};
    // Asked only after the support check, so nobody confirms a change the display cannot make. The
    // prompt leaves out the PIN itself.
    confirm(s.options, "Set a new Bluetooth PIN on the " + modelName(d) + " on " + s.portName() + "?");
    s.device().setBluetoothPin(KvCom::fromUtf8(pin).c_str());
    return kOk;
}
}  // namespace

void addMaintenanceCommands(CLI::App& app, CommandLine& line)
{
    Arguments& values = line.arguments;
    CLI::App* serial = app.add_subcommand("serial", "the display's serial number");
    serial->require_subcommand(1);
    CLI::App* serialSet = serial->add_subcommand("set", "write a new serial number (asks first)");
    serialSet->add_option("TEXT", values.serial, "the serial number")->required();
    choose(serialSet, line, [](Session& s, const Arguments& a) { return cmdSerialSet(s, a.serial); });

    CLI::App* tables = app.add_subcommand("tables", "braille tables in the display");
    tables->require_subcommand(1);
    choose(tables->add_subcommand("ls", "list the tables and the ones in use"), line,
           [](Session& s, const Arguments&) { return cmdTablesList(s); });
    CLI::App* activate = tables->add_subcommand("activate", "make the table of a slot the active one (asks first)");
    activate->add_option("N", values.slot, "slot 1 to 9")->required();
    choose(activate, line, [](Session& s, const Arguments& a) { return cmdTablesActivate(s, a.slot); });
    CLI::App* tablesPut = tables->add_subcommand("put", "load a braille table (a file of 256 bytes) into a slot (asks first)");
    tablesPut->add_option("N", values.slot, "slot 1 to 9")->required();
    tablesPut->add_option("FILE", values.tableFile, "the table image")->required()->check(existingLocalFile());
    tablesPut->add_option("--name", values.tableName, "the name the display shows (default: the file name)");
    tablesPut->add_flag("--backward", values.backward, "with backward search (displays that offer it)");
    choose(tablesPut, line, [](Session& s, const Arguments& a) {
        return cmdTablesPut(s, a.slot, a.tableFile, a.tableName, a.backward);
    });

    choose(app.add_subcommand("battery", "battery data as the display reports it"), line,
           [](Session& s, const Arguments&) { return cmdBattery(s); });

    CLI::App* clockCommand = app.add_subcommand("clock", "the display's real-time clock");
    clockCommand->require_subcommand(1);
    choose(clockCommand->add_subcommand("get", "print the display's time"), line,
           [](Session& s, const Arguments&) { return cmdClockGet(s); });
    CLI::App* clockSet = clockCommand->add_subcommand("set", "set the display's time (asks first)");
    clockSet->add_option("TIME", values.when, "\"YYYY-MM-DD HH:MM:SS\"");
    clockSet->add_flag("--now", values.now, "this computer's local time");
    clockSet->callback([&line] {
        if (line.arguments.now == !line.arguments.when.empty())
            throw CLI::ValidationError("clock set", "give either --now or TIME");
        line.action = [](Session& s, const Arguments& a) { return cmdClockSet(s, a.when, a.now); };
    });

    CLI::App* bluetooth = app.add_subcommand("bluetooth-pin", "the display's Bluetooth PIN");
    bluetooth->require_subcommand(1);
    choose(bluetooth->add_subcommand("get", "print the PIN"), line,
           [](Session& s, const Arguments&) { return cmdPinGet(s); });
    CLI::App* pinSet = bluetooth->add_subcommand("set", "set a new PIN (asks first)");
    pinSet->add_option("PIN", values.pin, "the new PIN")->required();
    choose(pinSet, line, [](Session& s, const Arguments& a) { return cmdPinSet(s, a.pin); });
}

}  // namespace KvTool
