// Simulated displays on the HID I/O seam: each display sits on the bus under
// a device path, takes the data of output reports and answers in input
// reports, as the displays with a native HID interface do. A display of the
// newest family that restarts leaves the bus and comes back after the time
// its settings give (iap.return.ms), possibly under another path
// (iap.return.path) or not at all. Install it with KvCom::ScopedHidBus.
//
// Reports are taken as a device takes them: output reports only of the
// device's report length; set-reports only by a display behind the USB-serial
// bridge (its product ID is not one of a model with a HID interface of its
// own), and only the bridge's two, enable (0xFB 0x01) and line speed (0xFD
// and four bytes, most significant first, above 0). Everything else is
// refused and counted.
#ifndef KV_SIM_SIMHIDBUS_H
#define KV_SIM_SIMHIDBUS_H

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/HidIo.h"
#include "platform/Text.h"
#include "sim/SimDisplay.h"

namespace KvSim {

class SimHidBus : public KvCom::HidBus {
public:
    SimHidBus() = default;
    ~SimHidBus() override;
    SimHidBus(const SimHidBus&) = delete;
    SimHidBus& operator=(const SimHidBus&) = delete;

    // The display is not owned and must outlive the bus.
    void attach(SimDisplay& display, const KvCom::KvString& path, unsigned reportLength = 65);

    std::unique_ptr<KvCom::HidDevice> open(const char16_t* path, KvCom::HidOpenError& error) override;
    std::vector<KvCom::KvString> interfacePaths() override;

    // Observations.
    int listings() const;
    std::vector<KvCom::KvString> openedPaths() const;
    // The path the display is (or will be) listed under.
    KvCom::KvString pathOf(const SimDisplay& display) const;
    bool present(const SimDisplay& display) const;

    struct Bridge {
        bool enabled = false;  // the enable report arrived
        int baudRate = 0;      // the last line speed set; 0: none yet
        int refusedReports = 0;  // set-reports and writes the device did not take
        int ignoredReports = 0;  // output reports taken but carrying no data
    };
    Bridge bridgeOf(const SimDisplay& display) const;

    struct Entry;

private:
    friend class SimHidDevice;
    void restarted(Entry& entry);
    void refreshPresence();

    mutable std::mutex lock;
    std::vector<std::shared_ptr<Entry>> entries;
    std::vector<KvCom::KvString> opened;
    int listCount = 0;
};

}  // namespace KvSim

#endif
