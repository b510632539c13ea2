#include "serviceinfo/DealerDirectory.h"

#include <set>

#include "serviceinfo/ServiceInfo.h"

namespace KvCom {

void DealerDirectory::load(DealerSource& source)
{
    byNumber.clear();
    owned.clear();

    // Reference lines live only until they are resolved.
    std::vector<std::unique_ptr<Dealer>> references;
    source.open();
    for (std::unique_ptr<Dealer> dealer = source.first(); dealer; dealer = source.next()) {
        byNumber[dealer->id] = dealer.get();
        if (dealer->hasReference)
            references.push_back(std::move(dealer));
        else
            owned.push_back(std::move(dealer));
    }
    source.close();

    const Dealer* const fallback = &defaultDealer();
    for (auto& entry : byNumber) {
        if (!entry.second->hasReference)
            continue;
        // Follow the chain, remembering every number on it: meeting one again
        // means the chain is a circle that names no dealer with contact data.
        std::vector<std::map<std::int32_t, const Dealer*>::iterator> chain{byNumber.find(entry.first)};
        std::set<std::int32_t> seen{entry.first};
        const Dealer* reached = entry.second;
        while (reached->hasReference) {
            if (!seen.insert(reached->referenceId).second) {
                reached = fallback;
                break;
            }
            auto found = byNumber.find(reached->referenceId);
            if (found == byNumber.end()) {
                reached = fallback;
                break;
            }
            if (found->second->hasReference)
                chain.push_back(found);
            reached = found->second;
        }
        // Every number on the chain leads to the same dealer; settling them
        // all now keeps long chains from being walked once per member.
        for (auto& member : chain)
            member->second = reached;
    }
}

const Dealer& DealerDirectory::lookup(std::int32_t dealerId) const
{
    auto found = byNumber.find(dealerId);
    return found == byNumber.end() ? defaultDealer() : *found->second;
}

const Dealer& DealerDirectory::lookup(const ServiceInfo& info) const
{
    return lookup(info.getDealerId());
}

}  // namespace KvCom
