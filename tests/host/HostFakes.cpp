/*
 * Stands in for the device, the dialogs, the postponement store and the texts the host library
 * works with, and keeps a log of what the library asked of them. The fixture hands these fakes to
 * a HostLibrary, writes its dealer file and waits for its reminder threads. Reminder threads and
 * the test's own thread meet in the logs, so the device, dialog, store, text and port logs are
 * each guarded by a mutex. Displays are registered by port name, and opening a port without one
 * throws.
 */
#include "host/HostFakes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/KvException.h"

namespace KvTest {

using namespace KvCom;

// The read is counted and the serial set before a failure can be thrown, so reads counts attempts
// and a failed read still delivers the serial.
void FakeDevice::getServiceInformationAndSerialNumber(ServiceInfo& info, KvString& serial)
{
    {
        std::lock_guard<std::mutex> hold(log->lock);
        ++log->reads;
    }
    serial = setup.serialFromRead;
    if (setup.readFails)
        throw CannotReadFromPortException(u"FakeDevice::read -- no answer");
    info.readObject(setup.record.data(), setup.record.size());
}

// A failing write throws before anything is logged, so writes holds just the records that were
// stored.
void FakeDevice::receiveServiceInformation(const ServiceInfo& info)
{
    if (setup.writeFails)
        throw CannotWriteToPortException(u"FakeDevice::write -- no answer");
    std::lock_guard<std::mutex> hold(log->lock);
    log->writes.push_back(info.writeObject());
}

KvString FakeDevice::getSerialNumber()
{
    if (setup.serialThrows)
        throw WrongProtocolVersionException(u"FakeDevice::getSerialNumber -- none");
    return setup.serialNumber;
}

int FakeDevice::getDeliveryYear()
{
    if (setup.deliveryYear < 0)
        throw DeliveryYearNotAvailable(u"FakeDevice::getDeliveryYear -- none");
    return setup.deliveryYear;
}

namespace {

// One dialog object per create() call. It keeps a reference to the FakeUi, which must outlive it.
// The dismissed flag has its own lock because dismiss() may run on another thread while show() is
// waiting, and it is never reset.
class FakeMessages : public ReminderMessages {
public:
    FakeMessages(FakeUi& u, std::uint16_t l) : ui(u), language(l) {}
    void setDeviceType(std::uint8_t t) override { type = t; }
    void setDealer(const Dealer& d) override { dealer = d.name; }
    int showMaintenanceReminder(const MonthYear& date) override { return ui.show(make("maintenance", date, true), dismissed, lock); }
    int showAgeNotice(const MonthYear& date, bool monthKnown) override
    {
        return ui.show(make("age", date, monthKnown), dismissed, lock);
    }
    void showNoInformationNotice() override { ui.show(make("none", MonthYear(), false), dismissed, lock); }
    void dismiss() override
    {
        {
            // This lock is let go before noteDismissal() takes the FakeUi lock. show() takes the
            // two in the order FakeUi, then object, so holding both here the other way round could
            // deadlock.
            std::lock_guard<std::mutex> hold(lock);
            dismissed = true;
        }
        ui.noteDismissal();
    }

private:
    Shown make(const char* kind, const MonthYear& date, bool known)
    {
        Shown s;
        s.kind = kind;
        s.date = date;
        s.monthKnown = known;
        s.language = language;
        s.deviceType = type;
        s.dealerName = dealer;
        return s;
    }
    FakeUi& ui;
    std::uint16_t language;
    std::uint8_t type = 0;
    KvString dealer;
    std::mutex lock;
    bool dismissed = false;
};

}  // namespace

std::unique_ptr<ReminderMessages> FakeUi::create(std::uint16_t language)
{
    return std::make_unique<FakeMessages>(*this, language);
}

void FakeUi::answer(int m)
{
    std::lock_guard<std::mutex> hold(lock);
    months = m;
}

// Also takes back an earlier release(), so dialogs shown from now on are held again.
void FakeUi::holdDialogs(bool h)
{
    std::lock_guard<std::mutex> hold(lock);
    holding = h;
    released = false;
}

void FakeUi::release()
{
    std::lock_guard<std::mutex> hold(lock);
    released = true;
    changed.notify_all();
}

// Returns true at once if a dialog is already up, false on timeout. Only held dialogs can be seen:
// without holding, show() raises and lowers the count under one unbroken lock.
bool FakeUi::waitShowing(int milliseconds)
{
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return showing > 0; });
}

