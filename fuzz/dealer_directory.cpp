// A whole dealer file, one line per line feed: loading must end (references
// may run in circles), and afterwards every number gives a dealer with
// contact data of its own, the one its last line names or the default dealer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "serviceinfo/DealerDirectory.h"
#include "serviceinfo/DealerLine.h"
#include "FuzzCheck.h"
#include "MemoryDealerSource.h"

using namespace KvCom;

namespace {

using KvFuzz::check;

using KvFuzz::MemoryDealerSource;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<Dealer> parsed;
    KvString line;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n') {
            if (std::optional<Dealer> d = parseDealerLine(line))
                parsed.push_back(*d);
            line.clear();
        } else {
            line.push_back(static_cast<char16_t>(data[i]));
        }
    }
    std::map<std::int32_t, const Dealer*> last;
    for (const Dealer& d : parsed)
        last[d.id] = &d;

    MemoryDealerSource source(parsed);
    DealerDirectory directory;
    directory.load(source);
    check(directory.size() == last.size());

    for (const auto& [number, dealer] : last) {
        const Dealer& found = directory.lookup(number);
        check(!found.hasReference);
        if (!dealer->hasReference)
            check(found == *dealer);
        else if (&found != &defaultDealer())
            check(last.count(found.id) && *last[found.id] == found);
        // Whatever a reference reached, the number it points to reaches too.
        if (dealer->hasReference && last.count(dealer->referenceId) && !last[dealer->referenceId]->hasReference)
            check(&found == &directory.lookup(dealer->referenceId));
    }
    return 0;
}
