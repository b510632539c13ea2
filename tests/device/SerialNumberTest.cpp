#include <gtest/gtest.h>

#include <memory>

#include "FakePort.h"
#include "device/FramedSerialNumberRequestStrategy.h"
#include "device/InfoModeSerialNumberRequestStrategy.h"
#include "device/QuenbySerialNumberRequestStrategy.h"
#include "platform/KvException.h"

namespace {

using namespace KvCom;
using KvTest::ascii;
using KvTest::Bytes;
using KvTest::cat;
using KvTest::FakePort;
using KvTest::hex;

const KvString kRefusal = u"Service isn't supported for currently selected device.";

template <class F>
KvString refusalOf(F call)
{
    try {
        call();
    } catch (const WrongProtocolVersionException& e) {
        return e.getMessage();
    }
    return u"<no refusal>";
}

// Extended frame serial numbers (Dnx and KvBrlOs).

TEST(FramedSerialNumber, ReadsTheNumberFromTheAnswerFrame)
{
    FakePort port;
    port.answerAfter(5, cat({{0x79, 0x84, 0x0D, 0x41}, ascii("ABCDA0-12000"), {0x16}}));
    DnxSerialNumberRequestStrategy dnx(0x84, port);

    EXPECT_EQ(port.trace(), "P | 79 84 01 41 16 | R4 | R13");
    EXPECT_EQ(dnx.getSerialNumber(), u"ABCDA0-12000");
    EXPECT_TRUE(dnx.hasDefaultSerialNumber());
    EXPECT_TRUE(dnx.hasValidSerialNumber());
    EXPECT_EQ(dnx.getDeliveryYear(), 12);
    EXPECT_TRUE(dnx.isServiceSupported(12));
    EXPECT_TRUE(dnx.isServiceSupported(13));
    EXPECT_FALSE(dnx.isServiceSupported(21));
}

TEST(FramedSerialNumber, AnswersThatAreNoSerialNumberLeaveItEmpty)
{
    struct Case {
        const char* name;
        Bytes answer;
    };
    const Case cases[] = {
        {"fourth byte not 0x41", cat({{0x79, 0x84, 0x0D, 0x42}, ascii("ABCDA0-12000"), {0x16}})},
        {"first byte not 0x79", cat({{0x78, 0x84, 0x0D, 0x41}, ascii("ABCDA0-12000"), {0x16}})},
        {"other type", cat({{0x79, 0x83, 0x0D, 0x41}, ascii("ABCDA0-12000"), {0x16}})},
        {"length byte 0", cat({{0x79, 0x84, 0x00, 0x41}, ascii("ABCDA0-12000"), {0x16}})},
        {"length byte 41", cat({{0x79, 0x84, 41, 0x41}, Bytes(40, 'A'), {0x16}})},
        {"shorter than its length", cat({{0x79, 0x84, 0x0D, 0x41}, ascii("ABCDA0")})},
        {"three header bytes", {0x79, 0x84, 0x0D}},
    };
    for (const Case& c : cases) {
        FakePort port(true);
        port.answerAfter(5, c.answer);
        DnxSerialNumberRequestStrategy dnx(0x84, port);
        EXPECT_EQ(refusalOf([&] { dnx.getSerialNumber(); }),
                  u"DnxSerialNumberRequestStrategy::getSerialNumber -- " + kRefusal)
            << c.name;
        EXPECT_TRUE(dnx.hasValidSerialNumber()) << c.name;
        EXPECT_FALSE(dnx.hasDefaultSerialNumber()) << c.name;
        EXPECT_THROW(dnx.getDeliveryYear(), DeliveryYearNotAvailable) << c.name;
    }
}

TEST(FramedSerialNumber, LengthFortyIsTheLongestNumber)
{
    FakePort port;
    Bytes text(39, 'N');
    port.answerAfter(5, cat({{0x79, 84, 40, 0x41}, text, {0x16}}));
    KvBrlOsSerialNumberRequestStrategy kv(84, port);
    EXPECT_EQ(kv.getSerialNumber(), KvString(39, u'N'));
    EXPECT_EQ(refusalOf([&] {
                  FakePort other(true);
                  DnxSerialNumberRequestStrategy d(0x84, other);
                  d.getSerialNumber();
              }),
              u"DnxSerialNumberRequestStrategy::getSerialNumber -- " + kRefusal);
}

TEST(FramedSerialNumber, PortErrorsEmptyTheNumberAndPassOn)
{
    FakePort silent;  // COM-like: a read that finds nothing throws
    EXPECT_THROW(DnxSerialNumberRequestStrategy(0x84, silent), CannotReadFromPortException);
    FakePort broken;
    broken.failWritesAfter(0);
    EXPECT_THROW(KvBrlOsSerialNumberRequestStrategy(0x54, broken), CannotWriteToPortException);
}

TEST(FramedSerialNumber, TextRules)
{
    struct Case {
        const char* number;
        bool valid;
        bool dnxDefault;
        int year;  // -1: not available
    };
    const Case cases[] = {
        {"ABCDA0-12000", true, true, 12},
        {"abcda0-12000", true, true, 12},
        {"ABCDA0-10000", true, false, 10},
        {"xxxDA0-12000", false, true, 12},
        {"XxXA", false, false, -1},
        {"XX", true, false, -1},
        {"AB-1C", true, false, -1},
        {"AB-07X", true, false, 7},
        {"AB-", true, false, -1},
        {"A-B-99", true, false, -1},
        {"ABCDA0-1200", true, false, 12},
    };
    for (const Case& c : cases) {
        std::string number(c.number);
        FakePort port;
        port.answerAfter(5, cat({{0x79, 0x84, static_cast<std::uint8_t>(number.size() + 1), 0x41},
                                 ascii(number), {0x16}}));
        DnxSerialNumberRequestStrategy dnx(0x84, port);
        EXPECT_EQ(dnx.hasValidSerialNumber(), c.valid) << number;
        EXPECT_EQ(dnx.hasDefaultSerialNumber(), c.dnxDefault) << number;
        if (c.year < 0)
            EXPECT_THROW(dnx.getDeliveryYear(), DeliveryYearNotAvailable) << number;
        else
            EXPECT_EQ(dnx.getDeliveryYear(), c.year) << number;
    }
}

TEST(FramedSerialNumber, KvBrlOsDefaultDependsOnTheType)
{
    struct Case {
        std::uint8_t type;
        const char* number;
        bool isDefault;
    };
    const Case cases[] = {
        {84, "ABCDA0-10000", true},
        {84, "ABCDA0-12000", false},
        {132, "ABCDA0-12000", true},
        {132, "ABCDA0-10000", false},
    };
    for (const Case& c : cases) {
        FakePort port;
        port.answerAfter(5, cat({{0x79, c.type, 0x0D, 0x41}, ascii(c.number), {0x16}}));
        KvBrlOsSerialNumberRequestStrategy kv(c.type, port);
        EXPECT_EQ(kv.hasDefaultSerialNumber(), c.isDefault) << int(c.type) << " " << c.number;
    }
}

DnxSerialNumberRequestStrategy dnxWith(const std::string& number, FakePort& port)
{
    port.answerAfter(5, cat({{0x79, 0x84, static_cast<std::uint8_t>(number.size() + 1), 0x41}, ascii(number),
                             {0x16}}));
    return DnxSerialNumberRequestStrategy(0x84, port);
}

TEST(FramedSerialNumber, SetSendsCheckedTextAndStoresItWhenAcknowledged)
{
    FakePort port;
    DnxSerialNumberRequestStrategy dnx = dnxWith("OLD-01", port);
    std::size_t before = port.written().size();
    port.answerAfter(before + 8, {0x79, 0x84, 0x02, 0x07, 0x7E, 0x16});
    dnx.setSerialNumber(port, u"AB");
    EXPECT_EQ(hex(Bytes(port.written().begin() + before, port.written().end())), "79 84 04 40 7D 41 42 16");
    EXPECT_EQ(dnx.getSerialNumber(), u"AB");
}

TEST(FramedSerialNumber, SetCutsLongTextToForty)
{
    FakePort port;
    DnxSerialNumberRequestStrategy dnx = dnxWith("OLD-01", port);
    std::size_t before = port.written().size();
    port.answerAfter(before + 46, {0x79, 0x84, 0x02, 0x07, 0x7E, 0x16});
    KvString text;
    for (int i = 0; i < 45; ++i)
        text.push_back(static_cast<char16_t>(u'A' + i % 26));
    dnx.setSerialNumber(port, text);

    Bytes frame(port.written().begin() + before, port.written().end());
    ASSERT_EQ(frame.size(), 46u);
    EXPECT_EQ(frame[2], 42);
    EXPECT_EQ(frame[3], 0x40);
    EXPECT_EQ(frame.back(), 0x16);
    std::uint8_t sum = 0;
    for (std::size_t i = 4; i < 45; ++i)
        sum = static_cast<std::uint8_t>(sum + frame[i]);
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(dnx.getSerialNumber(), text.substr(0, 40));
}

TEST(FramedSerialNumber, RefusedSetKeepsTheOldNumber)
{
    struct Case {
        const char* name;
        Bytes answer;
    };
    const Case cases[] = {
        {"wrong code", {0x79, 0x84, 0x02, 0x07, 0x7F, 0x16}},
        {"three bytes", {0x79, 0x84, 0x02}},
    };
    for (const Case& c : cases) {
        FakePort port(true);
        DnxSerialNumberRequestStrategy dnx = dnxWith("OLD-01", port);
        port.answerAfter(port.written().size() + 8, c.answer);
        try {
            dnx.setSerialNumber(port, u"AB");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ErrorOnSettingSerialNumber& e) {
            EXPECT_EQ(KvString(e.getMessage()), u"DnxSerialNumberRequestStrategy::setSerialNumber -- ") << c.name;
        }
        EXPECT_EQ(dnx.getSerialNumber(), u"OLD-01") << c.name;
    }
    FakePort port;
    port.answerAfter(5, cat({{0x79, 0x54, 0x07, 0x41}, ascii("OLD-01"), {0x16}}));
    KvBrlOsSerialNumberRequestStrategy kv(0x54, port);
    port.answerAfter(port.written().size() + 8, {0x79, 0x54, 0x02, 0x00, 0x00, 0x16});
    try {
        kv.setSerialNumber(port, u"AB");
        ADD_FAILURE() << "accepted";
    } catch (const ErrorOnSettingSerialNumber& e) {
        EXPECT_EQ(KvString(e.getMessage()), u"KvBrlOsSerialNumberRequestStrategy::setSerialNumber -- ");
    }
}

TEST(FramedSerialNumber, CloneCopiesNumberAndTypeWithoutTalking)
{
    FakePort port;
    port.answerAfter(5, cat({{0x79, 84, 0x0D, 0x41}, ascii("ABCDA0-10000"), {0x16}}));
    KvBrlOsSerialNumberRequestStrategy kv(84, port);
    std::size_t written = port.written().size();
    std::unique_ptr<SerialNumberRequestStrategy> copy(kv.clone());
    EXPECT_EQ(port.written().size(), written);
    ASSERT_NE(dynamic_cast<KvBrlOsSerialNumberRequestStrategy*>(copy.get()), nullptr);
    EXPECT_EQ(copy->getSerialNumber(), u"ABCDA0-10000");
    EXPECT_TRUE(copy->hasDefaultSerialNumber());
}

// INFO request (InfoMode).

const Bytes kInfoRequest = ascii("INFO N");

TEST(InfoModeSerialNumber, ReadsTwelveCharactersOfTheInfoBlock)
{
    FakePort port;
    port.answerAfter(1, {0x4F});
    Bytes block = ascii("ZB12-0934567890XY");
    block.resize(40, 0);
    port.answerAfter(7, cat({ascii("INFOI"), block}));
    InfoModeSerialNumberRequestStrategy info(port);

    EXPECT_EQ(port.trace(), "P | AE | R1 | 49 4E 46 4F 20 4E | R1 | R1 | R1 | R1 | R1 | R1 | R39 | FF | P");
    EXPECT_EQ(info.getSerialNumber(), u"ZB12-0934567");
    EXPECT_EQ(info.getDeliveryYear(), 9);
    EXPECT_TRUE(info.hasValidSerialNumber());
    EXPECT_FALSE(info.hasDefaultSerialNumber());
    EXPECT_TRUE(info.isServiceSupported(12));
    EXPECT_FALSE(info.isServiceSupported(13));
}

TEST(InfoModeSerialNumber, ShortBlocksEndAtTheFirstZero)
{
    FakePort port;
    port.answerAfter(1, {0x4F});
    port.answerAfter(7, cat({ascii("INFOI"), ascii("AB-07"), {0x00, 'Z', 'Z'}}));
    InfoModeSerialNumberRequestStrategy info(port);
    EXPECT_EQ(info.getSerialNumber(), u"AB-07");
}

TEST(InfoModeSerialNumber, ABlockCutOffInsideTheNumberGivesNoNumber)
{
    // A HID port hands over what came before the line went dead.
    FakePort port(true);
    port.answerAfter(1, {0x4F});
    port.answerAfter(7, cat({ascii("INFOI"), ascii("ZB12-09")}));
    InfoModeSerialNumberRequestStrategy info(port);
    EXPECT_EQ(refusalOf([&] { info.getSerialNumber(); }),
              u"InfoModeSerialNumberRequestStrategy::getSerialNumber -- " + kRefusal);
    EXPECT_EQ(port.written().back(), 0xFF) << "the info mode is still left";
}

TEST(InfoModeSerialNumber, FailedExchangesStillLeaveInfoMode)
{
    struct Case {
        const char* name;
        Bytes first;
        Bytes answer;
        const char* trace;
    };
    const Case cases[] = {
        {"0xAE answered with 0xAE", {0xAE}, {}, "P | AE | R1 | FF | P"},
        {"wrong fifth byte", {0x4F}, ascii("INFOX"),
         "P | AE | R1 | 49 4E 46 4F 20 4E | R1 | R1 | R1 | R1 | R1 | FF | P"},
        {"wrong first byte", {0x4F}, ascii("XNFOI"), "P | AE | R1 | 49 4E 46 4F 20 4E | R1 | FF | P"},
    };
    for (const Case& c : cases) {
        FakePort port(true);
        port.answerAfter(1, c.first);
        if (!c.answer.empty())
            port.answerAfter(7, c.answer);
        InfoModeSerialNumberRequestStrategy info(port);
        EXPECT_EQ(port.trace(), c.trace) << c.name;
        EXPECT_EQ(refusalOf([&] { info.getSerialNumber(); }),
                  u"InfoModeSerialNumberRequestStrategy::getSerialNumber -- " + kRefusal)
            << c.name;
    }
}

TEST(InfoModeSerialNumber, ABlockThatNeverComesStillLeavesInfoMode)
{
    FakePort port;  // COM-like: the block read throws
    port.answerAfter(1, {0x4F});
    port.answerAfter(7, ascii("INFOI"));
    InfoModeSerialNumberRequestStrategy info(port);
    // Only the block's first byte is waited for (a boot loader sends none).
    EXPECT_EQ(port.trace(), "P | AE | R1 | 49 4E 46 4F 20 4E | R1 | R1 | R1 | R1 | R1 | R1 | FF | P");
    EXPECT_THROW(info.getSerialNumber(), WrongProtocolVersionException);
}

TEST(InfoModeSerialNumber, SilenceEndsTheExchangeAndConstructionSucceeds)
{
    FakePort port;
    InfoModeSerialNumberRequestStrategy info(port);
    EXPECT_EQ(port.trace(), "P | AE | R1");
    EXPECT_THROW(info.getSerialNumber(), WrongProtocolVersionException);
    EXPECT_EQ(refusalOf([&] { info.setSerialNumber(port, u"AB"); }),
              u"InfoModeSerialNumberRequestStrategy::setSerialNumber -- " + kRefusal);
}

// Quenby.

TEST(QuenbySerialNumber, ReadsEightCharacters)
{
    FakePort port;
    port.answerAfter(2, ascii("QB123456"));
    QuenbySerialNumberRequestStrategy q(port);
    EXPECT_EQ(port.trace(), "P | 05 05 | R8");
    EXPECT_EQ(q.getSerialNumber(), u"QB123456");
    EXPECT_TRUE(q.hasValidSerialNumber());
    EXPECT_FALSE(q.hasDefaultSerialNumber());
    EXPECT_EQ(refusalOf([&] { q.getDeliveryYear(); }), u"QuenbySerialNumberRequestStrategy::getDeliveryYear " + kRefusal);
    EXPECT_EQ(refusalOf([&] { q.setSerialNumber(port, u"AB"); }),
              u"QuenbySerialNumberRequestStrategy::setSerialNumber " + kRefusal);
    std::unique_ptr<SerialNumberRequestStrategy> copy(q.clone());
    EXPECT_EQ(copy->getSerialNumber(), u"QB123456");
}

TEST(QuenbySerialNumber, AsksFiveTimesForAnIncompleteAnswer)
{
    FakePort port;
    for (std::size_t attempt = 1; attempt <= 5; ++attempt)
        port.answerAfter(2 * attempt, ascii("QB12"));
    QuenbySerialNumberRequestStrategy q(port);
    EXPECT_EQ(port.trace(), "P | 05 05 | R8 | P | 05 05 | R8 | P | 05 05 | R8 | P | 05 05 | R8 | P | 05 05 | R8");
    EXPECT_EQ(q.getSerialNumber(), u"");
}

TEST(QuenbySerialNumber, ALaterCompleteAnswerIsTaken)
{
    FakePort port(true);
    port.answerAfter(2, ascii("QB1"));
    port.answerAfter(6, ascii("QB654321"));
    QuenbySerialNumberRequestStrategy q(port);
    EXPECT_EQ(port.writes(), 3);
    EXPECT_EQ(q.getSerialNumber(), u"QB654321");
}

TEST(QuenbySerialNumber, APortErrorEndsTheExchangeQuietly)
{
    FakePort port;
    port.failWritesAfter(0);
    QuenbySerialNumberRequestStrategy q(port);
    EXPECT_EQ(q.getSerialNumber(), u"");
}

}  // namespace
