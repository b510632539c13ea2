// A port name as the host hands it to processServiceBytes or getServiceBytes,
// as UTF-16 code units of any value: only its first 260 characters count, the
// key depends on nothing else, and every name is handled without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/HostLibrary.h"
#include "host/ServiceBytesRecord.h"
#include "FuzzCheck.h"

using namespace KvCom;

namespace {

using KvFuzz::check;

char16_t flipAsciiCase(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - u'a' + u'A');
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c - u'A' + u'a');
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KvString raw;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        raw.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const KvString terminated = raw + u'\0';

    const KvString name = HostLibrary::hostName(terminated.c_str());
    check(name.size() <= HostLibrary::kPortNameLength);
    check(raw.compare(0, name.size(), name) == 0);
    check(name.size() == HostLibrary::kPortNameLength || name.size() == raw.size() ||
          raw[name.size()] == u'\0');

    const int key = HostLibrary::portKey(name);
    check(HostLibrary::portKey(raw) == key);
    // The letter case of the name does not matter.
    KvString flipped = name;
    for (char16_t& c : flipped)
        c = flipAsciiCase(c);
    check(HostLibrary::portKey(flipped) == key);
    // What follows the first 260 characters does not either.
    if (name.size() == HostLibrary::kPortNameLength)
        check(HostLibrary::portKey(name + u"42") == key);
    // Whatever the name, "COM<key>" names the same port.
    const KvString canonical = u"COM" + toDecimal(key) + u'\0';
    check(HostLibrary::portKey(canonical.substr(0, canonical.size() - 1)) == key);

    // Through the library's calls: no display behind any name, nothing
    // written to the record, and one controller for the name and its COM<key>.
    HostLibrary library{HostServices{}};
    ServiceBytesRecord record;
    std::memset(&record, 0x5A, sizeof record);
    const ServiceBytesRecord untouched = record;
    check(library.processServiceBytes(terminated.c_str(), &record, 0x0409) == 0);
    check(std::memcmp(&record, &untouched, sizeof record) == 0);
    check(library.getServiceBytes(terminated.c_str(), nullptr, 0x0409) == 0);
    library.setDelayedView(terminated.c_str(), 100);
    check(library.closeDialog(terminated.c_str()) == 0);
    library.getServiceBytes(canonical.c_str(), nullptr, 0x0409);
    check(library.controllerCount() == 1);
    library.shutdown(0);
    return 0;
}
