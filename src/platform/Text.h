// UTF-16 text helpers of the portable core. Text is char16_t everywhere; the
// Windows backend reinterprets it as wchar_t at the API boundary.
#ifndef KV_PLATFORM_TEXT_H
#define KV_PLATFORM_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace KvCom {

using KvString = std::u16string;
using KvStringView = std::u16string_view;

// Length of a terminated text; 0 for null.
std::size_t textLength(const char16_t* text) noexcept;

// Copies at most capacity - 1 characters and always terminates (capacity > 0).
// Returns the number of characters copied.
std::size_t copyText(char16_t* destination, std::size_t capacity, KvStringView source) noexcept;

// ASCII (7-bit) text to UTF-16; bytes above 0x7F are taken as Latin-1.
KvString fromAscii(std::string_view text);

// UTF-16 to UTF-8, for test output, tools and the native backend's file names.
std::string toUtf8(KvStringView text);
// UTF-8 to UTF-16; each malformed sequence (overlong forms, encoded
// surrogates and values beyond U+10FFFF included) becomes one U+FFFD.
KvString fromUtf8(std::string_view text);

// Decimal text of a signed number.
KvString toDecimal(long long value);

// Case-insensitive comparison of ASCII letters, as port names need.
bool equalsIgnoreAsciiCase(KvStringView a, KvStringView b) noexcept;

// The value of a hexadecimal digit of either case; -1 for any other
// character.
int hexDigitValue(char32_t c) noexcept;

}  // namespace KvCom

#endif
