#include "platform/KvFile.h"

#include <windows.h>

namespace KvCom {

int ansiToWide(char16_t* out, const char* in, int capacity)
{
    // A capacity of 0 would turn the call into a size query.
    if (!out || !in || capacity <= 0)
        return 0;
    int written = MultiByteToWideChar(CP_ACP, 0, in, -1, reinterpret_cast<wchar_t*>(out), capacity);
    if (written <= 0)
        out[0] = 0;
    return written > 0 ? written : 0;
}

int wideToAnsi(char* out, const char16_t* in, int capacity)
{
    if (!out || !in || capacity <= 0)
        return 0;
    // Without best-fit a character that has no equivalent becomes the default
    // character: a look-alike such as a full-width solidus must not turn into a
    // path separator in a name sent to a display.
    int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(in), -1, out,
                                      capacity, nullptr, nullptr);
    if (written <= 0)
        out[0] = 0;
    return written > 0 ? written : 0;
}

}  // namespace KvCom
