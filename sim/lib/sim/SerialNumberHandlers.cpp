/*
 * Answers the computer's requests for a display's serial number and, for framed displays, stores a
 * new one. Each handler first checks that the display's type speaks its way, then reports the
 * bytes as not its own, as an incomplete command, or as consumed after queueing an answer. The
 * number lives in the display's shared state under one key, so a number set through a frame is
 * what later reads return. Only the info mode handler keeps state of its own, because its request
 * counts only after the mode has been entered.
 */
#include "sim/SerialNumberHandlers.h"

#include <cstring>

#include "sim/SimDisplay.h"
#include "sim/SimModels.h"

namespace KvSim {

namespace {
constexpr std::uint8_t kStart = 0x79;
constexpr std::uint8_t kEnd = 0x16;
constexpr std::uint8_t kReadNumber = 0x41;
constexpr std::uint8_t kSetNumber = 0x40;
const char kInfoRequest[] = "INFO N";
const char kInfoAnswer[] = "INFOI";
constexpr std::size_t kInfoBlockSize = 40;
constexpr std::size_t kInfoNumberSize = 12;
constexpr std::size_t kQuenbyNumberSize = 8;

SimOption numberOption()
{
    return {"serial.number", SimOptionKind::Text, "the display's serial number"};
}
}  // namespace

SerialNumberWay serialNumberWay(std::uint8_t type)
{
    // A type missing from the catalogue gets None, which makes all the handlers here decline its
    // bytes.
    const SimModel* model = findSimModel(type);
    return model ? model->serialNumber : SerialNumberWay::None;
}

std::string defaultSerialNumber(std::uint8_t type)
{
    switch (serialNumberWay(type)) {
    case SerialNumberWay::InfoMode:
        return "PL40-1100123";
    case SerialNumberWay::Framed:
        return "DXNB00-14007";
    case SerialNumberWay::Quenby:
        return "QB000042";
    default:
        return "";
    }
}

std::string serialNumberOf(SimDisplay& display)
{
    // Looked up afresh on each request and never written back, so a changed device type also
    // changes the default as long as no number is set.
    SimState& state = display.state();
    return state.has("serial.number") ? state.text("serial.number") : defaultSerialNumber(display.deviceType());
}

std::vector<SimOption> InfoModeSerialNumberHandler::options() const
{
    return {numberOption(), {"serial.infomode.ready", SimOptionKind::Number, "the answer to 0xAE (0x4F)"}};
}

SimMatch InfoModeSerialNumberHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    if (serialNumberWay(display.deviceType()) != SerialNumberWay::InfoMode)
        return SimMatch::none();
    if (data[0] == 0xAE) {
        auto ready = static_cast<std::uint8_t>(display.state().number("serial.infomode.ready", 0x4F));
        // Any other configured byte is still sent as the answer, but it also ends a mode entered
        // earlier.
        inInfoMode = ready == 0x4F;
        display.answer({ready});
        return SimMatch::consumed(1);
    }
    if (!inInfoMode || data[0] != static_cast<std::uint8_t>(kInfoRequest[0]))
        return SimMatch::none();
    const std::size_t length = sizeof kInfoRequest - 1;
    // Compares only what has arrived, so a wrong byte is declined at once while a correct
    // beginning such as "INF" waits for the rest. The first byte was checked above.
    for (std::size_t i = 1; i < length && i < size; ++i)
        if (data[i] != static_cast<std::uint8_t>(kInfoRequest[i]))
            return SimMatch::none();
    if (size < length)
        return SimMatch::incomplete();
    // One entry into the mode serves one request; the next needs another 0xAE first.
    inInfoMode = false;
    Bytes answer(kInfoAnswer, kInfoAnswer + sizeof kInfoAnswer - 1);
    Bytes block(kInfoBlockSize, 0);
    // Longer numbers are cut to 12 characters and shorter ones leave zeros behind them. The answer
    // is 45 bytes long either way: 5 of text and the block of 40.
    std::string number = serialNumberOf(display).substr(0, kInfoNumberSize);
    std::memcpy(block.data(), number.data(), number.size());
    answer.insert(answer.end(), block.begin(), block.end());
    display.answer(std::move(answer));
    return SimMatch::consumed(length);
}

std::vector<SimOption> FramedSerialNumberHandler::options() const
{
    return {numberOption(),
            {"serial.keep", SimOptionKind::Number, "characters of a new serial number the display keeps (all)"}};
}

SimMatch FramedSerialNumberHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t type = display.deviceType();
    if (serialNumberWay(type) != SerialNumberWay::Framed || data[0] != kStart)
        return SimMatch::none();
    if (size < 4)
        return SimMatch::incomplete();
    if (data[1] != type || (data[3] != kReadNumber && data[3] != kSetNumber))
        return SimMatch::none();
    // The length byte counts the command and its data; the other 4 are start, type, length and
    // end. A plain read has length 1 and so takes 5 bytes.
    const std::size_t frameSize = std::size_t(data[2]) + 4;
    if (size < frameSize)
        return SimMatch::incomplete();

    if (data[3] == kReadNumber) {
        std::string number = serialNumberOf(display);
        // The length includes the command byte: a number of 12 characters gives 13 here and a
        // frame of 16 bytes.
        Bytes frame{kStart, type, static_cast<std::uint8_t>(number.size() + 1), kReadNumber};
        frame.insert(frame.end(), number.begin(), number.end());
        frame.push_back(kEnd);
        display.answer(std::move(frame));
        return SimMatch::consumed(frameSize);
    }
    // Set: check byte, text; the check byte and the text add up to 0.
    std::uint8_t sum = 0;
    // Adds the check byte and the text modulo 256, leaving out the end byte. For "AB", 0x41 + 0x42
    // is 0x83, so the check byte must be 0x7D.
    for (std::size_t i = 4; i + 1 < frameSize; ++i)
        sum = static_cast<std::uint8_t>(sum + data[i]);
    // Below 6 bytes there is no room for a check byte. A refused frame is consumed and answered
    // too, but the stored number stays as it was.
    if (frameSize < 6 || sum != 0 || data[frameSize - 1] != kEnd) {
        display.answer({kStart, type, 0x02, 0x07, 0x00, kEnd});
        return SimMatch::consumed(frameSize);
    }
    std::string number(data + 5, data + frameSize - 1);
    // A display that keeps less than it acknowledges.
    const long keep = display.state().number("serial.keep", -1);
    // A negative value keeps everything. With 8, "DXNB00-14007" is stored as "DXNB00-1" and still
    // acknowledged as a success.
    if (keep >= 0 && number.size() > static_cast<std::size_t>(keep))
        number.resize(static_cast<std::size_t>(keep));
    display.state().setText("serial.number", number);
    display.answer({kStart, type, 0x02, 0x07, 0x7E, kEnd});
    return SimMatch::consumed(frameSize);
}

std::vector<SimOption> QuenbySerialNumberHandler::options() const
{
    return {numberOption()};
}

SimMatch QuenbySerialNumberHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    if (serialNumberWay(display.deviceType()) != SerialNumberWay::Quenby || data[0] != 0x05)
        return SimMatch::none();
    if (size < 2)
        return SimMatch::incomplete();
    if (data[1] != 0x05)
        return SimMatch::none();
    std::string number = serialNumberOf(display);
    // The answer has no length or end mark, so it must be exactly 8 characters: shorter numbers
    // are padded with spaces, longer ones cut.
    number.resize(kQuenbyNumberSize, ' ');
    display.answer(Bytes(number.begin(), number.end()));
    return SimMatch::consumed(2);
}

}  // namespace KvSim
