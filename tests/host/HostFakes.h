// Fakes for every seam of the host interface, and a fixture that builds a
// HostLibrary over them with a fake clock.
#ifndef KV_TESTS_HOST_HOSTFAKES_H
#define KV_TESTS_HOST_HOSTFAKES_H

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/HostLibrary.h"
#include "support/FakeClock.h"

namespace KvTest {

using Bytes = std::vector<std::uint8_t>;

// A display: its service information is decoded from `record` as the real
// display's answer would be, so a damaged record throws as it does there.
class FakeDevice : public KvCom::HostDevice {
public:
    struct Setup {
        Bytes record;
        bool readFails = false;           // the exchange itself fails
        KvCom::KvString serialFromRead;   // what the combined read reports
        KvCom::KvString serialNumber;     // what getSerialNumber says
        bool serialThrows = false;
        int deliveryYear = -1;            // -1: not available
        std::uint8_t type = 0x89;
        bool writeFails = false;
    };
    struct Log {
        std::mutex lock;
        std::vector<Bytes> writes;
        int reads = 0;
    };

    FakeDevice(Setup s, std::shared_ptr<Log> l) : setup(std::move(s)), log(std::move(l)) {}

    void getServiceInformationAndSerialNumber(KvCom::ServiceInfo& info, KvCom::KvString& serial) override;
    void receiveServiceInformation(const KvCom::ServiceInfo& info) override;
    std::uint8_t getDeviceType() override { return setup.type; }
    KvCom::KvString getSerialNumber() override;
    int getDeliveryYear() override;

private:
    Setup setup;
    std::shared_ptr<Log> log;
};

// What the reminder threads showed, in order.
struct Shown {
    std::string kind;  // "maintenance", "age", "none"
    KvCom::MonthYear date;
    bool monthKnown = false;
    std::uint16_t language = 0;
    std::uint8_t deviceType = 0;
    KvCom::KvString dealerName;
};

class FakeUi : public KvCom::ReminderUi {
public:
    std::unique_ptr<KvCom::ReminderMessages> create(std::uint16_t language) override;

    // The months every dialog answers with.
    void answer(int months);
    // Dialogs stay up until dismissed (or released with release()).
    void holdDialogs(bool hold);
    void release();
    // Waits until a dialog or box is up; false after the time.
    bool waitShowing(int milliseconds);
    std::vector<Shown> shown();
    int dismissals();

    // Used by the messages objects.
    int show(Shown what, bool& dismissedFlag, std::mutex& objectLock);
    void noteDismissal();
    std::mutex lock;
    std::condition_variable changed;

private:
    int months = 1;
    bool holding = false;
    bool released = false;
    int showing = 0;
    int dismissCount = 0;
    std::vector<Shown> log;
};

class FakeStore : public KvCom::PostponementStore {
public:
    bool isOldDeviceNoticeDue(const KvCom::KvString& serial, std::uint8_t type, KvCom::DeliveryYearSource&) override;
    void storeAgeNoticePostponement(const KvCom::KvString& serial, std::uint8_t type, int months) override;

    struct Stored {
        KvCom::KvString serial;
        std::uint8_t type;
        int months;
    };
    std::mutex lock;
    bool due = false;
    int checks = 0;
    std::vector<Stored> stored;
};

// Contact line formats 1, 3 and 4 in English; month texts
// "<month>/<year> @<language>"; countries "<name> (local)". Every text is cut
// to the capacity asked for, and the calls are recorded.
class FakeTexts : public KvCom::TextSource {
public:
    KvCom::KvString loadString(unsigned id, std::size_t capacity, std::uint16_t language) override;
    KvCom::KvString formatMonthYear(const KvCom::MonthYear& date, std::uint16_t language) override;
    KvCom::KvString localizedCountryName(const KvCom::KvString& englishName, std::size_t capacity) override;
    void setLanguage(std::uint16_t language) override;

    // What the texts were asked, in order.
    struct Calls {
        std::vector<std::uint16_t> languagesSet;
        // The language and the capacity of each loadString.
        std::vector<std::uint16_t> languagesLoaded;
        std::vector<std::size_t> stringCapacities;
        // The capacity of each country name.
        std::vector<std::size_t> countryCapacities;
    };
    Calls calls();

private:
    std::mutex lock;
    Calls made;
};

// The host's port-access calls, as (name, flag).
struct PortCall {
    std::string port;
    int flag;
};
std::vector<PortCall> portCalls();
void clearPortCalls();
std::int32_t KV_STDCALL recordPortAccess(const char16_t* portName, std::int32_t flag, std::uint32_t userData);

// A library over the fakes. Each port name opens the device set up for it
// (by exact name); other names find no display.
class HostFixture {
public:
    // The platform's threads unless a starter is given.
    explicit HostFixture(KvCom::ThreadStarter* threads = nullptr);
    ~HostFixture();

    void display(const std::string& portName, FakeDevice::Setup setup);
    // initialize with a dealer file holding these lines (or no file).
    int initializeWith(const std::vector<std::string>& dealerLines);

    // processServiceBytes, then waits for the reminder thread to finish.
    int process(const std::string& portName, KvCom::ServiceBytesRecord& record, std::uint32_t language = 0x0409);
    bool waitThreads(const std::string& portName);

    std::u16string u(const std::string& s) const;

    FakeClockScope time;
    std::shared_ptr<FakeDevice::Log> deviceLog = std::make_shared<FakeDevice::Log>();
    std::shared_ptr<FakeUi> ui = std::make_shared<FakeUi>();
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<FakeTexts> texts = std::make_shared<FakeTexts>();
    std::vector<std::pair<int, KvCom::KvString>> opened;
    std::unique_ptr<KvCom::HostLibrary> library;

private:
    std::vector<std::pair<std::string, FakeDevice::Setup>> displays;
    std::string dealerFile;
};

// A record the host cleared to a recognisable pattern.
KvCom::ServiceBytesRecord clearedRecord(std::uint8_t fill = 0);
// The text of a fixed-width field, never reading past its end.
template <std::size_t N>
std::string text(const char16_t (&field)[N])
{
    KvCom::KvString s;
    for (std::size_t i = 0; i < N && field[i]; ++i)
        s.push_back(field[i]);
    return KvCom::toUtf8(s);
}

}  // namespace KvTest

#endif
