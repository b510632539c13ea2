// The library as the host sees it: the controller of each port, the host's
// port-access callback and the dealer directory, behind the exported calls.
#ifndef KV_HOST_HOSTLIBRARY_H
#define KV_HOST_HOSTLIBRARY_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "host/HostContext.h"
#include "host/ServiceBytesControler.h"
#include "platform/KvMutex.h"

namespace KvCom {

class HostLibrary {
public:
    // Port names and paths are held in buffers of this many characters;
    // of a longer name only this much counts.
    static constexpr std::size_t kPortNameLength = 260;

    explicit HostLibrary(HostServices services);
    HostLibrary(const HostLibrary&) = delete;
    HostLibrary& operator=(const HostLibrary&) = delete;
    ~HostLibrary();

    // The calls behind the exports; none of them lets an exception out.
    int initialize(const char16_t* dealerFile, PortAccessFunction function, std::uint32_t userData);
    int processServiceBytes(const char16_t* portName, ServiceBytesRecord* record, std::uint32_t language);
    int getServiceBytes(const char16_t* portName, ServiceBytesRecord* record, std::uint32_t language);
    int getDefaultDealer(DealerContactBlock* block, std::uint32_t language);
    std::int32_t setDelayedView(const char16_t* portName, std::int32_t milliseconds);
    int closeDialog(const char16_t* portName);

    // Ends every reminder thread, destroys every controller and forgets the
    // directory and the callback. False when a thread was still running
    // after the given time: its code must then stay loaded.
    bool shutdown(std::uint32_t milliseconds);

    // COM<n> in any letter case gives n, every other name 0.
    static int portKey(KvStringView portName);
    // At most kPortNameLength characters of a terminated host string.
    static KvString hostName(const char16_t* portName);

    // The controller of the name's key, created on first use. It lives
    // until shutdown.
    ServiceBytesControler& controllerFor(const char16_t* portName);
    std::size_t controllerCount() const;
    HostContext& context() { return *shared; }

private:
    std::shared_ptr<HostContext> shared;
    // A host may call closeDialog from another thread than its other calls.
    // Held while a port's device is made, so that one port never gets two.
    mutable KvStdMutex controllersLock;
    std::map<std::int32_t, std::unique_ptr<ServiceBytesControler>> controllers;
};

}  // namespace KvCom

#endif
