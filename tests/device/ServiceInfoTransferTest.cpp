/*
 * Checks the service-information exchange byte by byte against a scripted fake port, without a
 * display behind it. The two method names take the device's side: receiveServiceInformation writes
 * a record to the port and waits for a six-byte acknowledgement, while sendServiceInformation
 * sends a five-byte request and reads a 25-byte answer. A test scripts the answer first, then runs
 * the strategy, and then looks at the port's trace and unread count or at the exception type. The
 * last two tests turn to the strategies themselves: which service number they support, how they
 * clone, and how the refusing variant reports itself.
 */
#include <gtest/gtest.h>

#include <memory>

#include "FakePort.h"
#include "platform/KvException.h"
#include "serviceinfo/ServiceInfo.h"
#include "serviceinfo/ServiceInfoAwareDeviceMaintenanceStrategy.h"

namespace {

using namespace KvCom;
using KvTest::Bytes;
using KvTest::cat;
using KvTest::FakePort;
using KvTest::hex;

// Delivered March 2005 by dealer 1, last maintenance June 2010, reminder June 2011.
const Bytes kRecord{0x01, 0x01, 0x00, 0x03, 0x05, 0x07, 0x03, 0x0C, 0x00, 0x00,
                    0x06, 0x0A, 0x02, 0x06, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00};
// The third byte counts the bytes between itself and the closing 16, here 07 and 7E. The request
// below follows the same rule: its 01 covers just the command byte 31.
const Bytes kAck{0x79, 0x36, 0x02, 0x07, 0x7E, 0x16};
const Bytes kReadRequest{0x79, 0x36, 0x01, 0x31, 0x16};

// Goes through readObject, so the write tests depend on the record parsing and on writing back to
// the same 20 bytes.
ServiceInfo exampleRecord()
{
    ServiceInfo info;
    info.readObject(kRecord.data(), kRecord.size());
    return info;
}

TEST(ServiceInfoWrite, SendsHeaderByteByByteThenRecordAndAcceptsTheExactAcknowledgement)
{
    FakePort port;
    // 25 is the length of the whole write frame: four header bytes, 20 record bytes and the end
    // byte. The acknowledgement is thus tied to a completely sent frame.
    port.answerAfter(25, kAck);
    ServiceInfoAwareDeviceMaintenanceStrategy strategy(0x36);
    strategy.receiveServiceInformation(port, exampleRecord());

    // The count byte 15 hex is 21, the command byte 30 plus the 20 record bytes.
    EXPECT_EQ(hex(port.written()), "79 36 15 30 " + hex(kRecord) + " 16");
    // The bars separate single port calls, so this pins the call pattern as well as the bytes: a
    // purge before anything is sent, four one-byte writes, the record in one piece, the end byte,
    // then one read for six bytes. Merging the header writes would leave the line above passing
    // and break this one.
    EXPECT_EQ(port.trace(), "P | 79 | 36 | 15 | 30 | " + hex(kRecord) + " | 16 | R6");
    EXPECT_EQ(port.unread(), 0u);
}

TEST(ServiceInfoWrite, AnythingButTheExactAcknowledgementIsNotSent)
{
    struct Case {
        const char* name;
        Bytes answer;
    };
    // The first three rows have the full six bytes with one of them changed; the last two stop
    // early. A partial answer counts as a refusal, unlike complete silence, which the next test
    // treats separately.
    const Case cases[] = {
        {"last byte 00", {0x79, 0x36, 0x02, 0x07, 0x7E, 0x00}},
        {"other type", {0x79, 0x37, 0x02, 0x07, 0x7E, 0x16}},
        {"other length byte", {0x79, 0x36, 0x03, 0x07, 0x7E, 0x16}},
        {"five bytes", {0x79, 0x36, 0x02, 0x07, 0x7E}},
        {"one byte", {0x79}},
    };
    for (const Case& c : cases) {
        FakePort port;
        port.answerAfter(25, c.answer);
        ServiceInfoAwareDeviceMaintenanceStrategy strategy(0x36);
        EXPECT_THROW(strategy.receiveServiceInformation(port, exampleRecord()), ServiceInfoNotSent) << c.name;
    }
}

// Neither port gets a scripted answer. The same silence must surface as two different exceptions
// depending on the port kind, so callers of the write have to expect both.
TEST(ServiceInfoWrite, SilenceIsAReadErrorOnComAndNotSentOnHid)
{
    ServiceInfoAwareDeviceMaintenanceStrategy strategy(0x36);
    FakePort com;
    EXPECT_THROW(strategy.receiveServiceInformation(com, exampleRecord()), CannotReadFromPortException);
    FakePort hid(true);
    EXPECT_THROW(strategy.receiveServiceInformation(hid, exampleRecord()), ServiceInfoNotSent);
}

TEST(ServiceInfoWrite, PortWriteErrorsPassThrough)
{
    FakePort port;
    // The header goes out as four one-byte writes, so a limit of 4 lets the frame begin before the
    // port fails. The port's own exception must reach the caller and not be turned into
    // ServiceInfoNotSent.
    port.failWritesAfter(4);
    ServiceInfoAwareDeviceMaintenanceStrategy strategy(0x36);
    EXPECT_THROW(strategy.receiveServiceInformation(port, exampleRecord()), CannotWriteToPortException);
}

TEST(ServiceInfoRead, ReadsTheExampleRecord)
{
    FakePort port;
    port.answerAfter(5, cat({{0x79, 0x36, 0x15, 0x31}, kRecord, {0x16}}));
    ServiceInfoAwareDeviceMaintenanceStrategy strategy(0x36);
    ServiceInfo info;
    strategy.sendServiceInformation(port, info);

    // The answer is taken in two reads, 2 + 23 = 25 bytes, which lets the strategy judge the first
    // two bytes before it asks for the rest.
    EXPECT_EQ(port.trace(), "P | 79 36 01 31 16 | R2 | R23");
    EXPECT_EQ(info.getDealerId(), 1);
    EXPECT_EQ(info.getDeliveryDate().getMonth(), 3);
    EXPECT_EQ(info.getDeliveryDate().getYear(), 2005);
    EXPECT_EQ(info.getLastMaintenance().getMonth(), 6);
    EXPECT_EQ(info.getLastMaintenance().getYear(), 2010);
    EXPECT_EQ(info.getMaintenanceReminderDate().getYear(), 2011);
    // Writing the parsed record back must give the same 20 bytes, which also covers fields that
    // the getters above don't touch.
    EXPECT_EQ(info.writeObject(), kRecord);
}

TEST(ServiceInfoRead, AcceptsAWrongCountByte)
{
    FakePort port;
    // The count byte says 2 where 15 hex (21) would be right. The rest of the frame is correct,
    // and the record must still be taken over in full.
    port.answerAfter(5, cat({{0x79, 0x36, 0x02, 0x31}, kRecord, {0x16}}));
    ServiceInfoAwareDeviceMaintenanceStrategy strategy(0x36);
    ServiceInfo info;
    strategy.sendServiceInformation(port, info);
    EXPECT_EQ(info.writeObject(), kRecord);
}

TEST(ServiceInfoRead, IdentificationLikeAnswersAreRefusedAfterAPurge)
{
    // The second byte stays the right type, so the first byte alone causes the refusal.
    for (std::uint8_t first : {std::uint8_t(0xFE), std::uint8_t(0x36)}) {
        FakePort port;
        port.answerAfter(5, cat({{first, 0x36, 0x15, 0x31}, kRecord, {0x16}}));
        ServiceInfoAwareDeviceMaintenanceStrategy strategy(0x36);
        ServiceInfo info;
        EXPECT_THROW(strategy.sendServiceInformation(port, info), ServiceInfoNotReceived) << int(first);
        // Shows that the decision falls after the first two bytes: the read of 23 doesn't happen
        // and a second purge drops the remaining 23 bytes, so they can't be mistaken for the
        // answer to a later request.
        EXPECT_EQ(port.trace(), "P | 79 36 01 31 16 | R2 | P") << int(first);
        EXPECT_EQ(port.unread(), 0u);
    }
}

TEST(ServiceInfoRead, AnswerErrors)
{
    struct Case {
        const char* name;
        Bytes answer;
        enum { NotReceived, StreamSize, Corrupted } expected;
    };
    Bytes damaged = kRecord;
    // Byte 18 is 0 in the good record. Length and framing stay correct, so this row can only be
    // refused for the record's content.
    damaged[18] = 1;
    // Short answers fall into two groups. Those that still close with 16, at 24 and 5 bytes, are a
    // wrong stream size; the four bytes without an end byte count as not received. Full-length
    // answers with one wrong frame byte are also not received.
    const Case cases[] = {
        {"19 record bytes (24 bytes)", cat({{0x79, 0x36, 0x15, 0x31}, Bytes(kRecord.begin(), kRecord.end() - 1), {0x16}}),
         Case::StreamSize},
        {"header and end only", {0x79, 0x36, 0x01, 0x31, 0x16}, Case::StreamSize},
        {"four bytes", {0x79, 0x36, 0x15, 0x31}, Case::NotReceived},
        {"wrong start", cat({{0x78, 0x36, 0x15, 0x31}, kRecord, {0x16}}), Case::NotReceived},
        {"wrong type", cat({{0x79, 0x37, 0x15, 0x31}, kRecord, {0x16}}), Case::NotReceived},
        {"wrong command", cat({{0x79, 0x36, 0x15, 0x30}, kRecord, {0x16}}), Case::NotReceived},
        {"wrong end", cat({{0x79, 0x36, 0x15, 0x31}, kRecord, {0x17}}), Case::NotReceived},
        {"damaged record", cat({{0x79, 0x36, 0x15, 0x31}, damaged, {0x16}}), Case::Corrupted},
    };
    for (const Case& c : cases) {
        FakePort port;
        port.answerAfter(5, c.answer);
        ServiceInfoAwareDeviceMaintenanceStrategy strategy(0x36);
        ServiceInfo info;
        switch (c.expected) {
        case Case::NotReceived:
            EXPECT_THROW(strategy.sendServiceInformation(port, info), ServiceInfoNotReceived) << c.name;
            break;
        case Case::StreamSize:
            EXPECT_THROW(strategy.sendServiceInformation(port, info), WrongStreamSize) << c.name;
            break;
        case Case::Corrupted:
            EXPECT_THROW(strategy.sendServiceInformation(port, info), ServiceInfoCorrupted) << c.name;
            break;
        }
    }
}

// In contrast to the write direction, a silent HID port gives the same exception type here as a
// silent COM port.
TEST(ServiceInfoRead, SilenceIsAReadErrorWithAnEmptyMessageOnHid)
{
    ServiceInfoAwareDeviceMaintenanceStrategy strategy(0x36);
    ServiceInfo info;
    FakePort hid(true);
    try {
        strategy.sendServiceInformation(hid, info);
        // FAIL returns from the test body, so the COM half below doesn't run if the HID read
        // wrongly succeeds.
        FAIL() << "no error";
    } catch (const CannotReadFromPortException& e) {
        EXPECT_EQ(KvString(e.getMessage()), u"");
    }
    FakePort com;
    EXPECT_THROW(strategy.sendServiceInformation(com, info), CannotReadFromPortException);
}

TEST(ServiceInfoAware, OffersServiceTwentyOneOnlyAndClonesItsType)
{
    ServiceInfoAwareDeviceMaintenanceStrategy strategy(0x54);
    for (int service = 0; service <= 40; ++service)
        EXPECT_EQ(strategy.isServiceSupported(service), service == 21) << service;
    // The caller owns what clone() returns. The cast pointer below only looks at the object, and
    // copy still deletes it.
    std::unique_ptr<ServiceInfoMaintenanceStrategy> copy(strategy.clone());
    auto* aware = dynamic_cast<ServiceInfoAwareDeviceMaintenanceStrategy*>(copy.get());
    ASSERT_NE(aware, nullptr);
    EXPECT_EQ(aware->getDeviceType(), 0x54);
}

TEST(NoServiceInfo, RefusesBothTransfersWithoutTouchingThePort)
{
    NoServiceInfoMaintenanceStrategy strategy;
    ServiceInfo info;
    const KvString refusal = u"Service isn't supported for currently selected device.";
    FakePort port;
    try {
        strategy.receiveServiceInformation(port, info);
        // ADD_FAILURE lets the test go on, so the read direction is checked even when the write
        // was not refused.
        ADD_FAILURE() << "write not refused";
    } catch (const WrongProtocolVersionException& e) {
        EXPECT_EQ(KvString(e.getMessage()), u"NoServiceInfoMaintenanceStrategy::receiveServiceInformation -- " + refusal);
    }
    try {
        strategy.sendServiceInformation(port, info);
        ADD_FAILURE() << "read not refused";
    } catch (const WrongProtocolVersionException& e) {
        EXPECT_EQ(KvString(e.getMessage()), u"NoServiceInfoMaintenanceStrategy::sendServiceInformation -- " + refusal);
    }
    // Placed after both calls, so it covers the two of them: the refusal must come before any
    // purge, write or read.
    EXPECT_FALSE(port.touched());
    for (int service = 0; service <= 40; ++service)
        EXPECT_FALSE(strategy.isServiceSupported(service));
}

}  // namespace
