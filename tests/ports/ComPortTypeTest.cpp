/*
 * Checks how a COM port number is turned into a PortType, using a scripted device list instead of
 * the machine's own. A test fills a FakeComDeviceSource, installs it with a ScopedComDeviceSource
 * and calls getComPortType, which then gets its devices from the fake's set. The set holds only a
 * reference to its source, so the source has to outlive it. The tests of readPortNameNumber and
 * serviceNameInList call those functions directly and install nothing.
 */
#include "platform/ComPortType.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace KvCom;

namespace {

// One scripted device. An empty optional makes the matching query of the set return false, which
// stands for a value the system could not deliver.
struct FakeComDevice {
    std::optional<KvString> portName;  // none: not text or no key
    std::optional<KvString> service;   // none: property unreadable
};

// Keeps the script in public fields that are read at the time of each call, so a test can change
// them after the source is installed and the next call sees the change.
class FakeComDeviceSource : public ComDeviceSource {
public:
    bool nt = true;
    // When false, presentComPorts returns null, as if the device list could not be obtained.
    bool setAvailable = true;
    std::vector<FakeComDevice> devices;
    // Counts serviceName calls over all sets made from this source, including those that return
    // false.
    mutable int serviceQueries = 0;

    bool isNtPlatform() override { return nt; }
    std::unique_ptr<ComDeviceSet> presentComPorts() override
    {
        if (!setAvailable)
            return nullptr;
        return std::make_unique<Set>(*this);
    }

private:
    class Set : public ComDeviceSet {
    public:
        explicit Set(FakeComDeviceSource& s) : source(s) {}
        // Returns false from the first index past the list, which tells the caller to stop.
        // portName and serviceName index the vector without a check, so they may be called only
        // for an index accepted here.
        bool device(std::size_t i) override { return i < source.devices.size(); }
        bool portName(std::size_t i, KvString& name) override
        {
            if (!source.devices[i].portName)
                return false;
            name = *source.devices[i].portName;
            return true;
        }
        bool serviceName(std::size_t i, char16_t* buffer, std::size_t size) override
        {
            ++source.serviceQueries;
            if (!source.devices[i].service)
                return false;
            copyText(buffer, size, *source.devices[i].service);
            return true;
        }

