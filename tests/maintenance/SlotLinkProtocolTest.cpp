/*
 * Checks how the slot protocol confirms commands, turns refusals into exceptions and frames a file
 * image. Replies are queued on a ScriptedPort before the call under test, because the port hands
 * them out while that call is writing. Afterwards the tests compare the bytes written and the
 * captured outcome, including the caller's tag at the front of each message.
 */
#include "protocol/SlotLinkProtocol.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "Outcome.h"
#include "ScriptedPort.h"
#include "platform/KvException.h"

using namespace KvCom;
using namespace KvTest;

namespace {

// The narrow form of the u"Tag -- " literals passed to the calls; both have to change together.
const char kTag[] = "Tag -- ";

struct CodeCase {
    int code;
    const std::type_info* type;
    const char* text;
};

// The texts are compared character by character, so leading spaces and spelling belong to the
// expectation. Codes 25 and 27 as well as 0 and 255 end in the same general message. Code 29 is
// absent because its result depends on the code table, whereas these entries must hold for both.
const CodeCase kSharedCodes[] = {
    {1, &typeid(ErrorInProtocolException), "Invalid package size."},
    {2, &typeid(ErrorInProtocolException), "Missing BEGIN_OF_FILE marker."},
    {3, &typeid(ErrorInProtocolException), "Missing END_OF_FILE marker."},
    {4, &typeid(ErrorInProtocolException), "Missing file attribute flag byte."},
    {5, &typeid(ErrorInProtocolException), "Missing start of file data marker."},
    {6, &typeid(ErrorInProtocolException), "Missing GET_FILE command."},
    {7, &typeid(ErrorInProtocolException), "Missing DELETE_FILE command."},
    {8, &typeid(ErrorInProtocolException), "Missing RENAME_FILE command."},
    {9, &typeid(ErrorOnDeviceException), "Cannot open temp file."},
    {10, &typeid(ErrorOnDeviceException), "Cannot close temp file."},
    {11, &typeid(ErrorOnDeviceException), "Cannot rename temp file."},
    {12, &typeid(ErrorOnDeviceException), "Cannot delete temp file."},
    {13, &typeid(ErrorOnDeviceException), "Cannot open requested file."},
    {14, &typeid(ErrorOnDeviceException), "Cannot write to file."},
    {15, &typeid(ErrorOnDeviceException), "Cannot delete requested file."},
    {16, &typeid(ErrorOnDeviceException), "Cannot rename requested file."},
    {17, &typeid(ErrorOnDeviceException), "Cannot retrieve disk info."},
    {18, &typeid(ErrorInProtocolException), "Page frame error."},
    {19, &typeid(FileAlreadyExitsOnDeviceException), "File already exists on device"},
    {20, &typeid(ErrorInProtocolException), "Connection timeout."},
    {21, &typeid(ErrorOnDeviceException), " Editor is open."},
    {22, &typeid(ErrorInProtocolException), "Buffer overflow."},
    {23, &typeid(TransmissionCanceledByUserException), "Transmission canceled by user (PC side)."},
    {24, &typeid(FileNotFoundOnDeviceException), "File not found on device."},
    {25, &typeid(ErrorInProtocolException), " No detailled description available."},
    {26, &typeid(ErrorOnDeviceException), "Wrong command confirmed (Wrong ACK)."},
    {27, &typeid(ErrorInProtocolException), " No detailled description available."},
    {0, &typeid(ErrorInProtocolException), " No detailled description available."},
    {255, &typeid(ErrorInProtocolException), " No detailled description available."},
};

// Feeds one refusal, 15 and the code, through expectAck and checks the exception it becomes.
void expectCode(const CodeCase& c, DeviceErrorCodes codes)
{
    SCOPED_TRACE(c.code);
    // Through the exchange, as a display's NAK reaches it.
    ScriptedPort port;
    // Due after 0 bytes, because expectAck only reads: the command 03 is what it expects to be
    // confirmed, not something it sends.
    port.answerAfter(0, {0x15, static_cast<std::uint8_t>(c.code)});
    Outcome outcome = outcomeOf([&] { expectAck(port, 0x03, u"Tag -- ", codes); });
    // A failed ASSERT leaves only this helper, so the caller's loop goes on with the next code.
    ASSERT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.type->name(), std::string(c.type->name()));
    EXPECT_EQ(outcome.message, kTag + std::string(c.text));
    // The refusal itself is not answered.
    EXPECT_TRUE(port.written().empty());
}

