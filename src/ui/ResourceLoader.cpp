/*
 * Finds strings, dialog templates and menus of a module in the best fitting language. The loading
 * methods go through findResource(), where chooseLanguage() settles the language, and then through
 * ResourceAccess::load(); strings take one more step, copyStringTableEntry(), which picks one
 * entry out of a block. Module and language are atomics shared by all callers, and overloads
 * without a language parameter use the stored one. setModule() has to come first, because without
 * a module no resource is found.
 */
#include "ui/ResourceLoader.h"

#include <algorithm>

#include "resources/ResourceIds.h"
#include "ui/ResourceAccess.h"

namespace KvCom {

ResourceLoader::ResourceLoader() noexcept : module(nullptr), language(kEnglishUnitedStates)
{
}

ResourceLoader::~ResourceLoader() = default;

ResourceLoader::ModuleHandle ResourceLoader::getModule()
{
    // Pairs with the release in setModule(): a thread that sees the handle also sees what the
    // setting thread wrote before it.
    return module.load(std::memory_order_acquire);
}

void ResourceLoader::setModule(ModuleHandle handle)
{
    module.store(handle, std::memory_order_release);
}

std::uint16_t ResourceLoader::getLanguage()
{
    // Relaxed order is enough, since the identifier stands alone and publishes no other data.
    return language.load(std::memory_order_relaxed);
}

void ResourceLoader::setLanguage(std::uint16_t languageId)
{
    language.store(languageId, std::memory_order_relaxed);
}

KvString ResourceLoader::loadString(unsigned id, std::size_t capacity)
{
    return loadString(id, capacity, getLanguage());
}

KvString ResourceLoader::loadString(unsigned id, std::size_t capacity, std::uint16_t languageId)
{
    if (capacity == 0)
        return KvString();
    KvString buffer(capacity, u'\0');
    std::size_t n = loadString(id, buffer.data(), capacity, languageId);
    // Shrinks the buffer from full capacity to the length really copied, dropping the unused
    // zeros.
    buffer.resize(n);
    return buffer;
}

// Tries the exact language, then the first available one with the same primary language, then US
// English, and returns 0 when none is found. For 0x0807 with 0x0409 and 0x0407 available, the
// second step gives 0x0407.
std::uint16_t ResourceLoader::chooseLanguage(ModuleHandle m, unsigned type, unsigned id, std::uint16_t current)
{
    // Asking for the exact language through the enumeration keeps the
    // platform loader's own language fallback out of the first step.
    const std::vector<std::uint16_t> available = ResourceAccess::languagesOf(m, type, id);
    if (std::find(available.begin(), available.end(), current) != available.end()) {
        if (ResourceAccess::find(m, type, id, current))
            return current;
    }
    if (std::uint16_t related = relatedLanguage(current, available)) {
        if (ResourceAccess::find(m, type, id, related))
            return related;
    }
    return ResourceAccess::find(m, type, id, kEnglishUnitedStates) ? kEnglishUnitedStates : 0;
}

ResourceLoader::ResourceHandle ResourceLoader::findResource(unsigned type, unsigned id)
{
    return findResource(type, id, getLanguage());
}

ResourceLoader::ResourceHandle ResourceLoader::findResource(unsigned type, unsigned id, std::uint16_t languageId)
{
    ModuleHandle m = getModule();
    if (!m)
        return nullptr;
    const std::uint16_t chosen = chooseLanguage(m, type, id, languageId);
    return chosen ? ResourceAccess::find(m, type, id, chosen) : nullptr;
}

// Makes the same choice as a string lookup but returns the language, not a text. Without a module
// the request comes back unchanged; when the block is not found, the answer is US English.
std::uint16_t ResourceLoader::textLanguage(std::uint16_t languageId)
{
    ModuleHandle m = getModule();
    if (!m)
        return languageId;
    // The block of the sentences and the choices stands for the whole table.
    const std::uint16_t chosen = chooseLanguage(m, kStringTableType, stringTableBlock(IDS_MAINTENANCE_SENTENCE), languageId);
    return chosen ? chosen : kEnglishUnitedStates;
}

std::size_t ResourceLoader::loadString(unsigned id, char16_t* buffer, std::size_t capacity)
{
    return loadString(id, buffer, capacity, getLanguage());
}

std::size_t ResourceLoader::loadString(unsigned id, char16_t* buffer, std::size_t capacity, std::uint16_t languageId)
{
    if (!buffer || capacity == 0)
        return 0;
    // Terminated first, so each early return below leaves an empty string in the buffer.
    buffer[0] = 0;
    ResourceHandle block = findResource(kStringTableType, stringTableBlock(id), languageId);
    if (!block)
        return 0;
    ResourceAccess::Bytes bytes = ResourceAccess::load(getModule(), block);
    if (!bytes.data)
        return 0;
    // Blocks hold 16 entries, so id 37 is entry 5 of its block. The size comes in bytes, while the
    // entries are counted in 16-bit units.
    return copyStringTableEntry(static_cast<const char16_t*>(bytes.data), bytes.size / sizeof(char16_t),
        id % 16, buffer, capacity);
}

const void* ResourceLoader::loadDialogTemplate(unsigned id)
{
    return loadDialogTemplate(id, getLanguage());
}

const void* ResourceLoader::loadDialogTemplate(unsigned id, std::uint16_t languageId)
{
    ResourceHandle r = findResource(kDialogType, id, languageId);
    return r ? ResourceAccess::load(getModule(), r).data : nullptr;
}

ResourceLoader::MenuHandle ResourceLoader::loadMenu(unsigned id)
{
    ResourceHandle r = findResource(kMenuType, id);
    if (!r)
        return nullptr;
    // Built from the bytes found above, so menus follow the same language choice as strings and
    // dialogs.
    ResourceAccess::Bytes bytes = ResourceAccess::load(getModule(), r);
    return bytes.data ? ResourceAccess::menuFromTemplate(bytes.data) : nullptr;
}

void ResourceLoader::dialogScale(int& x, int& y)
{
    ResourceAccess::dialogScale(getModule(), loadDialogTemplate(kScaleTemplateId), x, y);
}

ResourceLoader& ResourceLoader::instance()
{
    // Created on first use; the language guarantees a single initialisation even when several
    // threads arrive at once.
    static ResourceLoader loader;
    return loader;
}

std::uint16_t relatedLanguage(std::uint16_t current, const std::vector<std::uint16_t>& available)
{
    // The order of the list decides between several variants of one language.
    for (std::uint16_t candidate : available) {
        if (primaryLanguage(candidate) == primaryLanguage(current))
            return candidate;
    }
    return 0;
}

std::size_t copyStringTableEntry(const char16_t* block, std::size_t blockUnits, unsigned index,
    char16_t* buffer, std::size_t capacity)
{
    if (!buffer || capacity == 0)
        return 0;
    buffer[0] = 0;
    if (!block || index > 15)
        return 0;
    std::size_t at = 0;
    for (unsigned skipped = 0; skipped < index; ++skipped) {
        if (at >= blockUnits)
            return 0;
        // An entry is a length followed by that many characters, so earlier entries must be
        // stepped over. With lengths 3, 0 and 5, entry 2 starts at 4 + 1 = 5. A large length can
        // carry at past the block, hence the check before each read.
        at += 1 + static_cast<std::size_t>(block[at]);
    }
    if (at >= blockUnits)
        return 0;
    std::size_t length = block[at];
    // Now at is at most blockUnits, so the subtraction below cannot wrap.
    ++at;
    // A length that runs past the block is cut at its end.
    if (length > blockUnits - at)
        length = blockUnits - at;
    return copyText(buffer, capacity, KvStringView(block + at, length));
}

}  // namespace KvCom