    private:
        FakeComDeviceSource& source;
    };
};

// Turns the type into text so that a failed comparison prints names instead of numbers.
const char* typeName(PortType t)
{
    switch (t) {
    case PortType::Native: return "Native";
    case PortType::UsbAdapter: return "UsbAdapter";
    case PortType::Bluetooth: return "Bluetooth";
    case PortType::UsbHid: return "UsbHid";
    case PortType::Other: return "Other";
    }
    return "?";
}

TEST(ComPortType, ServiceNameDecidesTheType)
{
    struct Case {
        const char* name;
        std::vector<FakeComDevice> devices;
        int port;
        PortType expected;
    };
    const std::optional<KvString> none;
    // A service name has to match a whole list entry, case included, so BTH does not match
    // BTHMODEM. The search goes on after a match: COM5 with Serial and then BTHMODEM ends as
    // Bluetooth, while FTSER2K followed by the unlisted usbser stays UsbAdapter. A port without
    // any match gives Other.
    const Case cases[] = {
        {"standard driver", {{u"COM1", u"Serial"}}, 1, PortType::Native},
        {"FTDI adapter", {{u"COM4", u"FTSER2K"}}, 4, PortType::UsbAdapter},
        {"Prolific adapter, last in list", {{u"COM4", u"Ser2pl"}}, 4, PortType::UsbAdapter},
        {"Bluetooth", {{u"COM7", u"BTHMODEM"}}, 7, PortType::Bluetooth},
        {"Bluetooth, last in list", {{u"COM7", u"VComm"}}, 7, PortType::Bluetooth},
        {"case matters", {{u"COM7", u"bthmodem"}}, 7, PortType::Other},
        {"piece of a name is no match", {{u"COM7", u"BTH"}}, 7, PortType::Other},
        {"unknown service", {{u"COM2", u"usbser"}}, 2, PortType::Other},
        {"no device has the number", {{u"COM1", u"Serial"}, {u"COM2", u"Serial"}}, 3, PortType::Other},
        {"two-digit port", {{u"COM1", u"Serial"}, {u"COM12", u"BTHMODEM"}}, 12, PortType::Bluetooth},
        {"COM1 is not COM12", {{u"COM12", u"Serial"}}, 1, PortType::Other},
        {"later match overrides", {{u"COM5", u"Serial"}, {u"COM5", u"BTHMODEM"}}, 5, PortType::Bluetooth},
        {"later unknown keeps earlier", {{u"COM5", u"FTSER2K"}, {u"COM5", u"usbser"}}, 5, PortType::UsbAdapter},
        {"unreadable service is skipped", {{u"COM5", u"Serial"}, {u"COM5", none}}, 5, PortType::Native},
        {"name that is not text never matches", {{none, u"Serial"}}, 1, PortType::Other},
        {"empty set", {}, 1, PortType::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeComDeviceSource source;
        source.devices = c.devices;
        // Declared after source, so it is destroyed first and the installed source is never a dead
        // object.
        ScopedComDeviceSource scope(source);
        EXPECT_STREQ(typeName(getComPortType(c.port)), typeName(c.expected));
    }
}

TEST(ComPortType, PlatformFailuresGiveOther)
{
    FakeComDeviceSource source;
    source.devices = {{u"COM1", u"Serial"}};
    ScopedComDeviceSource scope(source);
    // Shows that the device is found as Native while all works, so each Other below comes from the
    // one flag changed before it.
    ASSERT_EQ(getComPortType(1), PortType::Native);
    source.nt = false;
    EXPECT_EQ(getComPortType(1), PortType::Other);
    // Restored so that only the missing set can cause the next result.
    source.nt = true;
    source.setAvailable = false;
    EXPECT_EQ(getComPortType(1), PortType::Other);
}

TEST(ComPortType, ServiceIsReadOnlyForTheWantedPort)
{
    FakeComDeviceSource source;
    source.devices = {{u"COM1", u"Serial"}, {u"COM2", u"Serial"}, {u"COM1", u"Serial"}};
    ScopedComDeviceSource scope(source);
    getComPortType(2);
    // Three devices are listed but only the middle one is COM2; reading the service before
    // comparing the number would give 3.
    EXPECT_EQ(source.serviceQueries, 1);
}

TEST(ComPortType, PortNameNumber)
{
    struct Case {
        const char* name;
        std::optional<KvString> value;
        int expected;
    };
    // The first three characters are skipped whatever they are, then digits are read up to the
    // first other character: COM9x1 gives 9 and LPT1 gives 1. Zero means that no number was found.
    const Case cases[] = {
        {"COM12", KvString(u"COM12"), 12}, {"COM3", KvString(u"COM3"), 3},
        {"not text", std::nullopt, 0},     {"too short", KvString(u"CO"), 0},
        {"no digits", KvString(u"COMx"), 0}, {"digits stop at text", KvString(u"COM9x1"), 9},
        {"other prefix still skipped", KvString(u"LPT1"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeComDeviceSource source;
        source.devices = {{c.value, u"Serial"}};
        auto set = source.presentComPorts();
        EXPECT_EQ(readPortNameNumber(*set, 0), c.expected);
    }
}

TEST(ComPortType, ServiceNameInList)
{
    struct Case {
        const char16_t* name;
        const char16_t* list;
        bool expected;
    };
    // Entries are separated by semicolons and the last one needs none after it. A null name or a
    // null list is simply no match.
    const Case cases[] = {
        {u"Serial", u"Serial", true},
        {u"GHUSBURT", u"FTSER2K;GHUSBURT;Ser2pl", true},
        {u"Ser2pl", u"FTSER2K;GHUSBURT;Ser2pl", true},
        {u"Ser2", u"FTSER2K;GHUSBURT;Ser2pl", false},
        {u"serial", u"Serial", false},
        {u"Serial", u"", false},
        {nullptr, u"Serial", false},
        {u"Serial", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? toUtf8(c.name) : "null");
        EXPECT_EQ(serviceNameInList(c.name, c.list), c.expected);
    }
    // Only the first 511 characters of a list take part.
    KvString longList(505, u'x');
    // 505 characters and the semicolon make 506, so the limit of 511 leaves room for five more:
    // the last entry is seen as ABCDE, and the full ABCDEF is not found.
    longList += u";ABCDEF";
    EXPECT_TRUE(serviceNameInList(u"ABCDE", longList.c_str()));
    EXPECT_FALSE(serviceNameInList(u"ABCDEF", longList.c_str()));
}

}  // namespace