TEST(SlotDeviceError, EveryCodeOfBothTables)
{
    for (const CodeCase& c : kSharedCodes) {
        expectCode(c, DeviceErrorCodes::Maintenance);
        expectCode(c, DeviceErrorCodes::FileTransfer);
    }
    // Only file transfers know folders.
    expectCode({29, &typeid(ErrorInProtocolException), " No detailled description available."},
               DeviceErrorCodes::Maintenance);
    expectCode({29, &typeid(CannotChangeToDirectoryException), "invalid folder specified."},
               DeviceErrorCodes::FileTransfer);
}

// A null text leaves the message unchecked, as for the port's own read errors.
struct AckCase {
    const char* name;
    Bytes answer;
    const std::type_info* type;  // null: confirmed
    const char* text;
};

// The order of the two bytes counts: 44 06 holds the right values but fails on its first byte. 06
// 16 confirms a frame and so is wrong for command 44. The three silent cases run dry on the first
// or second read, where the port throws.
TEST(SlotExpectAck, ConfirmationsAndRefusals)
{
    const AckCase cases[] = {
        {"ack with the command", {0x06, 0x44}, nullptr, nullptr},
        {"ack with another byte", {0x06, 0x45}, &typeid(WrongCommandConfirmedException), " Wrong command byte received."},
        {"ack with sync for a command", {0x06, 0x16}, &typeid(WrongCommandConfirmedException), " Wrong command byte received."},
        {"neither ack nor nak", {0x44, 0x06}, &typeid(ErrorInProtocolException), " Missing ACK and NAK"},
        {"silence", {}, &typeid(CannotReadFromPortException), nullptr},
        {"ack then silence", {0x06}, &typeid(CannotReadFromPortException), nullptr},
        {"nak then silence", {0x15}, &typeid(CannotReadFromPortException), nullptr},
    };
    for (const AckCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        port.answerAfter(0, c.answer);
        Outcome outcome = outcomeOf([&] { expectAck(port, 0x44, u"Tag -- "); });
        if (!c.type) {
            EXPECT_FALSE(outcome.failed) << outcome.message;
            continue;
        }
        ASSERT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.type->name(), std::string(c.type->name()));
        if (c.text) {
            EXPECT_EQ(outcome.message, kTag + std::string(c.text));
        }
    }
}

// A display that confirms every command and frame of a file image.
void confirmFileImage(ScriptedPort& port, const Bytes& header, const std::vector<std::size_t>& packets)
{
    // Running total of all bytes written so far, since the port's thresholds are absolute. With a
    // header of 7 bytes and one packet of 78, the replies fall due at 1, 8, 9 and 90.
    std::size_t at = 1;
    port.answerAfter(at, {0x06, 0x03});
    at += header.size();
    port.answerAfter(at, {0x06, 0x16});
    for (std::size_t count : packets) {
        at += 1;
        port.answerAfter(at, {0x06, 0x03});
        // The data plus two length bytes and the closing 16.
        at += count + 3;
        port.answerAfter(at, {0x06, 0x16});
    }
}

