// The postponement store in the Windows registry.
#ifndef KV_HOST_WIN32_REGISTRYPOSTPONEMENTSTORE_H
#define KV_HOST_WIN32_REGISTRYPOSTPONEMENTSTORE_H

#include <windows.h>

#include "host/PostponementStore.h"

namespace KvCom {

// HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, for the running system and user.
HKEY rootKey();

class RegistryPostponementStore : public PostponementStore {
public:
    // The product's key below rootKey(); tests pass a key of their own.
    RegistryPostponementStore();
    RegistryPostponementStore(HKEY root, KvString keyPath);

    bool isOldDeviceNoticeDue(KvStringView serialNumber, int deviceType,
                              std::optional<int> deliveryYear) override;
    void storeAgeNoticePostponement(KvStringView serialNumber, int deviceType, int months) override;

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
