#include "DisplayText.h"

#include <cstdio>

namespace KvTool {

std::string shownText(KvCom::KvStringView text)
{
    std::string shown;
    std::size_t plainFrom = 0;
    auto flush = [&](std::size_t upTo) {
        if (upTo > plainFrom)
            shown += KvCom::toUtf8(text.substr(plainFrom, upTo - plainFrom));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        if (!control && c != u'\\')
            continue;
        flush(i);
        if (c == u'\\') {
            shown += "\\\\";
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
            shown += escape;
        }
        plainFrom = i + 1;
    }
    flush(text.size());
    return shown;
}

std::string shownUtf8(const std::string& text)
{
    return shownText(KvCom::fromUtf8(text));
}

}  // namespace KvTool
