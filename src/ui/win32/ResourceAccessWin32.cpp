/*
 * Reads resources from a loaded Windows module and measures dialog units in pixels. A resource
 * handle from find goes to load together with the same module, and the bytes load returns belong
 * to that module, so nothing is freed here. Failures come back as an empty list, a null handle or
 * empty bytes.
 */
#include "ui/ResourceAccess.h"

#include <windows.h>

namespace KvCom {
namespace ResourceAccess {

namespace {

BOOL CALLBACK collectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param)
{
    reinterpret_cast<std::vector<std::uint16_t>*>(param)->push_back(language);
    // TRUE keeps the enumeration going, so the vector receives each language in the order the
    // system reports them.
    return TRUE;
}

INT_PTR CALLBACK inertDialog(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// Width and height in dialog units of a classic or an extended template.
bool templateSize(const void* dialogTemplate, int& cx, int& cy)
{
    const WORD* words = static_cast<const WORD*>(dialogTemplate);
    if (words[0] == 1 && words[1] == 0xFFFF) {
        // DLGTEMPLATEEX: version, signature, help id, extended style, style,
        // control count, then x, y, cx, cy.
        const BYTE* bytes = static_cast<const BYTE*>(dialogTemplate);
        // The fields before cx take 2 + 2 + 4 + 4 + 4 + 2 bytes, then x and y take 2 each, which
        // puts cx at 22 and cy at 24.
        cx = *reinterpret_cast<const short*>(bytes + 22);
        cy = *reinterpret_cast<const short*>(bytes + 24);
    } else {
        const DLGTEMPLATE* t = static_cast<const DLGTEMPLATE*>(dialogTemplate);
        cx = t->cx;
        cy = t->cy;
    }
    return cx > 0 && cy > 0;
}

}  // namespace

std::vector<std::uint16_t> languagesOf(void* module, unsigned type, unsigned id)
{
    std::vector<std::uint16_t> languages;
    EnumResourceLanguagesW(static_cast<HMODULE>(module), MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id),
        collectLanguage, reinterpret_cast<LONG_PTR>(&languages));
    return languages;
}

void* find(void* module, unsigned type, unsigned id, std::uint16_t language)
{
    return FindResourceExW(static_cast<HMODULE>(module), MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id), language);
}

Bytes load(void* module, void* resource)
{
    Bytes bytes;
    HGLOBAL loaded = LoadResource(static_cast<HMODULE>(module), static_cast<HRSRC>(resource));
    if (!loaded)
        return bytes;
    bytes.data = LockResource(loaded);
    bytes.size = bytes.data ? SizeofResource(static_cast<HMODULE>(module), static_cast<HRSRC>(resource)) : 0;
    return bytes;
}

void* menuFromTemplate(const void* menuTemplate)
{
    return LoadMenuIndirectW(menuTemplate);
}

void dialogScale(void* module, const void* scaleTemplate, int& x, int& y)
{
    LONG units = GetDialogBaseUnits();
    // Four horizontal or eight vertical dialog units make one base unit, so base units of 8 by 16
    // pixels give 200 and 200. These values stand whenever the template can't be measured.
    x = LOWORD(units) * 100 / 4;
    y = HIWORD(units) * 100 / 8;
    int cx = 0, cy = 0;
    if (!scaleTemplate || !templateSize(scaleTemplate, cx, cy))
        return;
    HWND dialog = CreateDialogIndirectParamW(static_cast<HINSTANCE>(module),
        static_cast<LPCDLGTEMPLATEW>(scaleTemplate), nullptr, inertDialog, 0);
    if (!dialog)
        return;
    // Mapping the template's whole size rather than a single unit keeps rounding small: 200 units
    // that map to 350 pixels give 175. templateSize has already ruled out a zero divisor.
    RECT r = {0, 0, cx, cy};
    if (MapDialogRect(dialog, &r)) {
        x = (r.right - r.left) * 100 / cx;
        y = (r.bottom - r.top) * 100 / cy;
    }
    DestroyWindow(dialog);
}

}  // namespace ResourceAccess
}  // namespace KvCom
