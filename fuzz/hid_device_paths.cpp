// Device interface paths as the HID enumeration lists them or as the host
// passes one, UTF-16 code units of any value. The path check must agree with
// a plain reading of the rule (only interface 0 of a composite device; the
// first "hid#vid_<maker>&pid_" followed by four hexadecimal digits, which
// give the product ID); the enumeration lists exactly the accepted paths of
// accepted product IDs, in order, each cut to 259 characters; the list hands
// paths out cut to any buffer; and opening a port on a path refuses a path
// the check refuses before the device is touched.
//
// Input: paths separated by the code unit 0x000A.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "config/ProductSettings.h"
#include "platform/Clock.h"
#include "platform/HidPort.h"
#include "platform/KvException.h"
#include "FuzzCheck.h"

using namespace KvCom;

namespace {

using KvFuzz::check;

KvString vendorPrefix()
{
    static const char digits[] = "0123456789abcdef";
    KvString text = u"hid#vid_";
    for (int shift = 12; shift >= 0; shift -= 4)
        text.push_back(static_cast<char16_t>(digits[(KV_USB_VENDOR_ID >> shift) & 0xF]));
    return text + u"&pid_";
}

// The rule read plainly, on the text up to its terminator.
bool expectedProductId(const KvString& path, std::uint16_t& productId)
{
    const KvString text = path.substr(0, path.find(u'\0'));
    if (text.find(u"&mi_") != KvString::npos && text.find(u"&mi_00#") == KvString::npos)
        return false;
    const KvString prefix = vendorPrefix();
    const std::size_t at = text.find(prefix);
    if (at == KvString::npos || text.size() < at + prefix.size() + 4)
        return false;
    unsigned value = 0;
    for (std::size_t i = at + prefix.size(); i < at + prefix.size() + 4; ++i) {
        const char16_t c = text[i];
        unsigned digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        value = value * 16 + digit;
    }
    productId = static_cast<std::uint16_t>(value);
    return true;
}

class ListedBus : public HidBus {
public:
    explicit ListedBus(std::vector<KvString> paths) : paths(std::move(paths)) {}
    std::unique_ptr<HidDevice> open(const char16_t*, HidOpenError& error) override
    {
        ++opens;
        error = HidOpenError::Other;
        return nullptr;
    }
    std::vector<KvString> interfacePaths() override { return paths; }

    std::vector<KvString> paths;
    int opens = 0;
};

class NoWait : public Clock {
public:
    SystemTime localTime() override { return SystemTime{}; }
    SystemTime utcTime() override { return SystemTime{}; }
    std::uint32_t tickCount() override { return 0; }
    void sleep(std::uint32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    NoWait noWait;
    ScopedClock clockScope(noWait);

    std::vector<KvString> paths(1);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == u'\n')
            paths.emplace_back();
        else
            paths.back().push_back(c);
    }

    std::vector<std::pair<std::uint8_t, KvString>> expected;
    for (const KvString& path : paths) {
        std::uint16_t want = 0;
        const bool accepted = expectedProductId(path, want);
        std::uint16_t got = 0xBEEF;
        const KvString terminated = path + u'\0';
        check(parseHidDevicePath(terminated.c_str(), got) == accepted);
        check(accepted ? got == want : got == 0xBEEF);
        if (accepted && isAcceptedHidProductId(want))
            expected.emplace_back(static_cast<std::uint8_t>(want & 0xFF),
                                  terminated.substr(0, std::min(terminated.find(u'\0'), kHidPathSize - 1)));
    }

    ListedBus bus(paths);
    ScopedHidBus busScope(bus);
    HidDeviceList list;
    list.add(0x42, u"left over");
    enumerateHidDevices(list);
    check(list.count() == static_cast<int>(expected.size()));
    for (int i = 0; i < list.count(); ++i) {
        const auto& [code, path] = expected[static_cast<std::size_t>(i)];
        char16_t whole[kHidPathSize + 8];
        check(list.get(i, whole, static_cast<int>(kHidPathSize + 8)) == code);
        check(KvStringView(whole) == path);
        // Any smaller buffer gets as much of the path as fits, terminated.
        const int maximum = 1 + static_cast<int>(path.size() + static_cast<std::size_t>(i)) % 300;
        std::vector<char16_t> small(static_cast<std::size_t>(maximum) + 1, u'#');
        check(list.get(i, small.data(), maximum) == code);
        const std::size_t kept = std::min<std::size_t>(path.size(), static_cast<std::size_t>(maximum) - 1);
        check(KvStringView(small.data()) == KvStringView(path).substr(0, kept));
        check(small[static_cast<std::size_t>(maximum)] == u'#');
    }
    char16_t untouched[4] = {u'a', u'b', u'c', 0};
    check(list.get(list.count(), untouched, 4) == 0 && KvStringView(untouched) == u"abc");
    check(list.get(-1, untouched, 4) == 0 && KvStringView(untouched) == u"abc");

    // A port opened on the first path: a refused path never reaches the bus,
    // an accepted one is tried there (and this bus opens nothing).
    const KvString first = paths.front() + u'\0';
    std::uint16_t productId = 0;
    const bool accepted = parseHidDevicePath(first.substr(0, kHidPathSize - 1).c_str(), productId);
    try {
        HidPort port(bus, first.c_str());
        check(false);
    } catch (const UnableToOpenPortException& e) {
        const KvStringView message(e.getMessage());
        check(message == (accepted ? u"Can not open port" : u"Invalide USB vendor and product ID"));
    }
    check(bus.opens == (accepted ? 1 : 0));
    return 0;
}
