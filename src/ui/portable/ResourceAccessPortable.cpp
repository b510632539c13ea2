/*
 * Serves resources from an in-memory ResourceTable, to which the opaque module handle points. The
 * handle that find returns is the address of the matching entry, and load turns it back into a
 * view of that entry's bytes without copying them. The table must therefore stay alive and
 * unchanged while handles or bytes are in use. A null module has no languages and no resources.
 */
#include "ui/ResourceAccess.h"

#include "ui/portable/ResourceTable.h"

namespace KvCom {
namespace ResourceAccess {

namespace {
const ResourceTable* tableOf(void* module)
{
    return static_cast<const ResourceTable*>(module);
}
}  // namespace

std::vector<std::uint16_t> languagesOf(void* module, unsigned type, unsigned id)
{
    std::vector<std::uint16_t> languages;
    if (const ResourceTable* table = tableOf(module)) {
        for (const ResourceEntry& e : table->entries) {
            // Keeps the table's order, which decides which related language comes first.
            if (e.type == type && e.id == id)
                languages.push_back(e.language);
        }
    }
    return languages;
}

void* find(void* module, unsigned type, unsigned id, std::uint16_t language)
{
    if (const ResourceTable* table = tableOf(module)) {
        for (const ResourceEntry& e : table->entries) {
            if (e.type == type && e.id == id && e.language == language)
                return const_cast<ResourceEntry*>(&e);
        }
    }
    return nullptr;
}

Bytes load(void*, void* resource)
{
    Bytes bytes;
    if (const ResourceEntry* e = static_cast<const ResourceEntry*>(resource)) {
        bytes.data = e->bytes.data();
        bytes.size = e->bytes.size();
    }
    return bytes;
}

// No window system natively: there are neither menus nor dialog units.
void* menuFromTemplate(const void*)
{
    return nullptr;
}

void dialogScale(void*, const void*, int& x, int& y)
{
    x = 0;
    y = 0;
}

}  // namespace ResourceAccess
}  // namespace KvCom
