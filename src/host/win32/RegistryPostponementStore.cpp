#include "host/win32/RegistryPostponementStore.h"

#include <vector>

#include "config/ProductSettings.h"
#include "platform/KvException.h"

namespace KvCom {

namespace {

const wchar_t* wide(const KvString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Names longer than this are not ours: the longest we write is a serial number.
constexpr DWORD kNameBufferLength = 100;

unsigned osMajorVersion()
{
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info))
        return 6;
    return info.dwMajorVersion;
}

KvString processUserName()
{
    wchar_t name[257] = {};
    DWORD length = 257;
    if (!GetUserNameW(name, &length))
        return KvString();
    return KvString(reinterpret_cast<const char16_t*>(name));
}

class KeyCloser {
public:
    explicit KeyCloser(HKEY opened) : key(opened) {}
    ~KeyCloser() { RegCloseKey(key); }
    KeyCloser(const KeyCloser&) = delete;
    KeyCloser& operator=(const KeyCloser&) = delete;

private:
    HKEY key;
};

}  // namespace

HKEY rootKey()
{
    return rootKeyFor(osMajorVersion(), processUserName()) == PostponementRoot::LocalMachine ? HKEY_LOCAL_MACHINE
                                                                                            : HKEY_CURRENT_USER;
}

RegistryPostponementStore::RegistryPostponementStore() : root(nullptr), keyPath(fromAscii(KV_REGISTRY_KEY)) {}

RegistryPostponementStore::RegistryPostponementStore(HKEY rootKey_, KvString path)
    : root(rootKey_), keyPath(std::move(path))
{
    InitOnceInitialize(&rootChosen);
    BOOL pending = FALSE;
    if (InitOnceBeginInitialize(&rootChosen, 0, &pending, nullptr) && pending)
        InitOnceComplete(&rootChosen, 0, nullptr);
}

BOOL CALLBACK RegistryPostponementStore::chooseRoot(PINIT_ONCE, PVOID store, PVOID*)
{
    static_cast<RegistryPostponementStore*>(store)->root = rootKey();
    return TRUE;
}

HKEY RegistryPostponementStore::openKey()
{
    InitOnceExecuteOnce(&rootChosen, chooseRoot, this, nullptr);
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(root, wide(keyPath), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr);
    return result == ERROR_SUCCESS ? key : nullptr;
}

std::optional<PostponementRecord> RegistryPostponementStore::findValue(KvStringView name)
{
    HKEY key = openKey();
    if (!key)
        return std::nullopt;
    KeyCloser closer(key);
    return findIn(key, name);
}

std::optional<PostponementRecord> RegistryPostponementStore::findIn(HKEY key, KvStringView name)
{
    const KvString wanted(name);
    for (DWORD index = 0;; ++index) {
        wchar_t found[kNameBufferLength] = {};
        DWORD foundLength = kNameBufferLength;
        PostponementRecord data{};
        DWORD dataLength = static_cast<DWORD>(data.size());
        LONG result = RegEnumValueW(key, index, found, &foundLength, nullptr, nullptr, data.data(), &dataLength);
        if (result == ERROR_MORE_DATA) {
            // A name or a value too long for the buffers. Such a value of
            // another name must not end the walk, or a postponement stored
            // behind it would be lost; one of our name is read in full.
            foundLength = kNameBufferLength;
            if (RegEnumValueW(key, index, found, &foundLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                continue;
            if (KvStringView(reinterpret_cast<const char16_t*>(found), foundLength) != wanted)
                continue;
            DWORD size = 0;
            if (RegQueryValueExW(key, found, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
                return data;
            std::vector<BYTE> whole(size + 1);
            if (RegQueryValueExW(key, found, nullptr, nullptr, whole.data(), &size) == ERROR_SUCCESS)
                for (std::size_t i = 0; i < data.size() && i < size; ++i)
                    data[i] = whole[i];
            return data;
        }
        if (result != ERROR_SUCCESS)
            return std::nullopt;
        // Registry names ignore letter case, a serial number does not.
        if (KvStringView(reinterpret_cast<const char16_t*>(found), foundLength) != wanted)
            continue;
        // Anything shorter is no record of ours and must not keep the notice away.
        if (dataLength < data.size())
            data.fill(0);
        return data;
    }
}

bool RegistryPostponementStore::isOldDeviceNoticeDue(const KvString& serialNumber, std::uint8_t deviceType,
                                                     DeliveryYearSource& device)
{
    // With a year in the serial number the display's age is known and decides
    // first; without one, as for a display without serial number, only the
    // stored choice does.
    if (!serialNumber.empty()) {
        std::optional<int> deliveryYear;
        try {
            deliveryYear = device.getDeliveryYear();
        } catch (const KvException&) {
        }
        if (deliveryYear && !isOlderThanAgeLimit(*deliveryYear, clock().localTime().year))
            return false;
    }
    const KvString name = valueName(serialNumber, deviceType);
    HKEY key = openKey();
    if (!key)
        return false;
    KeyCloser closer(key);
    std::optional<PostponementRecord> stored = findIn(key, name);
    if (!stored)
        return true;
    return isDueAgain(*stored, clock().utcTime());
}

void RegistryPostponementStore::storeAgeNoticePostponement(const KvString& serialNumber, std::uint8_t deviceType,
                                                           int months)
{
    const PostponementRecord record = encodePostponement(postponedUntil(clock().utcTime(), months));
    const KvString name = valueName(serialNumber, deviceType);
    HKEY key = openKey();
    if (!key)
        return;
    RegSetValueExW(key, wide(name), 0, REG_BINARY, record.data(), static_cast<DWORD>(record.size()));
    RegCloseKey(key);
}

}  // namespace KvCom
