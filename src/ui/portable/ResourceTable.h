// The native build has no resource sections: there a module is a table of
// resources held in memory, which tests build and hand to the loader.
#ifndef KV_UI_PORTABLE_RESOURCETABLE_H
#define KV_UI_PORTABLE_RESOURCETABLE_H

#include <cstdint>
#include <vector>

namespace KvCom {

struct ResourceEntry {
    unsigned type = 0;
    unsigned id = 0;
    std::uint16_t language = 0;
    std::vector<std::uint8_t> bytes;
};

// Entries in the order the languages of one resource are enumerated.
struct ResourceTable {
    std::vector<ResourceEntry> entries;
};

}  // namespace KvCom

#endif
