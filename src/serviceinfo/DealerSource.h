// Where a dealer directory gets its dealers from.
#ifndef KV_SERVICEINFO_DEALERSOURCE_H
#define KV_SERVICEINFO_DEALERSOURCE_H

#include <memory>

#include "serviceinfo/Dealer.h"

namespace KvCom {

class DealerSource {
public:
    virtual ~DealerSource() = default;
    virtual void open() = 0;
    virtual void close() = 0;
    // A new dealer for the caller, or null when there is none (left).
    virtual std::unique_ptr<Dealer> first() = 0;
    virtual std::unique_ptr<Dealer> next() = 0;
};

}  // namespace KvCom

#endif
