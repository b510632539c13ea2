// The native build has no system ANSI code page: it uses Windows-1252, the
// code page of the Western European Windows installations, so that both
// builds agree on the names they exchange with a display. As on Windows, the
// five bytes 1252 leaves undefined stand for the C1 controls of the same value.
#include "platform/KvFile.h"

namespace KvCom {

namespace {

const char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const char kDefaultCharacter = '?';

char16_t toWide(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : static_cast<char16_t>(byte);
}

char toAnsi(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return kDefaultCharacter;
}

}  // namespace

int ansiToWide(char16_t* out, const char* in, int capacity)
{
    if (!out || !in || capacity <= 0)
        return 0;
    for (int i = 0; i < capacity; ++i) {
        out[i] = toWide(static_cast<unsigned char>(in[i]));
        if (out[i] == 0)
            return i + 1;
    }
    out[0] = 0;
    return 0;
}

int wideToAnsi(char* out, const char16_t* in, int capacity)
{
    if (!out || !in || capacity <= 0)
        return 0;
    for (int i = 0; i < capacity; ++i) {
        out[i] = toAnsi(in[i]);
        if (in[i] == 0)
            return i + 1;
    }
    out[0] = 0;
    return 0;
}

}  // namespace KvCom
