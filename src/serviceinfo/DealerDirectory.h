// The dealers of the host's dealer file by number. Lines that only point to
// another dealer are resolved when the directory is loaded, so every lookup
// gives a dealer with contact data: one of the file or the default dealer.
#ifndef KV_SERVICEINFO_DEALERDIRECTORY_H
#define KV_SERVICEINFO_DEALERDIRECTORY_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "serviceinfo/Dealer.h"
#include "serviceinfo/DealerSource.h"

namespace KvCom {

class ServiceInfo;

class DealerDirectory {
public:
    DealerDirectory() = default;
    DealerDirectory(const DealerDirectory&) = delete;
    DealerDirectory& operator=(const DealerDirectory&) = delete;

    // Replaces the whole content with the dealers of the source. A number that
    // occurs twice keeps its later line. A reference to a number that is not
    // there, and every number whose references run in a circle, resolve to
    // the default dealer.
    void load(DealerSource& source);

    // The dealer of that number, or the default dealer. The reference stays
    // valid until the next load; keep a copy beyond that.
    const Dealer& lookup(std::int32_t dealerId) const;
    // The dealer who sold the display of that service information.
    const Dealer& lookup(const ServiceInfo& info) const;

    std::size_t size() const { return byNumber.size(); }

private:
    std::map<std::int32_t, const Dealer*> byNumber;
    // Dealers with contact data of their own, including those replaced by a
    // later line of the same number.
    std::vector<std::unique_ptr<Dealer>> owned;
};

}  // namespace KvCom

#endif
