/*
 * Checks the store that remembers in the registry until when an age notice is put off. The fixture
 * gives each test a fresh key path, a faked local and UTC clock and a store bound to both; a test
 * sets the time, stores or writes a value, then asks whether the notice is due or reads the raw
 * bytes. Stub delivery years stand in for the display, so age and stored month can be varied
 * separately. The last test leaves the fixture and uses a default-constructed store under the real
 * key.
 */
#include "host/win32/RegistryPostponementStore.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/KvException.h"
#include "support/FakeClock.h"

using namespace KvCom;
using KvTest::makeTime;

namespace {

// A display's delivery year as its serial number gives it, or none.
class Year final : public DeliveryYearSource {
public:
    explicit Year(std::optional<int> twoDigits) : year(twoDigits) {}
    ~Year() = default;
    int getDeliveryYear() override
    {
        // Counted before the throw, so a question that ends in an exception is counted too.
        ++asked;
        if (!year)
            throw DeliveryYearNotAvailable(u"SerialNumber::getDeliveryYear -- ");
        return *year;
    }
    int asked = 0;

private:
    std::optional<int> year;
};

// Works because wchar_t is 16 bits wide on Windows, like char16_t. The pointer is valid only while
// the string passed in lives.
const wchar_t* wide(const KvString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Each test works on a key of its own below the user's root, so that the
// end-to-end suites running beside it keep their postponements.
class RegistryStore : public ::testing::Test {
protected:
    static KvString uniquePath()
    {
        std::random_device random;
        return u"Software\\Morvane\\ServiceBytesTest\\" + fromAscii(std::to_string(random()));
    }
    ~RegistryStore() override
    {
        // The child goes before its parent because RegDeleteKeyW refuses a key that has subkeys.
        // The result is ignored, since some tests never create the key.
        RegDeleteKeyW(HKEY_CURRENT_USER, wide(path));
        // Fails while another test still has its key there, which is fine.
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Morvane\\ServiceBytesTest");
    }

    bool keyExists()
    {
        HKEY key = nullptr;
        // Opens rather than creates, so that asking does not itself bring the key into being;
        // tests that expect no key depend on this.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(path), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    void writeRaw(const KvString& name, const std::vector<BYTE>& bytes, DWORD type = REG_BINARY)
    {
        HKEY key = nullptr;
        // Creates the key or opens the existing one, so a test can plant values before the store
        // has run. A failed ASSERT leaves just this helper; the test itself goes on.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wide(path), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, wide(name), 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // The raw value as stored, with its type; empty when there is none.
    std::vector<BYTE> readRaw(const KvString& name, DWORD* type = nullptr)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(path), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return {};
        // A value of more than 64 bytes makes the query fail and is returned as empty, just like a
        // missing one.
        std::vector<BYTE> data(64);
        DWORD size = static_cast<DWORD>(data.size());
        DWORD valueType = 0;
        LONG result = RegQueryValueExW(key, wide(name), nullptr, &valueType, data.data(), &size);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS)
            return {};
        if (type)
            *type = valueType;
        data.resize(size);
        return data;
    }

    // Both clocks get the same moment, so that tests using this do not depend on which one is
    // read. The 10th is the day later expected in stored records.
    void setNow(int year, int month)
    {
        fake.clock.setLocalTime(makeTime(year, month, 10));
        fake.clock.setUtcTime(makeTime(year, month, 10));
    }

    // Must stay above the store, which is built from it: members are initialised in order of
    // declaration.
    const KvString path = uniquePath();
    KvTest::FakeClockScope fake;
    Year noYear{std::nullopt};
    Year year1{1};
    Year year4{4};
    RegistryPostponementStore store{HKEY_CURRENT_USER, path};
};

// Carries day 1, whereas the store writes the current day, so comparisons with stored values must
// stop after year and month.
std::vector<BYTE> record(int year, int month)
{
    PostponementRecord r = encodePostponement(makeTime(year, month, 1));
    return std::vector<BYTE>(r.begin(), r.end());
}

TEST_F(RegistryStore, NothingStoredMeansDue)
{
    setNow(2012, 6);
    EXPECT_TRUE(store.isOldDeviceNoticeDue(u"", 0x80, noYear));
    EXPECT_EQ(noYear.asked, 0) << "without serial number the age is not asked for";
    EXPECT_TRUE(store.isOldDeviceNoticeDue(u"AB-01-0001", 0x80, year1));
    EXPECT_EQ(year1.asked, 1);
    EXPECT_TRUE(keyExists()) << "the key is created when missing";
}

TEST_F(RegistryStore, StoredMonthDecidesWhenTheNoticeIsDueAgain)
{
    setNow(2012, 2);
    store.storeAgeNoticePostponement(u"", 0x80, 1);  // March 2012
    struct Case { int year, month; bool due; };
    // The stored month itself is already due. January 2013 has a smaller month number than March
    // 2012, so it fails if months are compared without the year.
    const Case cases[] = {{2012, 2, false}, {2012, 3, true}, {2013, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "/" + std::to_string(c.month));
        setNow(c.year, c.month);
        EXPECT_EQ(store.isOldDeviceNoticeDue(u"", 0x80, noYear), c.due);
    }
}

TEST_F(RegistryStore, TimesAreUtcNotLocal)
{
    // Stored on New Year's Eve in UTC while it is already January locally.
    fake.clock.setUtcTime(makeTime(2011, 12, 31, 23));
    fake.clock.setLocalTime(makeTime(2012, 1, 1, 1));
    store.storeAgeNoticePostponement(u"", 0x80, 1);
    std::vector<BYTE> raw = readRaw(u"CV2");
    ASSERT_EQ(raw.size(), 16u);
    // Fields are 16-bit with the low byte first: 2012 is 0x07DC, stored as DC 07.
    EXPECT_EQ(raw[0] | raw[1] << 8, 2012);
    EXPECT_EQ(raw[2] | raw[3] << 8, 1) << "January 2012 from December 2011 UTC, not February";
    EXPECT_FALSE(store.isOldDeviceNoticeDue(u"", 0x80, noYear)) << "still December in UTC";
}

TEST_F(RegistryStore, YoungDisplayWithSerialNumberIsNotDueWithoutLookingUp)
{
    setNow(2011, 5);
    EXPECT_FALSE(store.isOldDeviceNoticeDue(u"AB-04-1234", 0x80, year4));
    // A lookup creates a missing key, so its absence proves that the answer came from the age
    // alone.
    EXPECT_FALSE(keyExists()) << "the registry was not consulted";

    // The same display counts as young in May 2011 and as old in May 2012; from then on the stored
    // value decides.
    setNow(2012, 5);
    EXPECT_TRUE(store.isOldDeviceNoticeDue(u"AB-04-1234", 0x80, year4)) << "old now, nothing stored";
    store.storeAgeNoticePostponement(u"AB-04-1234", 0x80, 12);
    EXPECT_FALSE(store.isOldDeviceNoticeDue(u"AB-04-1234", 0x80, year4)) << "the registry decides";
    EXPECT_TRUE(store.isOldDeviceNoticeDue(u"AB-05-1234", 0x80, year4)) << "another display";
}

TEST_F(RegistryStore, SerialNumberWithoutYearLeavesItToTheRegistry)
{
    // The stub throws here, and the store has to absorb that and go on to the registry instead of
    // passing it to the caller.
    setNow(2011, 5);
    EXPECT_TRUE(store.isOldDeviceNoticeDue(u"AB-1C", 0x80, noYear));
    store.storeAgeNoticePostponement(u"AB-1C", 0x80, 1);
    EXPECT_FALSE(store.isOldDeviceNoticeDue(u"AB-1C", 0x80, noYear));
}

TEST_F(RegistryStore, ValueIsNamedAfterSerialNumberOrModel)
{
    // December tests the carry into the next year: one month on gives January 2012, twelve give
    // December 2012.
    setNow(2011, 12);
    store.storeAgeNoticePostponement(u"", 0x80, 1);
    store.storeAgeNoticePostponement(u"", 0x54, 12);
    // Same model as the first call, yet filed under the serial number; the CV2 value must keep
    // January 2012.
    store.storeAgeNoticePostponement(u"XY-02-0042", 0x80, 12);

    struct Case { const char16_t* name; int year, month; };
    const Case cases[] = {{u"CV2", 2012, 1}, {u"", 2012, 12}, {u"XY-02-0042", 2012, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.name));
        DWORD type = 0;
        std::vector<BYTE> raw = readRaw(c.name, &type);
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
        ASSERT_EQ(raw.size(), 16u);
        std::vector<BYTE> expected = record(c.year, c.month);
        EXPECT_EQ(std::vector<BYTE>(raw.begin(), raw.begin() + 4), std::vector<BYTE>(expected.begin(), expected.begin() + 4));
        EXPECT_EQ(raw[6] | raw[7] << 8, 10) << "day of the moment of storing";
    }
}

TEST_F(RegistryStore, LaterChoiceReplacesTheEarlierOne)
{
    setNow(2012, 5);
    store.storeAgeNoticePostponement(u"", 0x90, 12);
    store.storeAgeNoticePostponement(u"", 0x90, 1);
    std::vector<BYTE> raw = readRaw(u"QNB");
    ASSERT_EQ(raw.size(), 16u);
    // May plus one is June; had the twelve-month choice survived, the month would read 5.
    EXPECT_EQ(raw[2] | raw[3] << 8, 6);
    setNow(2012, 6);
    EXPECT_TRUE(store.isOldDeviceNoticeDue(u"", 0x90, noYear));
}

TEST_F(RegistryStore, ShortValuesCountAsDueLongerOnesByTheirFirstBytes)
{
    setNow(2012, 5);
    // So far ahead that an accepted record means not due; a due answer therefore shows that the
    // value was rejected.
    std::vector<BYTE> distant = record(2099, 12);
    struct Case { std::size_t length; bool due; };
    // Four bytes already hold the whole year and month, but anything under the full 16 is still
    // refused.
    const Case cases[] = {{0, true}, {2, true}, {4, true}, {15, true}, {16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        writeRaw(u"PL4", std::vector<BYTE>(distant.begin(), distant.begin() + c.length));
        EXPECT_EQ(store.isOldDeviceNoticeDue(u"", 0x74, noYear), c.due);
    }
    std::vector<BYTE> longer = distant;
    longer.resize(40, 0xEE);
    writeRaw(u"PL4", longer);
    EXPECT_FALSE(store.isOldDeviceNoticeDue(u"", 0x74, noYear));
    // The value's type plays no part.
    writeRaw(u"PL4", distant, REG_NONE);
    EXPECT_FALSE(store.isOldDeviceNoticeDue(u"", 0x74, noYear));
}

TEST_F(RegistryStore, ValuesThatDoNotFitTheBuffersDoNotHideOurs)
{
    setNow(2012, 5);
    // Two foreign values, one with a long name and one with long data, are planted first; the
    // lookup must get past both to the store's own.
    writeRaw(KvString(150, u'A'), record(2099, 1));
    writeRaw(u"AB", std::vector<BYTE>(64, 0x11));
    store.storeAgeNoticePostponement(u"", 0x80, 12);
    EXPECT_FALSE(store.isOldDeviceNoticeDue(u"", 0x80, noYear));
}

TEST_F(RegistryStore, LetterCaseOfTheNameCounts)
{
    // The registry itself ignores case in value names, so the distinction has to come from the
    // store's own comparison.
    setNow(2012, 5);
    store.storeAgeNoticePostponement(u"XY-01-0001", 0x80, 12);
    EXPECT_FALSE(store.isOldDeviceNoticeDue(u"XY-01-0001", 0x80, year1));
    EXPECT_TRUE(store.isOldDeviceNoticeDue(u"xy-01-0001", 0x80, year1));
}

TEST_F(RegistryStore, KeyThatCannotBeOpenedMeansNotDueAndStoresNothing)
{
    setNow(2012, 5);
    // Not an open key handle, so opening below it fails. Unlike a missing value, which means due,
    // this failure keeps the notice quiet.
    RegistryPostponementStore broken(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7654321)), path);
    EXPECT_FALSE(broken.isOldDeviceNoticeDue(u"", 0x80, noYear));
    broken.storeAgeNoticePostponement(u"", 0x80, 1);
    EXPECT_FALSE(keyExists());
}