// The length runs from 1C through 0F, low byte first. The 260-byte name gives 1 + 260 + 3 = 264,
// which is 0x0108 and goes out as 08 01. A date adds seven bytes between 05 and the attribute: 1C
// 41 05, the date, 20 and 0F make 12, or 0C.
TEST(SlotFileImage, HeaderFrames)
{
    const std::uint8_t date[7] = {0x07, 0xE9, 0x0C, 0x16, 0x11, 0x2A, 0x05};
    struct HeaderCase {
        const char* name;
        Bytes nameBytes;
        std::uint8_t attribute;
        const std::uint8_t* dateTime;
        Bytes frame;
    } cases[] = {
        {"empty name", {}, 0x83, nullptr, {0x04, 0x00, 0x1C, 0x05, 0x83, 0x0F, 0x16}},
        {"AB", {0x41, 0x42}, 0x81, nullptr, {0x06, 0x00, 0x1C, 0x41, 0x42, 0x05, 0x81, 0x0F, 0x16}},
        {"with date", {0x41}, 0x20, date,
         {0x0C, 0x00, 0x1C, 0x41, 0x05, 0x07, 0xE9, 0x0C, 0x16, 0x11, 0x2A, 0x05, 0x20, 0x0F, 0x16}},
        {"260 bytes", Bytes(260, 0x61), 0x81, nullptr,
         cat({{0x08, 0x01, 0x1C}, Bytes(260, 0x61), {0x05, 0x81, 0x0F, 0x16}})},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        confirmFileImage(port, c.frame, {});
        FileImageHeader header;
        header.name = c.nameBytes.data();
        header.nameLength = c.nameBytes.size();
        header.attribute = c.attribute;
        header.dateTime = c.dateTime;
        sendFileImageHeader(port, header, u"Tag -- ");
        EXPECT_EQ(port.trace(), hex(cat({{0x03}, c.frame})));
        // Both confirmations must have been consumed, or the next exchange would start with a
        // stale reply.
        EXPECT_EQ(port.unread(), 0u);
    }
}

// 256 bytes are three full packets and 256 - 234 = 22 left over. The header has no name set, which
// gives the short frame of length 4.
TEST(SlotFileImage, DataTravelsInPacketsOfSeventyEightBytes)
{
    Bytes data(256);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(0xFF - i);
    const Bytes headerFrame = {0x04, 0x00, 0x1C, 0x05, 0x81, 0x0F, 0x16};
    ScriptedPort port;
    confirmFileImage(port, headerFrame, {78, 78, 78, 22});
    FileImageHeader header;
    header.attribute = 0x81;
    sendFileImage(port, header, data.data(), data.size(), u"Tag -- ");

    // The expected bytes of one packet, including the 03 that announces it.
    auto packet = [&](std::size_t from, std::size_t count) {
        Bytes frame = {0x03, static_cast<std::uint8_t>(count), 0x00};
        frame.insert(frame.end(), data.begin() + from, data.begin() + from + count);
        frame.push_back(0x16);
        return frame;
    };
    EXPECT_EQ(port.trace(), hex(cat({{0x03}, headerFrame, packet(0, 78), packet(78, 78), packet(156, 78),
                                        packet(234, 22)})));
}

TEST(SlotFileImage, RefusalInsideTheSequenceStopsIt)
{
    ScriptedPort port;
    port.answerAfter(1, {0x06, 0x03});
    // Due at 1 + 7 bytes, the command and a header frame without a name. The first 15 is the
    // refusal, the second is code 21.
    port.answerAfter(8, {0x15, 0x15});  // header frame refused: the editor is open
    FileImageHeader header;
    const Bytes data(10, 0x00);
    Outcome outcome = outcomeOf([&] { sendFileImage(port, header, data.data(), data.size(), u"Tag -- "); });
    EXPECT_TRUE(outcome.is<ErrorOnDeviceException>());
    EXPECT_EQ(outcome.message, "Tag --  Editor is open.");
    // Still the same 8 bytes: the 03 of the first data packet was not sent after the refusal.
    EXPECT_EQ(port.written().size(), 8u);
}

TEST(SlotFileImage, EndCommandAndOversizedPacket)
{
    ScriptedPort port;
    port.answerAfter(1, {0x06, 0x04});
    sendFileImageEnd(port, u"Tag -- ");
    EXPECT_EQ(port.trace(), "04");

    ScriptedPort untouched;
    // One byte over the packet limit of 78. It must be refused before the port is used, since a 03
    // already sent would leave the display waiting for a frame.
    const Bytes data(79, 0x00);
    Outcome outcome = outcomeOf([&] { sendFileImagePacket(untouched, data.data(), data.size(), u"Tag -- "); });
    EXPECT_TRUE(outcome.is<InvalidArgumentException>());
    EXPECT_FALSE(untouched.touched());
}

}  // namespace
