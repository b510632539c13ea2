// The postponement store in the Windows registry.
#ifndef KV_HOST_WIN32_REGISTRYPOSTPONEMENTSTORE_H
#define KV_HOST_WIN32_REGISTRYPOSTPONEMENTSTORE_H

#include <windows.h>

#include <optional>

#include "host/HostSeams.h"
#include "host/PostponementStore.h"
#include "serviceinfo/ServiceInfo.h"

namespace KvCom {

// HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, for the running system and user.
HKEY rootKey();

// One value per display below the key; see host/PostponementStore.h.
class RegistryPostponementStore : public PostponementStore {
public:
    // The product's key below rootKey(), which is chosen when the store is
    // first used (it asks the system's version and the user's name); tests
    // pass a key of their own.
    RegistryPostponementStore();
    RegistryPostponementStore(HKEY root, KvString keyPath);

    // True when the age notice is due for the display. The device is asked
    // for its delivery year only when there is a serial number.
    bool isOldDeviceNoticeDue(const KvString& serialNumber, std::uint8_t deviceType,
                              DeliveryYearSource& device) override;
    // Postpones the notice by months (1 or 12) from the current month.
    void storeAgeNoticePostponement(const KvString& serialNumber, std::uint8_t deviceType, int months) override;

    // The first 16 bytes of the value of exactly this name, all zeros (due)
    // for a shorter value; none when the key or the value is not there.
    std::optional<PostponementRecord> findValue(KvStringView name);

private:
    HKEY openKey();
    static std::optional<PostponementRecord> findIn(HKEY key, KvStringView name);
    static BOOL CALLBACK chooseRoot(PINIT_ONCE once, PVOID store, PVOID* unused);

    HKEY root;
    KvString keyPath;
    // Done at once when a root is given; the host's thread and reminder
    // threads may use the store first at the same time.
    INIT_ONCE rootChosen = INIT_ONCE_STATIC_INIT;
};

}  // namespace KvCom

#endif