std::vector<Shown> FakeUi::shown()
{
    std::lock_guard<std::mutex> hold(lock);
    return log;
}

int FakeUi::dismissals()
{
    std::lock_guard<std::mutex> hold(lock);
    return dismissCount;
}

void FakeUi::noteDismissal()
{
    std::lock_guard<std::mutex> hold(lock);
    ++dismissCount;
    changed.notify_all();
}

// Logs the dialog, then blocks the calling thread while dialogs are held. A dialog dismissed
// beforehand is still logged but returns 0 without waiting.
int FakeUi::show(Shown what, bool& dismissedFlag, std::mutex& objectLock)
{
    auto isDismissed = [&] {
        std::lock_guard<std::mutex> hold(objectLock);
        return dismissedFlag;
    };
    std::unique_lock<std::mutex> hold(lock);
    log.push_back(what);
    ++showing;
    changed.notify_all();
    // A dismissal before or during the dialog ends it without a choice.
    while (holding && !released && !isDismissed())
        changed.wait_for(hold, std::chrono::milliseconds(5));
    --showing;
    // Months is read at the end, so an answer() given while the dialog is up counts. With months
    // at 12, an undisturbed dialog returns 12 and a dismissed one 0.
    return isDismissed() ? 0 : months;
}

bool FakeStore::isOldDeviceNoticeDue(const KvString&, std::uint8_t, DeliveryYearSource&)
{
    std::lock_guard<std::mutex> hold(lock);
    ++checks;
    return due;
}

void FakeStore::storeAgeNoticePostponement(const KvString& serial, std::uint8_t type, int months)
{
    std::lock_guard<std::mutex> hold(lock);
    stored.push_back({serial, type, months});
}

namespace {

// Capacity includes room for a terminator: 5 turns "Phone: %s" into "Phon", while 0 and 1 both
// give an empty text. The min keeps resize from padding shorter texts with null characters.
KvString cutTo(KvString text, std::size_t capacity)
{
    text.resize(std::min(text.size(), capacity ? capacity - 1 : 0));
    return text;
}

}  // namespace

// Calls are logged before the id is looked at, so unknown ids, which give an empty text, are
// recorded too.
KvString FakeTexts::loadString(unsigned id, std::size_t capacity, std::uint16_t language)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        made.languagesLoaded.push_back(language);
        made.stringCapacities.push_back(capacity);
    }
    switch (id) {
    case 1: return cutTo(u"Phone: %s", capacity);
    case 3: return cutTo(u"E-mail: %s", capacity);
    case 4: return cutTo(u"Homepage: %s", capacity);
    default: return KvString();
    }
}

// March 2005 in language 1033 gives "3/2005 @1033", so a test can see which language was passed.
KvString FakeTexts::formatMonthYear(const MonthYear& date, std::uint16_t language)
{
    return toDecimal(date.getMonth()) + u"/" + toDecimal(date.getYear()) + u" @" + toDecimal(language);
}

// The suffix is added before cutting: "Austria" with capacity 10 becomes "Austria (".
KvString FakeTexts::localizedCountryName(const KvString& englishName, std::size_t capacity)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        made.countryCapacities.push_back(capacity);
    }
    return cutTo(englishName + u" (local)", capacity);
}

void FakeTexts::setLanguage(std::uint16_t language)
{
    std::lock_guard<std::mutex> hold(lock);
    made.languagesSet.push_back(language);
}

