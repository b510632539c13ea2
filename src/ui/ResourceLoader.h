// The library's own resources in the user's language. One process-wide
// loader holds the module that carries the resources and the current
// language; every text and dialog template the library shows comes through it.
#ifndef KV_UI_RESOURCELOADER_H
#define KV_UI_RESOURCELOADER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Text.h"

namespace KvCom {

class ResourceLoader {
public:
    using ModuleHandle = void*;
    using ResourceHandle = void*;
    using MenuHandle = void*;

    // Resource types as the platform numbers them.
    static constexpr unsigned kMenuType = 4;
    static constexpr unsigned kDialogType = 5;
    static constexpr unsigned kStringTableType = 6;

    static constexpr std::uint16_t kEnglishUnitedStates = 0x0409;
    // Template that, when the module has one, measures the dialog units.
    static constexpr unsigned kScaleTemplateId = 119;

    ResourceLoader() noexcept;
    virtual ~ResourceLoader();
    ResourceLoader(const ResourceLoader&) = delete;
    ResourceLoader& operator=(const ResourceLoader&) = delete;

    // Copies at most capacity - 1 units of the string and terminates; an
    // unknown string gives the empty text. Returns the length copied.
    virtual std::size_t loadString(unsigned id, char16_t* buffer, std::size_t capacity);
    virtual MenuHandle loadMenu(unsigned id);
    // Pixels that 100 dialog units take, horizontally and vertically.
    virtual void dialogScale(int& x, int& y);
    // The template stays valid as long as the module is loaded.
    virtual const void* loadDialogTemplate(unsigned id);
    virtual ModuleHandle getModule();
    virtual void setModule(ModuleHandle handle);
    virtual std::uint16_t getLanguage();
    virtual void setLanguage(std::uint16_t languageId);
    // Current language exactly, then the first language with the same
    // primary language, then English (United States).
    virtual ResourceHandle findResource(unsigned type, unsigned id);

    // The same for a language given by the caller, whatever the current
    // language is: for code that was handed its language.
    ResourceHandle findResource(unsigned type, unsigned id, std::uint16_t languageId);
    std::size_t loadString(unsigned id, char16_t* buffer, std::size_t capacity, std::uint16_t languageId);
    KvString loadString(unsigned id, std::size_t capacity, std::uint16_t languageId);
    const void* loadDialogTemplate(unsigned id, std::uint16_t languageId);

    // The language whose texts the loader gives for that language, by the
    // same fallback as findResource: the language itself, a related one, or
    // English (United States). Without a module, the language as given.
    std::uint16_t textLanguage(std::uint16_t languageId);

    // loadString into a string of its own, for callers that build text.
    KvString loadString(unsigned id, std::size_t capacity);

    static ResourceLoader& instance();

private:
    // The language findResource takes the resource in for that language; 0
    // when the resource exists in none of the three.
    std::uint16_t chooseLanguage(ModuleHandle m, unsigned type, unsigned id, std::uint16_t languageId);

    // Read by the reminder threads while the host thread sets them; the last
    // setLanguage wins.
    std::atomic<ModuleHandle> module;
    std::atomic<std::uint16_t> language;
};

// Language identifiers keep the primary language in their low ten bits.
constexpr std::uint16_t primaryLanguage(std::uint16_t languageId) { return languageId & 0x3FF; }

// The language chosen when the current one has no resource of its own: the
// first of the available languages with the same primary language, or 0.
std::uint16_t relatedLanguage(std::uint16_t current, const std::vector<std::uint16_t>& available);

// A string table block holds sixteen entries, each a length followed by that
// many UTF-16 units. Copies entry index (0-15) as loadString does; a block
// that ends early counts as holding empty entries from there on.
std::size_t copyStringTableEntry(const char16_t* block, std::size_t blockUnits, unsigned index,
    char16_t* buffer, std::size_t capacity);

// Block that holds string id, as the platform numbers the blocks.
constexpr unsigned stringTableBlock(unsigned id) { return id / 16 + 1; }

}  // namespace KvCom

#endif
