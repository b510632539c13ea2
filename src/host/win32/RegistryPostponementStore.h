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
    // The product's key below rootKey(); tests pass a key of their own.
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

    HKEY root;
    KvString keyPath;
};

}  // namespace KvCom

#endif