FakeTexts::Calls FakeTexts::calls()
{
    std::lock_guard<std::mutex> hold(lock);
    return made;
}

namespace {
// Kept outside the fixture because the callback is a plain function that gets no fixture pointer.
// All fixtures in a process share this log, so the constructor clears it.
std::mutex portLock;
std::vector<PortCall> portLog;
}  // namespace

std::int32_t KV_STDCALL recordPortAccess(const char16_t* portName, std::int32_t flag, std::uint32_t userData)
{
    std::lock_guard<std::mutex> hold(portLock);
    portLog.push_back({toUtf8(portName), flag});
    return userData == 7 ? 1 : 0;
}

std::vector<PortCall> portCalls()
{
    std::lock_guard<std::mutex> hold(portLock);
    return portLog;
}

void clearPortCalls()
{
    std::lock_guard<std::mutex> hold(portLock);
    portLog.clear();
}

// The opener looks through displays at the time of each call, so display() may be called after
// construction; for a repeated port name the first entry wins. Every device opened shares the one
// deviceLog. The opener captures this, so the library must not outlive the fixture.
HostFixture::HostFixture(ThreadStarter* threads)
{
    clearPortCalls();
    HostServices services;
    services.openDevice = [this](int key, const KvString& name) -> std::unique_ptr<HostDevice> {
        opened.emplace_back(key, name);
        for (auto& d : displays)
            if (u(d.first) == name)
                return std::make_unique<FakeDevice>(d.second, deviceLog);
        throw UnableToOpenPortException(u"fake -- no display");
    };
    services.reminderUi = ui;
    services.postponements = store;
    services.texts = texts;
    services.threads = threads ? threads : &platformThreadStarter();
    library = std::make_unique<HostLibrary>(std::move(services));
}

HostFixture::~HostFixture()
{
    // Held dialogs are let go first, so no reminder thread is still blocked in show() when the
    // library is destroyed.
    ui->release();
    library.reset();
    if (!dealerFile.empty())
        std::remove(dealerFile.c_str());
}

void HostFixture::display(const std::string& portName, FakeDevice::Setup setup)
{
    displays.emplace_back(portName, std::move(setup));
}

// A second call overwrites the same file.
int HostFixture::initializeWith(const std::vector<std::string>& dealerLines)
{
    // Test cases run as parallel processes: each needs a file of its own.
    if (dealerFile.empty()) {
        std::random_device random;
        dealerFile = (std::filesystem::temp_directory_path() /
                      ("kvhost-dealers-" + std::to_string(random()) + "-" + std::to_string(random()) + ".csv"))
                         .string();
    }
    // Binary mode keeps the line ends exactly CR LF; text mode on Windows would write an extra CR.
    std::ofstream out(dealerFile, std::ios::binary);
    for (const auto& line : dealerLines)
        out << line << "\r\n";
    // Closing flushes the lines to disk before the library opens the file by its path.
    out.close();
    KvString path = fromUtf8(dealerFile);
    // The 7 is the user data for which recordPortAccess returns 1.
    return library->initialize(path.c_str(), recordPortAccess, 7);
}

// Waits for the port's reminder threads before returning, so their effects can be checked straight
// away. With dialogs held, it would block for up to the full ten seconds.
int HostFixture::process(const std::string& portName, ServiceBytesRecord& record, std::uint32_t language)
{
    int result = library->processServiceBytes(u(portName).c_str(), &record, language);
    waitThreads(portName);
    return result;
}

bool HostFixture::waitThreads(const std::string& portName)
{
    return library->controllerFor(u(portName).c_str()).waitForReminderThreads(10000);
}

std::u16string HostFixture::u(const std::string& s) const
{
    return fromUtf8(s);
}

// Sets every byte, padding included, so a non-zero fill shows which bytes a call left untouched.
ServiceBytesRecord clearedRecord(std::uint8_t fill)
{
    ServiceBytesRecord r;
    std::memset(&r, fill, sizeof r);
    return r;
}

}  // namespace KvTest
