/*
 * Checks the library's entry points over a HostFixture, and checks the port key, the dealer block
 * and the port-access callback on their own. A port name is cut to a fixed length and turned into
 * a number, and that number picks the controller; the controller reads its display once and fills
 * the host's record from that reading and from the dealer file. The Library tests therefore set a
 * display up under its exact port name before the first call on that port. Much of the checking is
 * about what stays untouched, so records and blocks are often pre-filled with marker values before
 * the call.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "config/ProductSettings.h"
#include "host/DealerBlock.h"
#include "host/HostFakes.h"

using namespace KvTest;
using KvCom::DealerContactBlock;
using KvCom::HostLibrary;
using KvCom::KvString;
using KvCom::MonthYear;
using KvCom::ServiceBytesRecord;
using KvCom::ServiceInfo;

namespace {

// Despite the name, the reminder date lies in 2030. What falls due is the next maintenance, worked
// out from the last one: June 2009 gives the 6/2011 expected below, two years later. The interval
// is not set here, so that result also rests on the default of ServiceInfo.
Bytes dueRecord(int dealer)
{
    ServiceInfo info;
    info.setRecordVersion(1);
    info.setDealerId(dealer);
    info.setDeliveryDate(MonthYear(3, 2005));
    info.setHasLastMaintenance(true);
    info.setLastMaintenance(MonthYear(6, 2009));
    info.setHasReminderDate(true);
    info.setMaintenanceReminderDate(MonthYear(1, 2030));
    return info.writeObject();
}

TEST(PortKey, ComNamesGiveTheirNumberEverythingElseZero)
{
    // After the prefix, which matches in either case, the number is read as a signed decimal:
    // blanks and a sign may come first and trailing characters such as the colon are ignored.
    // Without digits the key is 0, the same key that names of another kind get. Numbers too large
    // for an int stop at INT_MAX or INT_MIN instead of wrapping round.
    const struct {
        const char16_t* name;
        int key;
    } cases[] = {
        {u"COM3", 3}, {u"com3", 3}, {u"COM3:", 3}, {u"cOm12", 12}, {u"COM 7", 7}, {u"COM\t+8", 8},
        {u"COM-2", -2}, {u"COM", 0}, {u"COMX", 0}, {u"LPT1", 0}, {u"", 0}, {u"CO", 0},
        {u"\\\\?\\hid#vid_1fe4&pid_0003#7&1234#{4d1e55b2-f16f-11cf-88cb-001111000030}", 0},
        {u"COM99999999999999999999", INT_MAX}, {u"COM-99999999999999999999", INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostLibrary::portKey(c.name), c.key) << KvCom::toUtf8(c.name);
}

TEST(PortKey, OnlyTheFirst260CharactersCount)
{
    // The prefix and 257 zeros fill exactly 260 characters, so the 5 is character 261. If the cut
    // came after the number was read, the key would be 5 and not 0.
    KvString name = u"COM" + KvString(257, u'0') + u"5";
    EXPECT_EQ(HostLibrary::portKey(name), 0);
    EXPECT_EQ(HostLibrary::hostName(name.c_str()).size(), 260u);
    EXPECT_EQ(HostLibrary::hostName(nullptr), u"");
}

// Starts each test in mid-June 2011 with a dealer file that knows only number 12. That dealer has
// no second name and no homepage, which the tests on empty fields rely on.
class Library : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is set before initialize so that nothing in the library sees another date
        // first.
        host.time.clock.setLocalTime(makeTime(2011, 6, 15));
        ASSERT_NE(host.initializeWith({"12;;Dealer Twelve;;Main Street 1;12345 Town;Austria;+43 2;d@twelve;"}), 0);
    }
    HostFixture host;
};

TEST_F(Library, NamesWithOneKeyShareOneController)
{
    host.display("COM3", {});
    // A null record is accepted: the call still creates the controller and opens the device, which
    // is what this test counts.
    for (const char16_t* name : {u"COM3", u"com3", u"COM3:"})
        host.library->getServiceBytes(name, nullptr, 0x0409);
    EXPECT_EQ(host.library->controllerCount(), 1u);
    ASSERT_EQ(host.opened.size(), 1u);
    EXPECT_EQ(host.opened[0].first, 3);
    EXPECT_EQ(host.opened[0].second, u"COM3");

    // None of these four names yields a number, so they share key 0 and with it one controller,
    // even though two of them are different device paths. The device is opened with whichever name
    // came first, and a later call with LPT1 gets the controller that carries that path.
    const KvString first = u"\\\\?\\hid#vid_1fe4&pid_0003#1";
    for (KvString name : {first, KvString(u"\\\\?\\hid#vid_1fe4&pid_0004#2"), KvString(u"COM"), KvString(u"LPT1")})
        host.library->getServiceBytes(name.c_str(), nullptr, 0x0409);
    EXPECT_EQ(host.library->controllerCount(), 2u);
    ASSERT_EQ(host.opened.size(), 2u);
    EXPECT_EQ(host.opened[1].first, 0);
    EXPECT_EQ(host.opened[1].second, first);
    EXPECT_EQ(host.library->controllerFor(u"LPT1").getPortName(), first);
}

TEST_F(Library, OverlongNamesAreCutBeforeUse)
{
    // The name has no COM prefix, so it goes to the controller with key 0. No display is set up
    // for it, hence the result 0; what matters is that the opener sees the cut name and not 5000
    // characters.
    KvString name(5000, u'x');
    auto record = clearedRecord();
    EXPECT_EQ(host.library->processServiceBytes(name.c_str(), &record, 0x0409), 0);
    ASSERT_EQ(host.opened.size(), 1u);
    EXPECT_EQ(host.opened[0].second.size(), HostLibrary::kPortNameLength);
}

TEST_F(Library, PortWithoutDisplay)
{
    // processServiceBytes leaves the record exactly as the host set it.
    auto record = clearedRecord(0x5A);
    auto untouched = record;
    EXPECT_EQ(host.library->processServiceBytes(u"COM4", &record, 0x0407), 0);
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);
    EXPECT_EQ(host.library->closeDialog(u"COM4"), 0);

    // getServiceBytes reports the default dealer and leaves the maintenance fields.
    record = clearedRecord();
    // Marker values that the library would not write here, so an untouched field can be told from
    // one written with zero or an empty text.
    record.hasNextMaintenance = 77;
    record.nextMaintenanceText[0] = u'Q';
    record.maintenanceOverdue = 5;
    host.library->getServiceBytes(u"COM4", &record, 0x0407);
    EXPECT_EQ(record.hasSerialNumber, 0);
    EXPECT_EQ(record.hasDealer, 1);
    EXPECT_EQ(record.hasNextMaintenance, 77);
    EXPECT_EQ(text(record.nextMaintenanceText), "Q");
    EXPECT_EQ(record.maintenanceOverdue, 5);
    EXPECT_EQ(text(record.dealer.dealerName), KV_DEFAULT_DEALER_NAME);
    EXPECT_EQ(text(record.dealer.dealerPhoneLine), std::string("Phone: ") + KV_DEFAULT_DEALER_PHONE);
    EXPECT_EQ(text(record.dealer.dealerCountry), std::string(KV_DEFAULT_DEALER_COUNTRY) + " (local)");
    EXPECT_EQ(host.texts->calls().languagesSet.back(), 0x0407);
    // No device was opened for this port, so there was nothing to read from, and the dealer above
    // comes entirely from the built-in defaults.
    EXPECT_EQ(host.deviceLog->reads, 0);
}

TEST_F(Library, RecordOfADisplayWithServiceInformation)
{
    FakeDevice::Setup s;
    s.record = dueRecord(12);
    // Longer than the record's text field. The expected text below is a shorter prefix of it, so
    // the cut must leave room for the terminator.
    s.serialFromRead = u"AB-05-000000000000000000000000000000";
    host.display("COM5", s);
    auto record = clearedRecord();
    host.library->getServiceBytes(u"COM5", &record, 0x0410);
    EXPECT_EQ(record.hasSerialNumber, 1);
    EXPECT_EQ(text(record.serialNumber), "AB-05-00000000000000000000000");
    EXPECT_EQ(record.hasNextMaintenance, 1);
    // Last maintenance in June 2009 plus two years gives 6/2011. The part after the @ is the
    // language that FakeTexts was handed: 0x0410 is 1040 in decimal.
    EXPECT_EQ(text(record.nextMaintenanceText), "6/2011 @1040");
    // June 2011 is now, not before now.
    EXPECT_EQ(record.maintenanceOverdue, 0);
    EXPECT_EQ(record.hasDealer, 1);
    EXPECT_EQ(text(record.dealer.dealerName), "Dealer Twelve");
    EXPECT_EQ(text(record.dealer.dealerCountry), "Austria (local)");
    EXPECT_EQ(text(record.dealer.dealerEmailLine), "E-mail: d@twelve");
    EXPECT_EQ(host.texts->calls().languagesSet.back(), 0x0410);
    // The contact lines come in the call's language.
    ASSERT_FALSE(host.texts->calls().languagesLoaded.empty());
    EXPECT_EQ(host.texts->calls().languagesLoaded.back(), 0x0410);

    // The comparison goes by month. On 1 July 2011 the due month 6/2011 is in the past for the
    // first time, so the flag appears although the display's data is unchanged.
    host.time.clock.setLocalTime(makeTime(2011, 7, 1));
    record = clearedRecord();
    host.library->getServiceBytes(u"COM5", &record, 0x0409);
    EXPECT_EQ(record.maintenanceOverdue, 1);

    // The overdue flag is only ever set, never cleared.
    host.time.clock.setLocalTime(makeTime(2011, 5, 1));
    // In May 2011 the maintenance is not overdue, so a library that wrote the flag on each call
    // would turn this 1 into 0. A host that reuses a record has to clear the flag itself.
    record.maintenanceOverdue = 1;
    host.library->getServiceBytes(u"COM5", &record, 0x0409);
    EXPECT_EQ(record.maintenanceOverdue, 1);
}

TEST_F(Library, EmptyDealerFieldsKeepWhatTheHostSet)
{
    FakeDevice::Setup s;
    s.record = dueRecord(12);
    host.display("COM6", s);
    auto record = clearedRecord();
    // The copies below take sizeof marker, which includes the terminating zero, so text() reads
    // back exactly "host" if the library leaves the field alone.
    const char16_t marker[] = u"host";
    std::memcpy(record.dealer.dealerName2, marker, sizeof marker);
    std::memcpy(record.dealer.dealerHomepageLine, marker, sizeof marker);
    std::memcpy(record.serialNumber, marker, sizeof marker);
    host.library->getServiceBytes(u"COM6", &record, 0x0409);
    EXPECT_EQ(text(record.dealer.dealerName2), "host");
    EXPECT_EQ(text(record.dealer.dealerHomepageLine), "host");
    // No serial number: the flag is cleared but the text left alone.
    EXPECT_EQ(record.hasSerialNumber, 0);
    EXPECT_EQ(text(record.serialNumber), "host");
}

TEST_F(Library, UnknownDealerNumberGivesTheDefaultDealer)
{
    FakeDevice::Setup s;
    // The dealer file holds no number 99, so the lookup fails and the built-in dealer is used, not
    // some other entry of the file.
    s.record = dueRecord(99);
    host.display("COM7", s);
    auto record = clearedRecord();
    host.library->getServiceBytes(u"COM7", &record, 0x0409);
    EXPECT_EQ(text(record.dealer.dealerName), KV_DEFAULT_DEALER_NAME);
}

TEST_F(Library, SecondInitializeUsesTheNewFile)
{
    FakeDevice::Setup s;
    s.record = dueRecord(12);
    host.display("COM8", s);
    // Replaces the file loaded in SetUp under the same dealer number. The new line has no country,
    // and the record then shows an empty one: neither the old file's Austria nor the default
    // country fills the gap.
    ASSERT_NE(host.initializeWith({"12;;Other Twelve;;;;;;;"}), 0);
    auto record = clearedRecord();
    host.library->getServiceBytes(u"COM8", &record, 0x0409);
    EXPECT_EQ(text(record.dealer.dealerName), "Other Twelve");
    EXPECT_EQ(text(record.dealer.dealerCountry), "");

    // A dealer file that cannot be opened does not make initialize fail. It still drops the
    // dealers loaded before, so number 12 is no longer found and the default dealer appears.
    KvString missing = u"/nonexistent/dealers.csv";
    ASSERT_NE(host.library->initialize(missing.c_str(), recordPortAccess, 0), 0);
    record = clearedRecord();
    host.library->getServiceBytes(u"COM8", &record, 0x0409);
    EXPECT_EQ(text(record.dealer.dealerName), KV_DEFAULT_DEALER_NAME);
}

TEST_F(Library, HostWithoutAPortFunctionIsNotCalled)
{
    FakeDevice::Setup s;
    s.record = dueRecord(12);
    host.display("COM9", s);
    // Both the dealer file and the port function may be null. The information is still read, as
    // hasNextMaintenance shows, only without announcing it.
    ASSERT_NE(host.library->initialize(nullptr, nullptr, 0), 0);
    clearPortCalls();
    auto record = clearedRecord();
    host.library->getServiceBytes(u"COM9", &record, 0x0409);
    EXPECT_EQ(record.hasNextMaintenance, 1);
    EXPECT_TRUE(portCalls().empty());
}

TEST_F(Library, ReadIsAnnouncedWithTheControllersName)
{
    FakeDevice::Setup s;
    s.record = dueRecord(12);
    host.display("COM10", s);
    clearPortCalls();
    auto record = clearedRecord();
    host.library->getServiceBytes(u"COM10", &record, 0x0409);
    // This spelling leads to the same controller, which already holds its information, so no port
    // use and no announcement follow. The two calls counted below both belong to the first read,
    // and both carry the name the controller was opened with.
    host.library->getServiceBytes(u"com10:", &record, 0x0409);
    auto calls = portCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].port, "COM10");
    EXPECT_EQ(calls[0].flag, 1);
    EXPECT_EQ(calls[1].port, "COM10");
    EXPECT_EQ(calls[1].flag, 0);
}

TEST_F(Library, DefaultDealerBlock)
{
    DealerContactBlock block;
    std::memset(&block, 0, sizeof block);
    // Needs no port and no display. The language given here has to reach the text source both as
    // the set language and in the loading of the line formats.
    host.library->getDefaultDealer(&block, 0x040C);
    EXPECT_EQ(text(block.dealerName), KV_DEFAULT_DEALER_NAME);
    EXPECT_EQ(text(block.dealerStreet), KV_DEFAULT_DEALER_STREET);
    EXPECT_EQ(text(block.dealerCity), KV_DEFAULT_DEALER_CITY);
    EXPECT_EQ(text(block.dealerHomepageLine), std::string("Homepage: ") + KV_DEFAULT_DEALER_HOMEPAGE);
    EXPECT_EQ(host.texts->calls().languagesSet.back(), 0x040C);
    ASSERT_FALSE(host.texts->calls().languagesLoaded.empty());
    EXPECT_EQ(host.texts->calls().languagesLoaded.back(), 0x040C);
    // A null block must be tolerated. There is nothing to compare afterwards; returning at all is
    // the check.
    host.library->getDefaultDealer(nullptr, 0x0409);
}

// The contact lines are made by putting a value into a loaded format. If the value itself were
// treated as a format, "%s" would fetch an argument that does not exist and "%%" would shrink to
// one sign. An empty homepage gives no line at all, not a bare prefix.
TEST(DealerBlock, ValuesAreArgumentsNeverPatterns)
{
    KvCom::Dealer dealer;
    dealer.phone = u"100%s %d";
    dealer.email = u"%%";
    dealer.homepage = u"";
    DealerContactBlock block;
    std::memset(&block, 0, sizeof block);
    FakeTexts texts;
    KvCom::fillDealerContactBlock(block, dealer, 0x0409, &texts);
    EXPECT_EQ(text(block.dealerPhoneLine), "Phone: 100%s %d");
    EXPECT_EQ(text(block.dealerEmailLine), "E-mail: %%");
    EXPECT_EQ(text(block.dealerHomepageLine), "");
    EXPECT_EQ(text(block.dealerCountry), std::string(KV_DEFAULT_DEALER_COUNTRY) + " (local)");
}

TEST(DealerBlock, WithoutTextsTheCountryKeepsItsEnglishName)
{
    KvCom::Dealer dealer;
    // Zeroed first because empty values are skipped: a field that is not written must read as
    // empty text.
    DealerContactBlock block;
    std::memset(&block, 0, sizeof block);
    KvCom::fillDealerContactBlock(block, dealer, 0x0409, nullptr);
    EXPECT_EQ(text(block.dealerName), KV_DEFAULT_DEALER_NAME);
    EXPECT_EQ(text(block.dealerCountry), KV_DEFAULT_DEALER_COUNTRY);
    // Without the formats there are no contact lines.
    EXPECT_EQ(text(block.dealerPhoneLine), "");
}

TEST(DealerBlock, LongValuesAreCutToTheField)
{
    KvCom::Dealer dealer;
    dealer.name = KvString(400, u'n');
    dealer.phone = KvString(400, u'1');
    dealer.country = KvString(400, u'c');
    DealerContactBlock block;
    // Filled with a non-zero pattern so that the terminator at index 127 has to come from the cut,
    // and so that a write beyond dealerName would show in the first byte of dealerName2.
    std::memset(&block, 0x7F, sizeof block);
    FakeTexts texts;
    KvCom::fillDealerContactBlock(block, dealer, 0x0409, &texts);
    EXPECT_EQ(text(block.dealerName).size(), 127u);
    EXPECT_EQ(block.dealerName[127], 0);
    // The limit covers the finished line, prefix included: "Phone: " takes 7 characters, which
    // leaves 120 of the 400 digits.
    EXPECT_EQ(text(block.dealerPhoneLine).size(), 127u);
    // The fake appends " (local)" before it cuts to the capacity, so with 400 letters the suffix
    // falls away and 127 letters remain.
    EXPECT_EQ(text(block.dealerCountry), std::string(127, 'c'));
    // The next field starts untouched by the cut.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(block.dealerName2)[0], 0x7F);
    // The country is asked for the record's field, the line formats as the
    // dialogs read them.
    EXPECT_EQ(texts.calls().countryCapacities, std::vector<std::size_t>{128});
    EXPECT_EQ(texts.calls().stringCapacities, std::vector<std::size_t>(3, 200));
}

}  // namespace

namespace {

TEST(PortAccess, CallsTheHostWithTheNameFlagAndUserData)
{
    clearPortCalls();
    // The user data doubles as the fake host's answer: 7 makes it agree and 0 makes it refuse.
    // That proves both that the value is passed through and that a non-zero answer becomes true.
    KvCom::PortAccessCallback answersOne(recordPortAccess, 7);
    KvCom::PortAccessCallback answersZero(recordPortAccess, 0);
    KvCom::PortAccessCallback none(nullptr, 7);
    EXPECT_TRUE(answersOne.acquirePort(u"COM3"));
    EXPECT_TRUE(answersOne.releasePort(u"COM3"));
    EXPECT_FALSE(answersZero.acquirePort(u"\\\\?\\hid#1"));
    // Without a host function acquiring and releasing both report false, and neither adds to the
    // recorded calls, which is why three are expected below and not five.
    EXPECT_FALSE(none.acquirePort(u"COM3"));
    EXPECT_FALSE(none.releasePort(u"COM3"));
    auto calls = portCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].port, "COM3");
    EXPECT_EQ(calls[0].flag, 1);
    EXPECT_EQ(calls[1].flag, 0);
    EXPECT_EQ(calls[2].port, "\\\\?\\hid#1");
}

}  // namespace
