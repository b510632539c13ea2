// The host's calls from more than one thread at once, against reminder
// threads that wait, show and are ended. These cases run under
// ThreadSanitizer as well, where a lock left out shows as a report.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/HostFakes.h"

using namespace KvTest;
using KvCom::MonthYear;
using KvCom::ServiceInfo;

namespace {

Bytes dueRecord()
{
    ServiceInfo info;
    info.setRecordVersion(1);
    info.setDealerId(12);
    info.setDeliveryDate(MonthYear(3, 2005));
    info.setHasReminderDate(true);
    info.setMaintenanceReminderDate(MonthYear(1, 2011));
    return info.writeObject();
}

class ControllerThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.time.clock.setLocalTime(makeTime(2011, 6, 15));
        host.time.clock.setUtcTime(makeTime(2011, 6, 15));
        for (const char* port : {"COM20", "COM21"}) {
            FakeDevice::Setup s;
            s.record = dueRecord();
            s.serialFromRead = host.u("AB-05-1234");
            host.display(port, s);
        }
        ASSERT_NE(host.initializeWith({"12;;Dealer Twelve;;Main Street 1;12345 Town;Austria;;;"}), 0);
    }

    std::size_t writes()
    {
        std::lock_guard<std::mutex> hold(host.deviceLog->lock);
        return host.deviceLog->writes.size();
    }

    HostFixture host;
};

// A host may close the dialogs from its window thread while its main thread
// asks for the records and starts reminders, also on ports seen for the
// first time. Every reminder closed from outside stores nothing.
TEST_F(ControllerThreads, CloseDialogFromAnotherThreadWhileTheHostStartsReminders)
{
    host.ui->holdDialogs(true);
    host.ui->answer(12);
    std::atomic<bool> done{false};
    std::atomic<int> closed{0};
    std::thread closer;
    // A failed assertion leaves the test early: the closer still ends and is
    // joined, so the program goes on with its next test.
    struct JoinOnExit {
        std::atomic<bool>& done;
        std::thread& thread;
        ~JoinOnExit()
        {
            done = true;
            if (thread.joinable())
                thread.join();
        }
    } joinOnExit{done, closer};
    closer = std::thread([&] {
        int port = 30;
        while (!done) {
            closed += host.library->closeDialog(u"COM20");
            host.library->closeDialog(u"COM21");
            // Ports never seen before: each call makes a controller.
            const KvCom::KvString other = u"COM" + KvCom::toDecimal(port++);
            host.library->closeDialog(other.c_str());
            host.library->setDelayedView(u"COM21", port % 2);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 50; ++i) {
        auto record = clearedRecord();
        EXPECT_EQ(host.library->processServiceBytes(u"COM20", &record, 0x0409), 1);
        EXPECT_EQ(host.library->processServiceBytes(u"COM21", &record, 0x0409), 1);
        host.library->getServiceBytes(u"COM20", &record, 0x0409);
        ASSERT_EQ(text(record.dealer.dealerName), "Dealer Twelve");
    }
    done = true;
    closer.join();
    EXPECT_GT(closed.load(), 0);
    EXPECT_TRUE(host.library->shutdown(10000));
    EXPECT_EQ(writes(), 0u);
    EXPECT_EQ(host.deviceLog->reads, 2);
}

// closeDialog from another thread during the delay and while the dialog is
// up: each ends its thread at once, and the host's next reminder still shows.
TEST_F(ControllerThreads, CloseDialogFromAnotherThreadEndsWaitingAndShowingReminders)
{
    host.ui->holdDialogs(true);
    auto record = clearedRecord();

    host.library->setDelayedView(u"COM20", 600000);
    EXPECT_EQ(host.library->processServiceBytes(u"COM20", &record, 0x0409), 1);
    int result = 0;
    std::thread([&] { result = host.library->closeDialog(u"COM20"); }).join();
    EXPECT_NE(result, 0);
    EXPECT_TRUE(host.waitThreads("COM20"));
    EXPECT_TRUE(host.ui->shown().empty());

    host.library->setDelayedView(u"COM20", 0);
    EXPECT_EQ(host.library->processServiceBytes(u"COM20", &record, 0x0409), 1);
    ASSERT_TRUE(host.ui->waitShowing(10000));
    std::thread([&] { result = host.library->closeDialog(u"COM20"); }).join();
    EXPECT_NE(result, 0);
    EXPECT_TRUE(host.waitThreads("COM20"));
    EXPECT_EQ(host.ui->shown().size(), 1u);
    EXPECT_EQ(writes(), 0u);
}

// Unloading while one reminder waits out its delay, one shows its dialog and
// one is about to start: the library's objects go only after every thread
// has left them, and nothing is stored.
TEST_F(ControllerThreads, ShutdownWhileThreadsWaitShowAndStart)
{
    host.ui->holdDialogs(true);
    auto record = clearedRecord();
    host.library->setDelayedView(u"COM20", 600000);
    EXPECT_EQ(host.library->processServiceBytes(u"COM20", &record, 0x0409), 1);
    EXPECT_EQ(host.library->processServiceBytes(u"COM21", &record, 0x0409), 1);
    ASSERT_TRUE(host.ui->waitShowing(10000));
    EXPECT_EQ(host.library->processServiceBytes(u"COM21", &record, 0x0409), 1);
    EXPECT_TRUE(host.library->shutdown(10000));
    EXPECT_EQ(host.library->controllerCount(), 0u);
    EXPECT_EQ(writes(), 0u);
    EXPECT_GE(host.ui->dismissals(), 1);
}

}  // namespace
