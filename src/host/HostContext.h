// What the library's controllers and their reminder threads share: the
// services, and the callback and dealer directory that initialize replaces.
#ifndef KV_HOST_HOSTCONTEXT_H
#define KV_HOST_HOSTCONTEXT_H

#include <memory>
#include <mutex>

#include "host/HostSeams.h"
#include "host/PortAccessCallback.h"
#include "platform/KvMutex.h"

namespace KvCom {

class HostContext {
public:
    explicit HostContext(HostServices services);
    HostContext(const HostContext&) = delete;
    HostContext& operator=(const HostContext&) = delete;

    const HostServices& services() const { return serviceSet; }

    // Reminder threads may use the callback and the directory while the
    // host thread replaces them; each user keeps what it took until it is done.
    std::shared_ptr<PortAccessCallback> portAccess() const;
    void setPortAccess(std::shared_ptr<PortAccessCallback> callback);
    std::shared_ptr<const DealerDirectory> dealers() const;
    void setDealers(std::shared_ptr<const DealerDirectory> directory);

    // A copy of the dealer of that number; the default dealer without a directory.
    Dealer dealerFor(std::int32_t dealerId) const;

private:
    HostServices serviceSet;
    mutable KvStdMutex lock;
    std::shared_ptr<PortAccessCallback> callback;
    std::shared_ptr<const DealerDirectory> directory;
};

}  // namespace KvCom

#endif
