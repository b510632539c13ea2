// The library as the resident driver uses it, against a simulated display on
// a COM port: initialize, processServiceBytes and the record it fills, the
// port-access calls around the display work, and what the display holds
// afterwards. The display side of each case is set up by morvane-sim's
// arguments (see CMakeLists.txt); this program checks and prepares the
// record on the display with the library's own device classes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HostInterface.h"
#include "device/MorvaneDevice.h"
#include "platform/KvException.h"
#include "platform/PortFactory.h"
#include "serviceinfo/MonthYear.h"
#include "serviceinfo/ServiceInfo.h"

namespace {

using namespace KvCom;
using Bytes = std::vector<std::uint8_t>;

using namespace HostInterface;

std::vector<std::pair<std::wstring, int>> portAccessCalls;

int WINAPI recordPortAccess(const wchar_t* portName, int flag, int)
{
    portAccessCalls.emplace_back(portName ? portName : L"", flag);
    return 1;
}

// ServiceBytes.dll beside this program.
class Library : public Exports {
public:
    Library()
    {
        module = LoadLibraryW(libraryBesideThisProgram().c_str());
        static_cast<Exports&>(*this) = exportsOf(module);
    }
    ~Library() { unload(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool loaded() const { return module && complete(); }
    // Ends the reminder threads and releases every device, and with them the port.
    void unload()
    {
        if (module)
            FreeLibrary(module);
        module = nullptr;
    }

private:
    HMODULE module = nullptr;
};

int simulatedPort()
{
    const char* value = std::getenv("KV_SIM_COM");
    return value ? std::atoi(value) : 0;
}

std::wstring comName(int n)
{
    return L"COM" + std::to_wstring(n);
}

std::wstring dealerFile()
{
    const char* value = std::getenv("KV_E2E_DEALERS");
    std::string path = value ? value : "";
    return std::wstring(path.begin(), path.end());
}

std::string narrow(const wchar_t* text)
{
    std::string out;
    for (; *text; ++text)
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

const std::uint8_t kDeliveredMarch2005[ServiceInfo::kRecordSize] = {
    0x01, 0x01, 0x00, 0x03, 0x05, 0x07, 0x03, 0x0C, 0x00, 0x00,
    0x06, 0x0A, 0x02, 0x06, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00};

struct ServiceBytesOverCom : ::testing::Test {
    void SetUp() override
    {
        port = simulatedPort();
        ASSERT_GT(port, 0) << "KV_SIM_COM names no port; run under morvane-sim";
        portAccessCalls.clear();
    }

    // One call as the resident driver makes it; the reminder waits long
    // enough that closeDialog ends it before anything is shown.
    int process(Library& library, ServiceBytesRecord& record)
    {
        record = ServiceBytesRecord{};
        library.setDelayedView(comName(port).c_str(), 10 * 60 * 1000);
        int result = library.processServiceBytes(comName(port).c_str(), &record, 0x0409);
        library.closeDialog(comName(port).c_str());
        return result;
    }

    int port = 0;
};

TEST_F(ServiceBytesOverCom, DisplayWhoseReminderMonthHasCome)
{
    {
        // The display's reminder month is this month.
        ServiceInfo info;
        info.readObject(kDeliveredMarch2005, sizeof kDeliveredMarch2005);
        MonthYear now;
        now.setToNow();
        info.setMaintenanceReminderDate(now);
        MorvaneDevice device(static_cast<unsigned>(port));
        device.receiveServiceInformation(info);
    }

    Library library;
    ASSERT_TRUE(library.loaded());
    ASSERT_NE(library.initialize(dealerFile().c_str(), recordPortAccess, 0), 0);
    ServiceBytesRecord record;
    EXPECT_EQ(process(library, record), 1);
    EXPECT_EQ(record.hasSerialNumber, 1);
    EXPECT_EQ(narrow(record.serialNumber), "PL40-1100123");
    EXPECT_EQ(record.hasNextMaintenance, 1);
    // Last maintenance June 2010 and an interval of two years.
    EXPECT_EQ(narrow(record.nextMaintenanceText), "June 2012");
    EXPECT_EQ(record.maintenanceOverdue, 1);
    EXPECT_EQ(record.hasDealer, 1);
    EXPECT_EQ(portAccessCalls, (std::vector<std::pair<std::wstring, int>>{{comName(port), 1}, {comName(port), 0}}));
}

Bytes recordFrame(std::uint8_t type, const std::vector<std::uint8_t>& record)
{
    Bytes frame{0x79, type, static_cast<std::uint8_t>(record.size() + 1), 0x30};
    frame.insert(frame.end(), record.begin(), record.end());
    frame.push_back(0x16);
    return frame;
}

TEST_F(ServiceBytesOverCom, DamagedRecordIsReplacedOnceAndReportedOnEveryCall)
{
    Library library;
    ASSERT_TRUE(library.loaded());
    ASSERT_NE(library.initialize(dealerFile().c_str(), recordPortAccess, 0), 0);
    ServiceBytesRecord record;
    EXPECT_EQ(process(library, record), 3);

    // The display now holds a fresh record: delivered this month of its
    // delivery year, last maintenance now, reminder two years ahead.
    MonthYear now;
    now.setToNow();
    {
        MorvaneDevice device(static_cast<unsigned>(port));
        ServiceInfo fresh;
        device.sendServiceInformation(fresh);
        EXPECT_EQ(fresh.getDealerId(), 1);
        EXPECT_EQ(fresh.getLastMaintenance().compare(now), 0);
        MonthYear reminder = now;
        reminder.addYears(2);
        EXPECT_EQ(fresh.getMaintenanceReminderDate().compare(reminder), 0);
    }
    {
        // Damage it again: a second write would repair it.
        std::vector<std::uint8_t> damaged(kDeliveredMarch2005, kDeliveredMarch2005 + sizeof kDeliveredMarch2005);
        damaged[0] = 0;
        std::unique_ptr<SerialPort> line = openComPort(port);
        line->purge();
        Bytes frame = recordFrame(0x74, damaged);
        line->writeBuffer(frame.data(), static_cast<unsigned>(frame.size()));
        std::uint8_t ack[6] = {};
        ASSERT_EQ(line->readBuffer(ack, sizeof ack), 6u);
    }

    EXPECT_EQ(process(library, record), 3) << "the second call works from what the first one read";
    library.unload();

    MorvaneDevice device(static_cast<unsigned>(port));
    ServiceInfo info;
    EXPECT_THROW(device.sendServiceInformation(info), ServiceInfoCorrupted) << "nothing was written the second time";
}

TEST_F(ServiceBytesOverCom, DisplayWithoutServiceInformationFollowsTheRegistryRule)
{
    Library library;
    ASSERT_TRUE(library.loaded());
    ASSERT_NE(library.initialize(dealerFile().c_str(), recordPortAccess, 0), 0);
    ServiceBytesRecord record;
    // Delivered in 1999 and never postponed: the age notice is due.
    EXPECT_EQ(process(library, record), 2);
    EXPECT_EQ(record.hasSerialNumber, 1);
    EXPECT_EQ(narrow(record.serialNumber), "E2E0-9900005");
    EXPECT_EQ(record.hasNextMaintenance, 0);
    EXPECT_EQ(record.hasDealer, 1);
    EXPECT_EQ(narrow(record.dealer.dealerName), "Morvane GmbH");
    EXPECT_EQ(portAccessCalls, (std::vector<std::pair<std::wstring, int>>{{comName(port), 1}, {comName(port), 0}}));
}

}  // namespace
