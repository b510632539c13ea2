// The display's answer to the table names request, as bytes of its body: the
// parser must stay inside the body and keep only what the entries hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "maintenance/BrailleSystemVersion2000MaintenanceStrategy.h"
#include "FuzzCheck.h"

using namespace KvCom;

namespace {

using KvFuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    BrailleTableNames names;
    names.store(5, u"previous");
    BrailleSystemVersion428MaintenanceStrategy::parseBrailleTableNames(data, size, names);

    check(names.size() <= 9);
    // Walk the entries the way the display lays them out and compare.
    std::size_t position = 0;
    for (std::uint8_t slot = 1; slot <= 9; ++slot) {
        bool complete = position < size && data[position] <= size - position - 1;
        if (!complete) {
            for (std::uint8_t later = slot; later <= 9; ++later)
                check(!names.contains(later));
            break;
        }
        std::size_t count = data[position++];
        const char16_t* name = names.find(slot);
        check((count > 0) == (name != nullptr));
        if (name) {
            std::size_t length = textLength(name);
            check(length <= count && length <= BrailleTableNames::kMaxNameLength);
        }
        position += count;
    }
    return 0;
}