TEST(RegistryRootKey, IsTheUsersKeyForAUserOnVistaAndLater)
{
    // Wine reports a Windows of version 6 or later and runs as the Unix user.
    EXPECT_EQ(rootKey(), HKEY_CURRENT_USER);
}

// The product's own store keeps its values under the key the maker's other
// programs read: "Software\Morvane\ServiceBytes" below rootKey(), written
// out here rather than taken from the build settings. Only this test's own
// value is removed again; the key stays for whoever else uses it.
TEST(ProductRegistryKey, PostponementsLiveUnderSoftwareMorvaneServiceBytes)
{
    KvTest::FakeClockScope fake;
    fake.clock.setLocalTime(makeTime(2012, 2, 10));
    fake.clock.setUtcTime(makeTime(2012, 2, 10));
    std::random_device random;
    // A random serial number keeps this value apart from real ones under the shared key.
    const KvString serial = u"KEYTEST-" + fromAscii(std::to_string(random() % 100000));
    RegistryPostponementStore product;
    product.storeAgeNoticePostponement(serial, 0x80, 12);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(rootKey(), L"Software\\Morvane\\ServiceBytes", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    std::vector<BYTE> data(64);
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LONG read = RegQueryValueExW(key, wide(serial), nullptr, &type, data.data(), &size);
    // Removed and closed before the result is checked, because a failing ASSERT returns at once
    // and would leave the value behind.
    RegDeleteValueW(key, wide(serial));
    RegCloseKey(key);
    ASSERT_EQ(read, ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    ASSERT_EQ(size, 16u);
    EXPECT_EQ(data[0] | data[1] << 8, 2013);
    EXPECT_EQ(data[2] | data[3] << 8, 2);
}

}  // namespace
