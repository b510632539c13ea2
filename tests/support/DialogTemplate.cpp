/*
 * Walks a template in one forward pass with a bounds-checked Reader and fills a
 * DialogTemplateInfo. Strings and controls have no stored offsets: each starts where the one
 * before it ended, so the reads must keep this order and even unused values must be read. A read
 * past the end sets a flag that stays set, and the parser copies it into valid once, at the end.
 */
#include "support/DialogTemplate.h"

#include <cstring>

namespace KvTest {

namespace {

class Reader {
public:
    Reader(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}
    bool ok() const { return good; }
    std::uint16_t word()
    {
        // A failed read leaves the position alone and yields 0, which also ends a string in
        // text(), so callers need not check each read.
        if (at + 2 > size) {
            good = false;
            return 0;
        }
        std::uint16_t v = static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
        at += 2;
        return v;
    }
    std::uint32_t dword()
    {
        // Two statements fix the order: the operands of | may be evaluated in either order, and
        // the low word comes first.
        std::uint32_t lo = word();
        return lo | (static_cast<std::uint32_t>(word()) << 16);
    }
    std::u16string text()
    {
        std::u16string s;
        while (good) {
            char16_t c = word();
            if (!c)
                break;
            s.push_back(c);
        }
        return s;
    }
    // A name or, after 0xFFFF, a number.
    std::u16string nameOrNumber(int* number)
    {
        std::size_t mark = at;
        if (word() == 0xFFFF) {
            int n = word();
            if (number)
                *number = n;
            return std::u16string();
        }
        // No number marker, so the word was the first character, or the terminator of an empty
        // name, and is read again as text.
        at = mark;
        return text();
    }
    // Rounds the offset from the start of the data, not the address: 26 becomes 28, and 28 stays.
    void alignDword() { at = (at + 3) & ~static_cast<std::size_t>(3); }
    void skip(std::size_t n) { at += n; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool good = true;
};

std::u16string atomClass(int atom)
{
    switch (atom) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    default: return u"?";
    }
}

// Windows compares class names without regard to case; tests want one spelling.
std::u16string canonicalClass(const std::u16string& name)
{
    static const char16_t* known[] = {u"Button", u"Edit", u"Static", u"ListBox", u"ScrollBar", u"ComboBox"};
    for (const char16_t* k : known) {
        std::u16string kk(k);
        if (kk.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < kk.size() && same; ++i) {
            char16_t a = kk[i], b = name[i];
            if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
            if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
            same = a == b;
        }
        if (same)
            return kk;
    }
    return name;
}

}  // namespace

DialogTemplateInfo parseDialogTemplate(const void* data, std::size_t size)
{
    DialogTemplateInfo info;
    if (!data)
        return info;
    Reader r(static_cast<const std::uint8_t*>(data), size);
    info.style = r.dword();
    r.dword();  // extended style
    int count = r.word();
    r.word();
    r.word();
    info.width = static_cast<std::int16_t>(r.word());
    info.height = static_cast<std::int16_t>(r.word());
    r.nameOrNumber(nullptr);  // menu
    r.nameOrNumber(nullptr);  // class
    info.caption = r.text();
    if (info.style & 0x40) {  // DS_SETFONT
        info.pointSize = r.word();
        info.font = r.text();
    }
    // The count is only what the template claims; a failed read ends the loop, with the control in
    // progress still added and valid false.
    for (int i = 0; i < count && r.ok(); ++i) {
        r.alignDword();
        DialogControl c;
        c.style = r.dword();
        r.dword();
        c.rect.x = static_cast<std::int16_t>(r.word());
        c.rect.y = static_cast<std::int16_t>(r.word());
        c.rect.cx = static_cast<std::int16_t>(r.word());
        c.rect.cy = static_cast<std::int16_t>(r.word());
        c.id = static_cast<std::int16_t>(r.word());
        int atom = 0;
        std::u16string cls = r.nameOrNumber(&atom);
        // cls is empty after a number: 0x81 yields "Edit", one not listed "?".
        c.className = cls.empty() ? atomClass(atom) : canonicalClass(cls);
        c.text = r.nameOrNumber(nullptr);
        std::uint16_t extra = r.word();
        r.skip(extra);
        info.controls.push_back(c);
    }
    info.valid = r.ok();
    return info;
}

}  // namespace KvTest
