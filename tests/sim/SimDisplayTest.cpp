/*
 * Checks how a simulated display works with handlers plugged into it: bytes written to a port are
 * offered to the handlers, which decline them, ask for more or consume a whole command. Answers
 * travel back through the display to the port. Handlers keep their data in the display's state, a
 * store by name that the tests and the settings also read and write. Closing a port ends the
 * session, which drops a half-received command but leaves the handlers in place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "SimTestHelpers.h"
#include "support/FakeClock.h"

using namespace KvSim;
using namespace KvSimTest;

namespace {

// A framed command as a family protocol would have: 0x79 length data...,
// answered with the stored record "record" when the data is 0x01 (read) or
// stored as the new record when it is 0x02 followed by the record (write).
class RecordHandler final : public SimHandler {
public:
    const char* name() const override { return "record"; }
    // The first byte decides whether the frame is this handler's, and it is read unchecked, so at
    // least one byte must be there. The size is tested before data[1] is used, and the frame is
    // touched further only when complete. 79 04 02 10 20 30 has length 2 + 4 = 6, and the bytes
    // from index 3 on, 10 20 30, become the record. A frame with no data or another code is
    // consumed and counted without an answer.
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override
    {
        if (data[0] != 0x79)
            return SimMatch::none();
        if (size < 2 || size < 2u + data[1])
            return SimMatch::incomplete();
        std::size_t length = 2u + data[1];
        if (data[1] >= 1 && data[2] == 0x01)
            display.answer(display.state().bytes("record"));
        else if (data[1] >= 1 && data[2] == 0x02)
            display.state().set("record", Bytes(data + 3, data + length));
        ++commands;
        return SimMatch::consumed(length);
    }
    void sessionEnded(SimDisplay&) override { ++sessions; }
    std::vector<SimOption> options() const override
    {
        return {{"record", SimOptionKind::Hex, "stored record, hex"},
            {"owner", SimOptionKind::Text, "owner's name"},
            {"slots", SimOptionKind::Number, "number of slots"}};
    }

    int commands = 0;
    int sessions = 0;
};

TEST(SimDisplayHandlers, CommandSplitOverWritesIsAnsweredWhenComplete)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    // The display takes ownership, so the reference is good only as long as the display lives. The
    // cast holds because the object returned is the one just passed in.
    auto& handler = static_cast<RecordHandler&>(display.addHandler(std::make_unique<RecordHandler>()));
    display.state().set("record", {0xAA, 0xBB});
    SimPort port(display);
    write(port, {0x79});
    write(port, {0x01});
    // After 79 01 one data byte is still due, so the handler reports the frame as incomplete and
    // nothing is answered.
    EXPECT_EQ(port.pendingInput(), 0u);
    // The 0x01 completes the frame, and the 0xFF behind it is a command of its own: the record AA
    // BB is followed by the identification FE 74.
    write(port, {0x01, 0xFF});
    EXPECT_EQ(read(port, 4), (Bytes{0xAA, 0xBB, 0xFE, 0x74}));
    EXPECT_EQ(handler.commands, 1);
    EXPECT_EQ(display.findHandler("record"), &handler);
    EXPECT_EQ(display.handler<RecordHandler>(), &handler);
    EXPECT_EQ(display.findHandler("nothing"), nullptr);
}

TEST(SimDisplayHandlers, HandlersShareStateWithTests)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    display.addHandler(std::make_unique<RecordHandler>());
    SimPort port(display);
    write(port, {0x79, 0x04, 0x02, 0x10, 0x20, 0x30});
    EXPECT_EQ(display.state().bytes("record"), (Bytes{0x10, 0x20, 0x30}));
    write(port, {0x79, 0x01, 0x01});
    EXPECT_EQ(read(port, 3), (Bytes{0x10, 0x20, 0x30}));
}

TEST(SimDisplayHandlers, ClosingThePortEndsTheSessionOfEveryHandler)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    auto& handler = static_cast<RecordHandler&>(display.addHandler(std::make_unique<RecordHandler>()));
    {
        SimPort port(display);
        // The frame announces five data bytes and so needs seven in all, but three are sent, which
        // leaves it pending when the port closes at the end of the block.
        write(port, {0x79, 0x05, 0x02});
    }
    EXPECT_EQ(handler.sessions, 1);
    // The half-sent frame is gone: the next port starts clean.
    SimPort port(display);
    // Had the old bytes been kept, this 0xFF would count as frame data and get no identification.
    write(port, {0xFF});
    EXPECT_EQ(read(port, 2), (Bytes{0xFE, 0x74}));
    EXPECT_EQ(handler.commands, 0);
}

TEST(SimDisplayOptions, SettingsAreConvertedByTheirKind)
{
    SimDisplay display(0x74, 2);
    display.addHandler(std::make_unique<RecordHandler>());
    ASSERT_EQ(display.options().size(), 3u);
    // Hex settings may have blanks between bytes and a 0x prefix, and numbers may be hex too:
    // "0x10" reads as 16. A text is stored as it is, semicolon and equals sign included.
    display.setOption("record", "01 02 0xFF");
    display.setOption("owner", "A. Reader; 5=x");
    display.setOption("slots", "0x10");
    EXPECT_EQ(display.state().bytes("record"), (Bytes{0x01, 0x02, 0xFF}));
    EXPECT_EQ(display.state().text("owner"), "A. Reader; 5=x");
    EXPECT_EQ(display.state().number("slots", -1), 16);
    EXPECT_EQ(display.state().number("absent", -1), -1);

    // A single digit is half a byte and is refused rather than padded.
    EXPECT_THROW(display.setOption("record", "0"), std::invalid_argument);
    EXPECT_THROW(display.setOption("slots", "ten"), std::invalid_argument);
    try {
        display.setOption("colour", "red");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "unknown setting \"colour\" (known: record, owner, slots)");
    }
}

TEST(SimDisplayOptions, SettingSharedByTwoHandlersIsListedOnce)
{
    SimDisplay display(0x74, 2);
    display.addHandler(std::make_unique<RecordHandler>());
    display.addHandler(std::make_unique<RecordHandler>());
    // Both handlers declare the same three names, and the list has each name once. The value goes
    // to the state shared by both.
    ASSERT_EQ(display.options().size(), 3u);
    display.setOption("owner", "B");
    EXPECT_EQ(display.state().text("owner"), "B");
}

}  // namespace
