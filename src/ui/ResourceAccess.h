// What the resource loader needs from the platform: the languages a resource
// exists in, a lookup in one language, its bytes, and the two pieces that
// build user-interface objects from templates.
#ifndef KV_UI_RESOURCEACCESS_H
#define KV_UI_RESOURCEACCESS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KvCom {
namespace ResourceAccess {

struct Bytes {
    const void* data = nullptr;
    std::size_t size = 0;
};

// Languages in the module's order; empty when the resource does not exist.
std::vector<std::uint16_t> languagesOf(void* module, unsigned type, unsigned id);
// The resource in exactly this language, or null.
void* find(void* module, unsigned type, unsigned id, std::uint16_t language);
Bytes load(void* module, void* resource);
// A menu built from a menu template, or null.
void* menuFromTemplate(const void* menuTemplate);
// Start from the system's dialog base units; a scale template, when given,
// is measured instead.
void dialogScale(void* module, const void* scaleTemplate, int& x, int& y);

}  // namespace ResourceAccess
}  // namespace KvCom

#endif
