/*
 * Converts UTF-16 text to and from UTF-8, Latin-1 bytes and decimal digits, and measures, copies
 * and compares it. The functions share no state and can be called in any order. Bad input to the
 * UTF-8 converters does not stop them: they put U+FFFD in its place and go on.
 */
#include "platform/Text.h"

namespace KvCom {

std::size_t textLength(const char16_t* text) noexcept
{
    if (!text)
        return 0;
    std::size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

std::size_t copyText(char16_t* destination, std::size_t capacity, KvStringView source) noexcept
{
    // With no capacity there is no room even for the terminator, and capacity - 1 below would wrap
    // round to a huge value.
    if (!destination || capacity == 0)
        return 0;
    // One place is kept for the terminator: with capacity 4, "Hello" is stored as "Hel" and 3 is
    // returned.
    std::size_t n = source.size() < capacity - 1 ? source.size() : capacity - 1;
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = source[i];
    destination[n] = 0;
    return n;
}

KvString fromAscii(std::string_view text)
{
    KvString out;
    out.reserve(text.size());
    // The loop variable is unsigned so that bytes above 0x7F are not sign-extended: 0xE9 becomes
    // U+00E9, not U+FFE9.
    for (unsigned char c : text)
        out.push_back(static_cast<char16_t>(c));
    return out;
}

std::string toUtf8(KvStringView text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = text[i];
        // A high surrogate counts as half of a pair only when a low one follows. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and the extra ++i skips the second half.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form, so U+FFFD is written for
            // it.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

KvString fromUtf8(std::string_view text)
{
    // Overlong forms, encoded surrogates and values beyond U+10FFFF are
    // malformed too: an overlong "/" or NUL must not pass as the character.
    // Each maximal malformed run becomes one U+FFFD, as Unicode recommends.
    KvString out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp;
        std::size_t extra;
        // Four lead bytes narrow this range: E0 and F0 raise the lower bound to shut out overlong
        // forms, ED lowers the upper one to shut out surrogates, and F4 lowers it to stay within
        // U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (c < 0x80) { out.push_back(c); ++i; continue; }
        else if (c >= 0xC2 && c <= 0xDF) { cp = c & 0x1F; extra = 1; }
        else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F; extra = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07; extra = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else { out.push_back(0xFFFD); ++i; continue; }
        std::size_t k = 1;
        for (; k <= extra && i + k < text.size(); ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            if (cc < lo || cc > hi)
                break;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The sequence broke off early. Only the k bytes that fitted are skipped, so the byte that
        // did not fit is decoded afresh: E2 82 41 gives U+FFFD and then "A".
        if (k <= extra) {
            out.push_back(0xFFFD);
            i += k;
            continue;
        }
        i += extra + 1;
        // Beyond U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which splits
        // into D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

KvString toDecimal(long long value)
{
    std::string digits = std::to_string(value);
    return fromAscii(digits);
}

bool equalsIgnoreAsciiCase(KvStringView a, KvStringView b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        // Lower-case ASCII letters lie 32 above their capitals. Other letters are compared as they
        // are, so "ä" and "Ä" differ.
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

int hexDigitValue(char32_t c) noexcept
{
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a') + 10;
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A') + 10;
    return -1;
}

}  // namespace KvCom
