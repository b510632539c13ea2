/*
 * Follows a controller from the first reading of a display to the reminder's answer being stored.
 * A call reads the service information once, returns 0 for nothing to show, 1 for the maintenance
 * reminder, 2 for the age notice or 3 for a damaged record, and leaves the dialog to a thread of
 * its own. The answer then goes into the display, or into the postponement store when the display
 * has no usable information or serial number. Controllers keep what they read and the fakes keep
 * their logs for a whole test, so table tests use a new port for each case and clear or count the
 * logs. HostFixture::process waits for the thread; tests that close a dialog or shut down call the
 * library directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>
#include <thread>

#include "host/HostFakes.h"
#include "config/ProductSettings.h"
#include "platform/KvException.h"

using namespace KvTest;
using KvCom::MonthYear;
using KvCom::ServiceBytesControler;
using KvCom::ServiceBytesRecord;
using KvCom::ServiceInfo;

namespace {

// With the fixture's clock in June 2011 these defaults make the maintenance reminder due this very
// month and leave the age notice for 2012. The next maintenance comes to June 2012, two years
// after the last. Tests change just the dates they are about.
struct Dates {
    MonthYear delivery{3, 2005};
    bool hasLast = true;
    MonthYear last{6, 2010};
    int interval = 2;
    bool hasReminder = true;
    MonthYear reminder{6, 2011};
    bool hasAge = true;
    MonthYear age{3, 2012};
    int dealer = 12;
};

// Uses the product's own encoder, so a display's record and the expected written record are built
// the same way and can be compared byte by byte.
Bytes recordOf(const Dates& d)
{
    ServiceInfo info;
    info.setRecordVersion(1);
    info.setDealerId(d.dealer);
    info.setDeliveryDate(d.delivery);
    info.setHasLastMaintenance(d.hasLast);
    info.setLastMaintenance(d.last);
    info.setMaintenanceIntervalYears(d.interval);
    info.setHasReminderDate(d.hasReminder);
    info.setMaintenanceReminderDate(d.reminder);
    info.setHasAgeNoticeDate(d.hasAge);
    info.setAgeNoticeDate(d.age);
    return info.writeObject();
}

ServiceInfo decoded(const Bytes& b)
{
    ServiceInfo info;
    info.readObject(b.data(), b.size());
    return info;
}

// Dealer 12 is the one named by the default Dates, and dealer 1 is the one a freshly set up record
// names. Both differ from the built-in default dealer, so a test can tell which of the three
// sources was used.
const std::vector<std::string> kDealers = {
    "1;;File Maker;;Factory Road 1;11111 Home;Germany;+49 1;info@maker;www.maker",
    "12;;Dealer Twelve;Second Line;Main Street 1;12345 Town;Austria;+43 2;d@twelve;",
};

class Controller : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Local and UTC time are set to the same moment, so a result does not depend on which of
        // the two a piece of code asks for.
        host.time.clock.setLocalTime(makeTime(2011, 6, 15));
        host.time.clock.setUtcTime(makeTime(2011, 6, 15));
        ASSERT_NE(host.initializeWith(kDealers), 0);
    }

    // The serial number is given twice because it has two sources: the combined read, and the
    // separate question asked when that read is of no use. The delivery year 5 agrees with the
    // default delivery in 2005.
    FakeDevice::Setup displayWith(const Dates& d, const char* serial = "AB-05-1234")
    {
        FakeDevice::Setup s;
        s.record = recordOf(d);
        s.serialFromRead = host.u(serial);
        s.serialNumber = host.u(serial);
        s.deliveryYear = 5;
        return s;
    }

    // Copies under the log's lock, since a reminder thread may be writing back while the test
    // looks.
    std::vector<Bytes> writes()
    {
        std::lock_guard<std::mutex> hold(host.deviceLog->lock);
        return host.deviceLog->writes;
    }

    HostFixture host;
};

TEST_F(Controller, ResultFollowsTheDueDates)
{
    struct Case {
        const char* name;
        MonthYear reminder;
        bool hasReminder;
        MonthYear age;
        bool hasAge;
        const char* serial;
        int result;
        const char* shown;  // "" when nothing
    };
    // A date counts as due from its own month on, however long ago that is. When both dates are
    // due the maintenance reminder wins and the age notice is not shown.
    const Case cases[] = {
        {"reminder due this month", {6, 2011}, true, {1, 2030}, true, "AB-05-1", 1, "maintenance"},
        {"reminder one month ahead", {7, 2011}, true, {1, 2030}, true, "AB-05-1", 0, ""},
        {"reminder a year ago", {6, 2010}, true, {1, 2030}, true, "AB-05-1", 1, "maintenance"},
        {"both due: only the maintenance reminder", {5, 2011}, true, {6, 2011}, true, "AB-05-1", 1, "maintenance"},
        {"age notice due", {1, 2012}, true, {12, 2010}, true, "AB-05-1", 2, "age"},
        {"no dates at all", {6, 2011}, false, {6, 2011}, false, "AB-05-1", 0, ""},
    };
    int port = 1;
    for (const Case& c : cases) {
        Dates d;
        d.reminder = c.reminder;
        d.hasReminder = c.hasReminder;
        d.age = c.age;
        d.hasAge = c.hasAge;
        // A new port gives a new controller. An old one would answer from the information it has
        // already read and would not see this case's dates.
        std::string name = "COM" + std::to_string(port++);
        host.display(name, displayWith(d, c.serial));
        // The dialog log grows over the whole test, so each case is judged by how much it adds.
        auto before = host.ui->shown().size();
        auto record = clearedRecord();
        EXPECT_EQ(host.process(name, record), c.result) << c.name;
        auto shown = host.ui->shown();
        if (*c.shown) {
            ASSERT_EQ(shown.size(), before + 1) << c.name;
            EXPECT_EQ(shown.back().kind, c.shown) << c.name;
        } else {
            EXPECT_EQ(shown.size(), before) << c.name;
        }
    }
}

TEST_F(Controller, MaintenanceReminderShowsTheLastMaintenanceOrTheDelivery)
{
    Dates withLast;
    withLast.reminder = MonthYear(6, 2011);
    // Without a last maintenance the dialog falls back to the delivery date, March 2005, instead
    // of the June 2010 still present in the record.
    Dates withoutLast = withLast;
    withoutLast.hasLast = false;
    host.display("COM1", displayWith(withLast));
    host.display("COM2", displayWith(withoutLast));
    // The answer 0 postpones nothing, so neither display is written.
    host.ui->answer(0);
    auto record = clearedRecord();
    host.process("COM1", record, 0x0407);
    host.process("COM2", record, 0x040C);
    auto shown = host.ui->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].date, MonthYear(6, 2010));
    EXPECT_EQ(shown[1].date, MonthYear(3, 2005));
    // The dialog comes in the language of the call, for the display and dealer of the record.
    EXPECT_EQ(shown[0].language, 0x0407);
    EXPECT_EQ(shown[1].language, 0x040C);
    EXPECT_EQ(shown[0].deviceType, 0x89);
    EXPECT_EQ(KvCom::toUtf8(shown[0].dealerName), "Dealer Twelve");
}

// Holds each reminder thread's work until the test runs it, on the test's
// own thread.
class DeferredThreads : public KvCom::ThreadStarter {
public:
    struct Thread : KvCom::ReminderThread {
        // Answers at once instead of waiting. The work runs on the test's own thread, so a real
        // wait for it could never end.
        bool waitFinished(std::uint32_t) override { return done; }
        bool done = false;
    };
    std::unique_ptr<KvCom::ReminderThread> start(std::function<void()> work) override
    {
        auto thread = std::make_unique<Thread>();
        // The starter keeps a plain pointer while the caller owns the object, so the pending work
        // has to be run before the controller lets go of its thread.
        pending.push_back({std::move(work), thread.get()});
        return thread;
    }
    void runAll()
    {
        for (auto& p : pending) {
            p.first();
            // Marked as finished only after the work has returned, as with a real thread.
            p.second->done = true;
        }
        pending.clear();
    }

private:
    std::vector<std::pair<std::function<void()>, Thread*>> pending;
};

TEST(ControllerLanguage, ReminderComesInTheLanguageOfTheCallThatStartedIt)
{
    // Declared before the fixture so that it is destroyed after it: the library holds a pointer to
    // this starter and may still use it while it shuts down.
    DeferredThreads threads;
    HostFixture host(&threads);
    host.time.clock.setLocalTime(makeTime(2011, 6, 15));
    host.time.clock.setUtcTime(makeTime(2011, 6, 15));
    FakeDevice::Setup s;
    s.record = recordOf(Dates());
    s.serialFromRead = u"AB-05-1234";
    s.serialNumber = u"AB-05-1234";
    host.display("COM1", s);
    host.ui->answer(0);
    auto record = clearedRecord();
    // Calls the library directly. HostFixture::process would wait for a thread whose work does not
    // begin before runAll.
    ASSERT_EQ(host.library->processServiceBytes(u"COM1", &record, 0x0407), 1);
    // Another call sets another language before the thread begins.
    host.library->getDefaultDealer(nullptr, 0x040C);
    EXPECT_EQ(host.texts->calls().languagesSet.back(), 0x040C);
    threads.runAll();
    auto shown = host.ui->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "maintenance");
    EXPECT_EQ(shown[0].language, 0x0407);
}

TEST_F(Controller, RemindAgainMovesTheReminderAndWritesItBack)
{
    // The new date counts from the current month and not from the old reminder: with January 2011
    // stored, asking again in one month in December 2011 gives January 2012.
    struct Case {
        const char* name;
        int nowMonth;
        int months;
        bool written;
        MonthYear newReminder;
    };
    const Case cases[] = {
        {"next month in December", 12, 1, true, {1, 2012}},
        {"in a year in December", 12, 12, true, {12, 2012}},
        {"next month in June", 6, 1, true, {7, 2011}},
        {"at next start stores nothing", 12, 0, false, {}},
    };
    int port = 1;
    for (const Case& c : cases) {
        host.time.clock.setLocalTime(makeTime(2011, c.nowMonth, 10));
        Dates d;
        d.reminder = MonthYear(1, 2011);
        std::string name = "COM" + std::to_string(port++);
        host.display(name, displayWith(d));
        host.ui->answer(c.months);
        // Clearing is possible without the lock because process has waited for the previous case's
        // thread.
        host.deviceLog->writes.clear();
        clearPortCalls();
        auto record = clearedRecord();
        EXPECT_EQ(host.process(name, record), 1) << c.name;
        auto w = writes();
        auto& controller = host.library->controllerFor(host.u(name).c_str());
        if (!c.written) {
            EXPECT_TRUE(w.empty()) << c.name;
            // Nothing was sent to the display, so the controller stays at Read; WrittenBack is
            // reached only by a write that succeeded.
            EXPECT_EQ(controller.getState(), ServiceBytesControler::Read) << c.name;
            continue;
        }
        ASSERT_EQ(w.size(), 1u) << c.name;
        ServiceInfo stored = decoded(w[0]);
        EXPECT_EQ(stored.getMaintenanceReminderDate(), c.newReminder) << c.name;
        // Everything else goes back as it came.
        Bytes expected = recordOf(d);
        // The reminder's month and two-digit year sit in these two bytes, so for January 2012 they
        // become 1 and 12. Comparing the whole record proves that the write-back does not disturb
        // the other fields.
        expected[13] = static_cast<std::uint8_t>(c.newReminder.getMonth());
        expected[14] = static_cast<std::uint8_t>(c.newReminder.getTwoDigitYear());
        EXPECT_EQ(w[0], expected) << c.name;
        EXPECT_EQ(controller.getState(), ServiceBytesControler::WrittenBack) << c.name;
        // Read and write-back are each announced to the host.
        auto calls = portCalls();
        // Two pairs of 1 and 0: the first encloses the read, the second the write made later by
        // the reminder thread.
        ASSERT_EQ(calls.size(), 4u) << c.name;
        EXPECT_EQ(calls[2].flag, 1);
        EXPECT_EQ(calls[3].flag, 0);
        EXPECT_EQ(calls[3].port, name);
    }
}

TEST_F(Controller, PostponedAgeNoticeMovesTheAgeDate)
{
    host.time.clock.setLocalTime(makeTime(2011, 12, 10));
    // The reminder is moved to 2020 because a due maintenance reminder would hide the age notice.
    Dates d;
    d.reminder = MonthYear(1, 2020);
    d.age = MonthYear(11, 2011);
    host.display("COM4", displayWith(d));
    host.ui->answer(12);
    auto record = clearedRecord();
    EXPECT_EQ(host.process("COM4", record), 2);
    auto shown = host.ui->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "age");
    EXPECT_EQ(shown[0].date, MonthYear(3, 2005));
    EXPECT_TRUE(shown[0].monthKnown);
    auto w = writes();
    ASSERT_EQ(w.size(), 1u);
    // Twelve months from the clock's December 2011, not from the old date of November 2011. As the
    // display has readable information and a serial number, the choice goes there and the store
    // stays empty.
    EXPECT_EQ(decoded(w[0]).getAgeNoticeDate(), MonthYear(12, 2012));
    EXPECT_TRUE(host.store->stored.empty());
}

TEST_F(Controller, FailedWriteBackIsSwallowedAndKeepsTheState)
{
    Dates d;
    d.reminder = MonthYear(1, 2011);
    auto setup = displayWith(d);
    // The dialog answers with the fake's default of one month, so the date kept in memory becomes
    // July 2011 even though the display refuses it. Against the June clock the second call then
    // finds nothing due.
    setup.writeFails = true;
    host.display("COM5", setup);
    auto record = clearedRecord();
    EXPECT_EQ(host.process("COM5", record), 1);
    EXPECT_EQ(host.library->controllerFor(u"COM5").getState(), ServiceBytesControler::Read);
    // The postponement stays in memory: the next call no longer finds it due.
    EXPECT_EQ(host.process("COM5", record), 0);
}

TEST_F(Controller, DamagedRecordIsSetUpAnewOnceAndReportedOnEveryCall)
{
    host.time.clock.setLocalTime(makeTime(2011, 7, 15));
    Dates d;
    auto setup = displayWith(d);
    // One changed byte makes the decoding fail while the exchange itself succeeds. That is the
    // difference between a damaged record, which is replaced, and unreadable information, which is
    // not.
    setup.record[18] = 1;
    setup.deliveryYear = 4;
    host.display("COM6", setup);
    // An answer of twelve months would be stored after an ordinary dialog. Here it must have no
    // effect, so the single write below can only be the fresh record.
    host.ui->answer(12);

    auto record = clearedRecord();
    EXPECT_EQ(host.process("COM6", record), 3);
    // The later calls neither read nor write again. The controller remembers that the record was
    // damaged and goes on reporting 3, although its information is usable by now.
    EXPECT_EQ(host.process("COM6", record), 3);
    EXPECT_EQ(host.process("COM6", record), 3);

    auto w = writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], (Bytes{0x01, 0x01, 0x00, 0x07, 0x04, 0x07, 0x07, 0x12, 0x00, 0x00,
                           0x07, 0x0B, 0x02, 0x07, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(host.deviceLog->reads, 1);
    EXPECT_EQ(host.library->controllerFor(u"COM6").getState(), ServiceBytesControler::Corrupted);
    // Each thread shows only the notice that no information exists, and stores nothing.
    auto shown = host.ui->shown();
    ASSERT_EQ(shown.size(), 3u);
    for (const auto& s : shown)
        EXPECT_EQ(s.kind, "none");
    // The fresh record went back inside the one announcement of the read.
    auto calls = portCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].flag, 1);
    EXPECT_EQ(calls[1].flag, 0);
    // The record now describes the fresh service information.
    EXPECT_EQ(record.hasNextMaintenance, 1);
    // The fresh record counts from the clock: July 2011 plus two years. It also names dealer 1 and
    // not the dealer 12 of the damaged record.
    EXPECT_EQ(text(record.nextMaintenanceText), "7/2013 @1033");
    EXPECT_EQ(text(record.dealer.dealerName), "File Maker");
}

// When the information cannot be had, the dates are unknown and the store alone decides whether
// the age notice is due. The exchange failing and an answer of the wrong length must lead to the
// same outcome. The choice is kept in the store and the display is never written.
TEST_F(Controller, UnreadableInformationFallsBackToTheRegistryRule)
{
    struct Case {
        const char* name;
        FakeDevice::Setup setup;
        bool registryDue;
        int result;
        int hasSerial;
        const char* serial;
        MonthYear shownDate;
    };
    FakeDevice::Setup failing;
    // The base for the other setups: the combined read fails, but the separate questions for
    // serial number and delivery year still work. The copies below each change one aspect of it.
    failing.readFails = true;
    failing.serialNumber = u"AB-04-5678";
    failing.deliveryYear = 4;
    FakeDevice::Setup shortRecord = failing;
    shortRecord.readFails = false;
    // One byte less than a full record, so the exchange succeeds and the decoding does not.
    shortRecord.record = Bytes(19, 1);
    FakeDevice::Setup noSerial = failing;
    // Even the separate question for the serial number fails. The controller has to carry on,
    // report no serial number and still show the notice.
    noSerial.serialThrows = true;
    noSerial.deliveryYear = -1;
    FakeDevice::Setup longSerial = failing;
    longSerial.serialNumber = u"0123456789012345678901234567890123456789";
    // Only the year of delivery is known, so the notice uses June of that year and marks the month
    // as unknown: year 4 becomes 6/2004.
    const Case cases[] = {
        {"read fails, registry says due", failing, true, 2, 1, "AB-04-5678", {6, 2004}},
        {"read fails, registry says not due", failing, false, 0, 1, "AB-04-5678", {}},
        {"19-byte answer", shortRecord, true, 2, 1, "AB-04-5678", {6, 2004}},
        {"no serial number, no year", noSerial, true, 2, 0, "", {6, 2003}},
        {"serial cut to 29", longSerial, false, 0, 1, "01234567890123456789012345678", {}},
    };
    int port = 1;
    for (const Case& c : cases) {
        std::string name = "COM" + std::to_string(port++);
        host.display(name, c.setup);
        host.store->due = c.registryDue;
        host.ui->answer(1);
        host.store->stored.clear();
        // Cleared for each case because exactly one pause of 300 is expected below; a second one
        // would mean that the controller had tried more often.
        host.time.clock.clearSleeps();
        auto before = host.ui->shown().size();
        auto record = clearedRecord();
        EXPECT_EQ(host.process(name, record), c.result) << c.name;
        EXPECT_EQ(host.library->controllerFor(host.u(name).c_str()).getState(), ServiceBytesControler::NoInformation)
            << c.name;
        EXPECT_EQ(host.time.clock.sleeps(), std::vector<std::uint32_t>{300}) << c.name;
        EXPECT_EQ(record.hasSerialNumber, c.hasSerial) << c.name;
        EXPECT_EQ(text(record.serialNumber), c.serial) << c.name;
        // No service information: the record names the default dealer...
        EXPECT_EQ(text(record.dealer.dealerName), KV_DEFAULT_DEALER_NAME) << c.name;
        EXPECT_EQ(record.hasNextMaintenance, 0) << c.name;
        EXPECT_TRUE(writes().empty()) << c.name;
        auto shown = host.ui->shown();
        if (c.result == 0) {
            EXPECT_EQ(shown.size(), before) << c.name;
            continue;
        }
        ASSERT_EQ(shown.size(), before + 1) << c.name;
        // ...while the notice names dealer 1 of the dealer file, which the fresh record names.
        EXPECT_EQ(KvCom::toUtf8(shown.back().dealerName), "File Maker") << c.name;
        EXPECT_EQ(shown.back().kind, "age") << c.name;
        EXPECT_FALSE(shown.back().monthKnown) << c.name;
        EXPECT_EQ(shown.back().date, c.shownDate) << c.name;
        ASSERT_EQ(host.store->stored.size(), 1u) << c.name;
        EXPECT_EQ(KvCom::toUtf8(host.store->stored[0].serial), c.serial) << c.name;
        EXPECT_EQ(host.store->stored[0].type, 0x89) << c.name;
        EXPECT_EQ(host.store->stored[0].months, 1) << c.name;
    }
}

TEST_F(Controller, AgeNoticeWithoutSerialNumberGoesToTheRegistry)
{
    Dates d;
    d.reminder = MonthYear(1, 2030);
    d.age = MonthYear(1, 2011);
    // An empty serial number with an otherwise readable record. The notice then takes the
    // display's delivery year and shows June 2005 with the month unknown, not the record's March
    // 2005, and the choice goes to the store instead of the display.
    host.display("COM7", displayWith(d, ""));
    host.ui->answer(12);
    auto record = clearedRecord();
    EXPECT_EQ(host.process("COM7", record), 2);
    auto shown = host.ui->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].monthKnown);
    EXPECT_EQ(shown[0].date, MonthYear(6, 2005));
    ASSERT_EQ(host.store->stored.size(), 1u);
    EXPECT_EQ(host.store->stored[0].months, 12);
    EXPECT_TRUE(writes().empty());
}

// Two entry points and two spellings of the port lead to the same controller. The reminder started
// in between may write to the display, but it does not cause another read.
TEST_F(Controller, InformationIsReadOncePerController)
{
    Dates d;
    host.display("COM8", displayWith(d));
    auto record = clearedRecord();
    host.library->getServiceBytes(u"COM8", &record, 0x0409);
    host.process("COM8", record);
    host.library->getServiceBytes(u"com8:", &record, 0x0409);
    EXPECT_EQ(host.deviceLog->reads, 1);
    EXPECT_EQ(host.opened.size(), 1u);
}

TEST_F(Controller, DelayThenDestructionShowsNothing)
{
    Dates d;
    d.reminder = MonthYear(1, 2011);
    host.display("COM9", displayWith(d));
    // Set before the reminder is started, so that its thread begins with the long delay. The call
    // hands back the value it was given.
    EXPECT_EQ(host.library->setDelayedView(u"COM9", 600000), 600000);
    auto record = clearedRecord();
    EXPECT_EQ(host.library->processServiceBytes(u"COM9", &record, 0x0409), 1);
    // Shutting down has to break the delay off: the thread ends within the limit, without showing
    // the dialog that was still to come.
    EXPECT_TRUE(host.library->shutdown(5000));
    EXPECT_TRUE(host.ui->shown().empty());
    EXPECT_TRUE(writes().empty());
}

TEST_F(Controller, ShortDelayRunsOutAndShows)
{
    Dates d;
    d.reminder = MonthYear(1, 2011);
    host.display("COM10", displayWith(d));
    // The counterpart of the broken-off delay: one that is allowed to run out must still lead to
    // the dialog.
    host.library->setDelayedView(u"COM10", 1);
    auto record = clearedRecord();
    EXPECT_EQ(host.process("COM10", record), 1);
    EXPECT_EQ(host.ui->shown().size(), 1u);
}

TEST_F(Controller, CloseDialogWhileUpStoresNothing)
{
    Dates d;
    d.reminder = MonthYear(1, 2011);
    host.display("COM11", displayWith(d));
    host.ui->holdDialogs(true);
    // If the dismissed dialog's answer were used, these twelve months would be written to the
    // display.
    host.ui->answer(12);
    auto record = clearedRecord();
    EXPECT_EQ(host.library->processServiceBytes(u"COM11", &record, 0x0409), 1);
    // Waits until the dialog is really up. Closing earlier could meet the thread before its dialog
    // and would test another path.
    ASSERT_TRUE(host.ui->waitShowing(10000));
    EXPECT_NE(host.library->closeDialog(u"COM11"), 0);
    // The thread has to be over before the writes are checked, or a late write could be missed.
    EXPECT_TRUE(host.waitThreads("COM11"));
    EXPECT_GE(host.ui->dismissals(), 1);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(host.library->controllerFor(u"COM11").getState(), ServiceBytesControler::Read);
    // The thread is forgotten: a second close finds nothing.
    EXPECT_EQ(host.library->closeDialog(u"COM11"), 0);
}

TEST_F(Controller, CloseDialogDuringTheDelayShowsNothing)
{
    Dates d;
    d.reminder = MonthYear(1, 2011);
    host.display("COM12", displayWith(d));
    host.library->setDelayedView(u"COM12", 600000);
    auto record = clearedRecord();
    host.library->processServiceBytes(u"COM12", &record, 0x0409);
    // A thread still in its delay counts as something to close, so the result is non-zero even
    // though no dialog is up yet.
    EXPECT_NE(host.library->closeDialog(u"COM12"), 0);
    EXPECT_TRUE(host.waitThreads("COM12"));
    EXPECT_TRUE(host.ui->shown().empty());
}

TEST_F(Controller, CloseDialogAfterTheThreadEndedReportsNothing)
{
    Dates d;
    host.display("COM13", displayWith(d));
    auto record = clearedRecord();
    // The default reminder is due in June 2011, so a dialog was shown and answered. By the time of
    // the close its thread has ended, and the result is 0.
    host.process("COM13", record);
    EXPECT_EQ(host.library->closeDialog(u"COM13"), 0);
}

TEST_F(Controller, DestructionEndsEveryThreadNotOnlyTheLatest)
{
    Dates d;
    d.reminder = MonthYear(1, 2011);
    host.display("COM14", displayWith(d));
    // The dialogs are held so that no answer is stored. The reminder stays due, and each of the
    // three calls starts a thread of its own.
    host.ui->holdDialogs(true);
    auto record = clearedRecord();
    for (int i = 0; i < 3; ++i)
        host.library->processServiceBytes(u"COM14", &record, 0x0409);
    ASSERT_TRUE(host.ui->waitShowing(10000));
    // True requires that all three threads have ended, including the two the controller started
    // before its latest one. An abandoned thread would go on using a controller that no longer
    // exists.
    EXPECT_TRUE(host.library->shutdown(10000));
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(host.library->controllerCount(), 0u);
}

// Runs the host's reads against reminder threads that change the same service information. Neither
// the next maintenance, June 2010 plus two years, nor the dealer depends on the reminder date, so
// the expected texts hold whichever side comes first.
TEST_F(Controller, HostCallsDuringPostponementsSeeWholeRecords)
{
    Dates d;
    d.reminder = MonthYear(1, 2011);
    host.display("COM15", displayWith(d));
    host.ui->answer(1);
    auto record = clearedRecord();
    for (int i = 0; i < 20; ++i) {
        host.library->processServiceBytes(u"COM15", &record, 0x0409);
        for (int j = 0; j < 20; ++j) {
            // A new record for each call, because fields without a value are left alone and an old
            // text could hide a missing one.
            auto r = clearedRecord();
            host.library->getServiceBytes(u"COM15", &r, 0x0409);
            ASSERT_EQ(text(r.nextMaintenanceText), "6/2012 @1033");
            ASSERT_EQ(text(r.dealer.dealerName), "Dealer Twelve");
        }
    }
    // How many writes there are depends on timing, since a stored postponement stops later calls
    // from starting a reminder. So the threads are awaited first, and then the content is checked
    // and not the number.
    EXPECT_TRUE(host.waitThreads("COM15"));
    // Every write carries a whole record: the reminder date moved one month ahead.
    for (const Bytes& w : writes())
        EXPECT_EQ(decoded(w).getMaintenanceReminderDate(), MonthYear(7, 2011));
}

}  // namespace
