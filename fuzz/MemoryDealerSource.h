// Dealers already parsed, handed to a directory as if a file held them.
#ifndef KV_FUZZ_MEMORYDEALERSOURCE_H
#define KV_FUZZ_MEMORYDEALERSOURCE_H

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "serviceinfo/DealerDirectory.h"

namespace KvFuzz {

// Walks its own vector by index and hands out a fresh copy of each dealer in order, duplicates
// included, until null marks the end.
class MemoryDealerSource : public KvCom::DealerSource {
public:
    explicit MemoryDealerSource(std::vector<KvCom::Dealer> parsed) : dealers(std::move(parsed)) {}
    void open() override {}
    void close() override {}
    std::unique_ptr<KvCom::Dealer> first() override
    {
        // Rewinds, so a second pass gives the same dealers again.
        at = 0;
        return next();
    }
    std::unique_ptr<KvCom::Dealer> next() override
    {
        // The index stops at the size, so calls past the end keep returning null.
        return at < dealers.size() ? std::make_unique<KvCom::Dealer>(dealers[at++]) : nullptr;
    }

private:
    std::vector<KvCom::Dealer> dealers;
    std::size_t at = 0;
};

}  // namespace KvFuzz

#endif
