/*
 * Carries out the host's calls on controllers kept in a map by port number. A call for a port
 * finds or creates its controller through controllerFor and passes the work on, and an exception
 * ends as a plain return value. The directory and callback set by initialize lie in a context
 * shared with the controllers, so existing controllers need not be rebuilt. After shutdown has
 * emptied the map, a further call for a port would create a controller again.
 */
#include "host/HostLibrary.h"

#include <climits>
#include <new>

#include "host/DealerBlock.h"
#include "platform/Clock.h"
#include "serviceinfo/DealerTextFile.h"

namespace KvCom {

namespace {

std::uint16_t languageOf(std::uint32_t argument)
{
    // The language is the low 16 bits: 0x00010407 gives 0x0407.
    return static_cast<std::uint16_t>(argument & 0xFFFF);
}

bool isBlank(char16_t c)
{
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

}  // namespace

HostLibrary::HostLibrary(HostServices services) : shared(std::make_shared<HostContext>(std::move(services))) {}

HostLibrary::~HostLibrary()
{
    // After an earlier shutdown the map is normally empty, and this call then has no threads to
    // wait for.
    shutdown(ServiceBytesControler::kThreadEndWaitMs);
}

KvString HostLibrary::hostName(const char16_t* portName)
{
    KvString name;
    if (!portName)
        return name;
    // The length test comes first, so nothing is read beyond the limit when no terminator is
    // found.
    for (std::size_t i = 0; i < kPortNameLength && portName[i]; ++i)
        name.push_back(portName[i]);
    return name;
}

// After the prefix the number is read as atoi would: blanks, one optional sign, then digits up to
// the first other character. "com 12x" gives 12, and "COM" alone gives 0, the same as a name
// without the prefix.
int HostLibrary::portKey(KvStringView name)
{
    if (name.size() > kPortNameLength)
        name = name.substr(0, kPortNameLength);
    if (name.size() < 3 || !equalsIgnoreAsciiCase(name.substr(0, 3), u"COM"))
        return 0;
    std::size_t i = 3;
    while (i < name.size() && isBlank(name[i]))
        ++i;
    bool negative = false;
    if (i < name.size() && (name[i] == u'+' || name[i] == u'-')) {
        negative = name[i] == u'-';
        ++i;
    }
    long long value = 0;
    for (; i < name.size() && name[i] >= u'0' && name[i] <= u'9'; ++i) {
        // The value is capped after each digit, so it cannot overflow however many digits follow.
        // The cap is one above INT_MAX so that a minus sign can still reach INT_MIN; without a
        // sign, COM99999999999 ends as 2147483647.
        value = value * 10 + (name[i] - u'0');
        // Saturates as the C library's conversion does.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    return static_cast<int>(value);
}

ServiceBytesControler& HostLibrary::controllerFor(const char16_t* portName)
{
    KvString name = hostName(portName);
    const int key = portKey(name);
    std::lock_guard<std::mutex> hold(controllersLock);
    auto found = controllers.find(key);
    if (found != controllers.end())
        return *found->second;
    std::unique_ptr<HostDevice> device;
    const DeviceOpener& open = shared->services().openDevice;
    if (open) {
        try {
            device = open(key, name);
        } catch (...) {
            // A failed opening still leads to a controller, one without a device. It stays in the
            // map, so later calls find it and do not run the opener again here.
            device.reset();
        }
    }
    auto controller = std::make_unique<ServiceBytesControler>(std::move(device), std::move(name), shared);
    // The reference stays valid while other ports are added, because the map holds only a pointer
    // to the controller.
    return *controllers.emplace(key, std::move(controller)).first->second;
}

std::size_t HostLibrary::controllerCount() const
{
    std::lock_guard<std::mutex> hold(controllersLock);
    return controllers.size();
}

int HostLibrary::initialize(const char16_t* dealerFile, PortAccessFunction function, std::uint32_t userData)
{
    try {
        // The old directory goes first, so that if making the new one fails, lookups give the
        // default dealer and not outdated entries.
        shared->setDealers(nullptr);
        auto directory = std::make_shared<DealerDirectory>();
        try {
            DealerTextFile source(hostName(dealerFile));
            directory->load(source);
        } catch (...) {
            // An unreadable file leaves the directory empty: every lookup
            // gives the default dealer.
        }
        shared->setDealers(std::move(directory));
    } catch (...) {
    }
    std::shared_ptr<PortAccessCallback> callback;
    try {
        callback = std::make_shared<PortAccessCallback>(function, userData);
    } catch (...) {
        // The previous callback is dropped as well. The return value depends on the callback
        // alone; a dealer file that could not be read still gives 1.
        shared->setPortAccess(nullptr);
        return 0;
    }
    shared->setPortAccess(std::move(callback));
    return 1;
}

int HostLibrary::processServiceBytes(const char16_t* portName, ServiceBytesRecord* record, std::uint32_t language)
{
    try {
        // Runs before the record is checked, so the controller is created even when the call then
        // returns 0.
        ServiceBytesControler& controller = controllerFor(portName);
        if (!record || !controller.hasDevice())
            return 0;
        return controller.processServiceBytes(*record, languageOf(language));
    } catch (...) {
        return 0;
    }
}

int HostLibrary::getServiceBytes(const char16_t* portName, ServiceBytesRecord* record, std::uint32_t language)
{
    try {
        ServiceBytesControler& controller = controllerFor(portName);
        if (record)
            controller.getServiceBytes(*record, languageOf(language));
    } catch (...) {
    }
    // The result is 0 whether or not the record was filled.
    return 0;
}

int HostLibrary::getDefaultDealer(DealerContactBlock* block, std::uint32_t language)
{
    try {
        const HostServices& services = shared->services();
        const std::uint16_t languageId = languageOf(language);
        // The language is set even when no block was passed.
        if (services.texts)
            services.texts->setLanguage(languageId);
        if (block)
            fillDealerContactBlock(*block, defaultDealer(), languageId, services.texts.get());
    } catch (...) {
    }
    return 0;
}

std::int32_t HostLibrary::setDelayedView(const char16_t* portName, std::int32_t milliseconds)
{
    try {
        controllerFor(portName).setDelay(milliseconds);
    } catch (...) {
    }
    // The argument is returned unchanged, also when the delay could not be set.
    return milliseconds;
}

int HostLibrary::closeDialog(const char16_t* portName)
{
    try {
        return controllerFor(portName).endReminderThread() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

bool HostLibrary::shutdown(std::uint32_t milliseconds)
{
    bool allEnded = true;
    try {
        std::map<std::int32_t, std::unique_ptr<ServiceBytesControler>> ending;
        {
            std::lock_guard<std::mutex> hold(controllersLock);
            // Taking the controllers out under the lock lets the waits below run without it, so a
            // call from another thread is not held up by them.
            ending.swap(controllers);
        }
        // All threads are asked first, so that they end side by side.
        for (auto& entry : ending)
            entry.second->cancelReminderThreads();
        // Real time: this waits for threads, not for a display.
        const Deadline deadline(milliseconds, platformClock());
        // The controllers share one deadline: of 1000 ms, a first wait of 300 ms leaves about 700
        // ms for the rest.
        for (auto& entry : ending) {
            // The wait stands to the left of the && so that it runs even after an earlier
            // controller has timed out.
            allEnded = entry.second->waitForReminderThreads(deadline.remainingMs()) && allEnded;
            entry.second->forgetReminderThreads();
        }
        ending.clear();
        shared->setDealers(nullptr);
        shared->setPortAccess(nullptr);
    } catch (...) {
        allEnded = false;
    }
    return allEnded;
}

}  // namespace KvCom
