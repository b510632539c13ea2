/*
 * Guards the callback and the directory with one mutex and hands them out as shared pointers,
 * copied under the lock.
 */
#include "host/HostContext.h"

#include <utility>

namespace KvCom {

HostContext::HostContext(HostServices services) : serviceSet(std::move(services)) {}

std::shared_ptr<PortAccessCallback> HostContext::portAccess() const
{
    std::lock_guard<std::mutex> hold(lock);
    return callback;
}

void HostContext::setPortAccess(std::shared_ptr<PortAccessCallback> replacement)
{
    // Declared outside the locked block, so that if this is the last reference the old object is
    // destroyed after the mutex is released.
    std::shared_ptr<PortAccessCallback> old;
    {
        std::lock_guard<std::mutex> hold(lock);
        old = std::exchange(callback, std::move(replacement));
    }
}

std::shared_ptr<const DealerDirectory> HostContext::dealers() const
{
    std::lock_guard<std::mutex> hold(lock);
    return directory;
}

void HostContext::setDealers(std::shared_ptr<const DealerDirectory> replacement)
{
    std::shared_ptr<const DealerDirectory> old;
    {
        std::lock_guard<std::mutex> hold(lock);
        old = std::exchange(directory, std::move(replacement));
    }
}

Dealer HostContext::dealerFor(std::int32_t dealerId) const
{
    // The local pointer keeps the directory alive during the lookup, which runs without the lock.
    std::shared_ptr<const DealerDirectory> d = dealers();
    return d ? d->lookup(dealerId) : defaultDealer();
}

}  // namespace KvCom
