/*
 * Answers framed requests to read or write a 20-byte record held in the display's shared state.
 * handle() first decides whether the bytes are its own and whether the frame is complete, then
 * picks an answering mode from the settings, and only after that reads or stores the record. A
 * complete frame it recognises is consumed whole even when nothing is answered, so that its bytes
 * do not reach the other handlers.
 */
#include "sim/ServiceInformationHandler.h"

#include "sim/SimDisplay.h"
#include "sim/SimModels.h"

namespace KvSim {

namespace {
constexpr std::uint8_t kStart = 0x79;
constexpr std::uint8_t kEnd = 0x16;
}  // namespace

bool ServiceInformationHandler::keepsRecord(std::uint8_t type, int version)
{
    return keepsServiceRecord(type, version);
}

Bytes ServiceInformationHandler::defaultRecord()
{
    return {0x01, 0x01, 0x00, 0x03, 0x05, 0x07, 0x03, 0x0C, 0x00, 0x00,
            0x06, 0x0A, 0x02, 0x06, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00};
}

std::vector<SimOption> ServiceInformationHandler::options() const
{
    return {
        {"serviceinfo.record", SimOptionKind::Hex, "the 20 bytes of the service information record"},
        {"serviceinfo.answer", SimOptionKind::Text, "record, fe, type or none: how the read request is answered"},
        {"serviceinfo.writes", SimOptionKind::Number, "records accepted so far"},
    };
}

SimMatch ServiceInformationHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    if (data[0] != kStart)
        return SimMatch::none();
    // The command is the fourth byte, so the frame cannot be recognised before it arrives.
    // Incomplete leaves the bytes pending and keeps the handlers further down from being asked
    // meanwhile.
    if (size < 4)
        return SimMatch::incomplete();
    const std::uint8_t type = display.deviceType();
    if (data[1] != type || (data[3] != kRead && data[3] != kWrite))
        return SimMatch::none();
    // The length byte counts the command and its data; start, type, length and end byte come on
    // top. A write of 20 bytes has length 21 (0x15) and is 25 bytes long.
    const std::size_t frameSize = std::size_t(data[2]) + 4;
    if (size < frameSize)
        return SimMatch::incomplete();

    SimState& state = display.state();
    std::string mode = state.has("serviceinfo.answer") ? state.text("serviceinfo.answer")
                       : keepsRecord(type, display.protocolVersion()) ? "record"
                                                                       : "none";
    // The mode is looked at before the command, so outside "record" a write is not stored either.
    if (mode == "fe") {
        display.answer({0xFE, type});
        return SimMatch::consumed(frameSize);
    }
    if (mode == "type") {
        display.answer({type});
        return SimMatch::consumed(frameSize);
    }
    if (mode != "record")
        return SimMatch::consumed(frameSize);

    if (data[3] == kRead) {
        Bytes record = state.has("serviceinfo.record") ? state.bytes("serviceinfo.record") : defaultRecord();
        // The length byte follows the size of the stored record, plus one for the command.
        Bytes frame{kStart, type, static_cast<std::uint8_t>(record.size() + 1), kRead};
        frame.insert(frame.end(), record.begin(), record.end());
        frame.push_back(kEnd);
        display.answer(std::move(frame));
        return SimMatch::consumed(frameSize);
    }
    if (frameSize != kRecordSize + 5 || data[frameSize - 1] != kEnd) {
        // Not a record the display can store: it does not acknowledge.
        return SimMatch::consumed(frameSize);
    }
    state.set("serviceinfo.record", Bytes(data + 4, data + 4 + kRecordSize));
    state.setNumber("serviceinfo.writes", state.number("serviceinfo.writes", 0) + 1);
    display.answer({kStart, type, 0x02, 0x07, 0x7E, kEnd});
    return SimMatch::consumed(frameSize);
}

}  // namespace KvSim
