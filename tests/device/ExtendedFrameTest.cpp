/*
 * Checks the frames that KvCom::ExtendedFrame builds and recognises, byte by byte against literal
 * values. Built frames are compared as hex text, so a failure shows the whole frame; received ones
 * are handed over as raw buffers. No port or display takes part, and the tests share no state, so
 * they may run in any order.
 */
#include <gtest/gtest.h>

#include "FakePort.h"
#include "protocol/ExtendedFrame.h"

namespace {

using KvTest::Bytes;
using KvTest::hex;
namespace Frame = KvCom::ExtendedFrame;

TEST(ExtendedFrame, BuildsFramesWithLengthCountingTheCommand)
{
    struct Case {
        const char* name;
        Bytes frame;
        const char* expected;
    };
    const Bytes record(20, 0xAA);
    // The third byte counts the command and what follows it, but not the end byte: 20 data bytes
    // and the command make 21, 0x15. A text adds a check byte: "AB" sums to 0x83, so 0x7D brings
    // it to 0x100, and the length is 1 + 1 + 2 = 4.
    const Case cases[] = {
        {"read request without data", Frame::build(0x36, 0x31), "79 36 01 31 16"},
        {"one data byte", Frame::build(0x54, 0x0B, Bytes{0x01}), "79 54 02 0B 01 16"},
        {"service record", Frame::build(0x36, 0x30, record),
         "79 36 15 30 AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA 16"},
        {"serial number AB with check byte", Frame::buildText(0x84, 0x40, u"AB", 40), "79 84 04 40 7D 41 42 16"},
        {"empty text: check byte 0", Frame::buildText(0x84, 0x40, u"", 40), "79 84 02 40 00 16"},
        {"wide characters send their low byte", Frame::buildText(0x84, 0x46, u"\u0131\u0232", 40),
         "79 84 04 46 9D 31 32 16"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.frame), c.expected) << c.name;
}

TEST(ExtendedFrame, TextIsCutToItsLimitAndTheCheckByteCountsWhatIsSent)
{
    KvCom::KvString text(45, u'A');
    Bytes frame = Frame::buildText(0x84, 0x40, text, 40);
    // Start, type, length, command and check byte, then 40 characters and the end byte make 46;
    // the length of 42 leaves out the first three and the last.
    ASSERT_EQ(frame.size(), 46u);
    EXPECT_EQ(frame[2], 42);
    std::uint8_t sum = 0;
    for (std::size_t i = 4; i < frame.size() - 1; ++i)
        sum = static_cast<std::uint8_t>(sum + frame[i]);
    EXPECT_EQ(sum, 0) << "check byte and text add up to 0 modulo 256";
    EXPECT_EQ(frame.back(), 0x16);
}

TEST(ExtendedFrame, AcknowledgementChecks)
{
    struct Case {
        const char* name;
        Bytes answer;  // as read into a zeroed buffer
        std::size_t arrived;
        bool exact;
        bool lenient;
    };
    // The exact check wants all six bytes, type and end byte included. The lenient one lets a
    // wrong type or a missing end byte pass, but still refuses 0x7F in place of 0x7E.
    const Case cases[] = {
        {"the acknowledgement", {0x79, 0x36, 0x02, 0x07, 0x7E, 0x16}, 6, true, true},
        {"wrong end byte", {0x79, 0x36, 0x02, 0x07, 0x7E, 0x00}, 6, false, true},
        {"other type", {0x79, 0x37, 0x02, 0x07, 0x7E, 0x16}, 6, false, true},
        {"wrong code", {0x79, 0x36, 0x02, 0x07, 0x7F, 0x16}, 6, false, false},
        {"five bytes arrived", {0x79, 0x36, 0x02, 0x07, 0x7E, 0x00}, 5, false, true},
        {"nothing arrived", {0, 0, 0, 0, 0, 0}, 0, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Frame::isExactAcknowledgement(c.answer.data(), c.arrived, 0x36), c.exact) << c.name;
        EXPECT_EQ(Frame::acknowledges(c.answer.data()), c.lenient) << c.name;
    }
    EXPECT_EQ(hex(Frame::acknowledgement(0x84)), "79 84 02 07 7E 16");
}

TEST(ExtendedFrame, HeaderCheckComparesStartTypeAndCommandButNotLength)
{
    const Bytes good{0x79, 0x84, 0x0D, 0x41};
    const Bytes otherLength{0x79, 0x84, 0x99, 0x41};
    const Bytes otherCommand{0x79, 0x84, 0x0D, 0x42};
    const Bytes otherStart{0x78, 0x84, 0x0D, 0x41};
    EXPECT_TRUE(Frame::isHeader(good.data(), 0x84, 0x41));
    EXPECT_TRUE(Frame::isHeader(otherLength.data(), 0x84, 0x41));
    EXPECT_FALSE(Frame::isHeader(good.data(), 0x85, 0x41));
    EXPECT_FALSE(Frame::isHeader(otherCommand.data(), 0x84, 0x41));
    EXPECT_FALSE(Frame::isHeader(otherStart.data(), 0x84, 0x41));
}

}  // namespace
