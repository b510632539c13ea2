// The host's port-access calls against the real opening and closing of the
// port: the library builds its device on the port without asking the host,
// and every later use of the port (the read of the service information, the
// write of the user's choice) lies between the host's call with 1 and its
// call with 0. The library, its device and the COM port class are the real
// ones; only the line below the port is a simulated display.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/HostFakes.h"
#include "host/MorvaneHostDevice.h"
#include "platform/ComLine.h"
#include "sim/SimCatalogue.h"
#include "sim/SimPort.h"

using namespace KvCom;

namespace {

// Everything that happened, in order, from both sides.
struct EventLog {
    std::mutex lock;
    std::vector<std::string> events;
    void add(std::string e)
    {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(std::move(e));
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> hold(lock);
        return events;
    }
};

EventLog* currentLog = nullptr;

std::int32_t KV_STDCALL logPortAccess(const char16_t* portName, std::int32_t flag, std::uint32_t)
{
    currentLog->add("host " + toUtf8(portName) + " " + std::to_string(flag));
    return 1;
}

// The line of a COM port on the simulated display; its life is the port's
// real open and close.
class LoggedLine final : public ComLine {
public:
    LoggedLine(KvSim::SimDisplay& display, EventLog& l, std::string n)
        : port(display, options()), log(l), name(std::move(n))
    {
        log.add("open " + name);
    }
    ~LoggedLine() override { log.add("close " + name); }

    ComSetupResult setLineSettings(int, int, int, int) override { return ComSetupResult::Done; }
    ComSetupResult setTimeouts(const ComTimeouts&) override { return ComSetupResult::Done; }
    ComSetupResult setBaudRate(int) override { return ComSetupResult::Unchanged; }
    bool write(const std::uint8_t* data, unsigned length, unsigned& written) override
    {
        port.writeBuffer(data, length);
        written = length;
        return true;
    }
    bool read(std::uint8_t* buffer, unsigned length, unsigned& got) override
    {
        got = port.readBuffer(buffer, length);
        return true;
    }
    bool takeErrors(std::uint32_t& mask) override
    {
        mask = 0;
        return true;
    }
    void purge() override { port.purge(); }

private:
    // Reads give what has come, possibly nothing, as a COM line with its time-outs does.
    static KvSim::SimPortOptions options()
    {
        KvSim::SimPortOptions o;
        o.kind = KvSim::SimPortKind::Hid;
        return o;
    }
    KvSim::SimPort port;
    EventLog& log;
    std::string name;
};

class LoggedComPorts final : public ComPortSystem {
public:
    LoggedComPorts(KvSim::SimDisplay& d, EventLog& l) : display(d), log(l) {}
    std::unique_ptr<ComLine> open(const char16_t* path, ComOpenError& error) override
    {
        error = ComOpenError::None;
        return std::make_unique<LoggedLine>(display, log, toUtf8(path));
    }
    KvString devicePath(int portNumber) override { return u"COM" + toDecimal(portNumber); }

private:
    KvSim::SimDisplay& display;
    EventLog& log;
};

TEST(PortAccessOrder, EveryUseOfThePortLiesBetweenTheHostsTwoCalls)
{
    KvTest::FakeClockScope fakeTime;
    // The reminder has been due since June 2012: the dialog shows, and its
    // choice goes back into the display.
    fakeTime.clock.setLocalTime(KvTest::makeTime(2013, 1, 15));
    fakeTime.clock.setUtcTime(KvTest::makeTime(2013, 1, 15));
    auto display = KvSim::makeDisplay(0x74, 2);
    EventLog log;
    currentLog = &log;
    LoggedComPorts ports(*display, log);
    ScopedComPortSystem portScope(ports);

    auto ui = std::make_shared<KvTest::FakeUi>();
    ui->answer(1);
    HostServices services;
    services.openDevice = [](int key, const KvString& name) { return openMorvaneDevice(key, name); };
    services.reminderUi = ui;
    services.postponements = std::make_shared<KvTest::FakeStore>();
    services.texts = std::make_shared<KvTest::FakeTexts>();
    services.threads = &platformThreadStarter();
    auto library = std::make_unique<HostLibrary>(std::move(services));
    ASSERT_NE(library->initialize(nullptr, logPortAccess, 0), 0);

    ServiceBytesRecord record = KvTest::clearedRecord();
    EXPECT_EQ(library->processServiceBytes(u"COM3", &record, 0x0409), 1);
    EXPECT_TRUE(library->controllerFor(u"COM3").waitForReminderThreads(10000));
    EXPECT_TRUE(library->shutdown(10000));
    library.reset();
    currentLog = nullptr;

    ASSERT_EQ(ui->shown().size(), 1u);
    EXPECT_EQ(ui->shown()[0].kind, "maintenance");
    EXPECT_EQ(display->state().number("serviceinfo.writes", 0), 1) << "the choice was written back";
    const std::vector<std::string> expected = {
        // Building the device: identification, version and serial number.
        "open COM3", "close COM3",
        // The first call reads the service information.
        "host COM3 1", "open COM3", "close COM3", "host COM3 0",
        // The reminder thread stores the choice.
        "host COM3 1", "open COM3", "close COM3", "host COM3 0",
    };
    EXPECT_EQ(log.all(), expected);
}

}  // namespace
