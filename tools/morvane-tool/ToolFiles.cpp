/*
 * Makes and judges file names and words errors, all from the strings and numbers passed in,
 * without opening a file. Names are UTF-8 bytes, which is why a cut looks for character boundaries
 * and the check for control characters decodes first. An empty answer from the name check means
 * the name can stand.
 */
#include "ToolFiles.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Text.h"

namespace KvTool {

std::string partFileCandidate(const std::string& folder, std::string leaf, unsigned tag)
{
    if (leaf.size() > 64) {
        std::size_t keep = 64;
        // leaf[keep] is the first byte to go; a continuation byte there means the cut splits a
        // character, so it moves back to the lead byte. A two-byte character at offsets 63 and 64
        // leaves 63 bytes.
        while (keep > 0 && (static_cast<unsigned char>(leaf[keep]) & 0xC0) == 0x80)
            --keep;
        leaf.resize(keep);
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08x", tag);
    return folder + "." + leaf + ".morvane-" + text + ".part";
}

std::string fileErrorText(int error)
{
    if (error == ENOENT)
        return "no such file or folder";
    if (error == EACCES || error == EPERM)
        return "permission denied";
    if (error == EISDIR)
        return "is a directory, not a file";
    std::string text = std::strerror(error);
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

std::string localNameProblem(const std::string& name, bool windowsRules)
{
    if (name.empty() || name == "." || name == "..")
        return "it names no file";
    // Decoded first, because 0x80 to 0x9F are ordinary continuation bytes in UTF-8 and control
    // characters only as code points.
    for (char16_t c : KvCom::fromUtf8(name))
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(c));
            return std::string("it holds the control character ") + code;
        }
    if (!windowsRules)
        return {};
    // "C:x" is x in the current folder of drive C, wherever that is.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return "it begins with a drive (\"" + name.substr(0, 2) + "\")";
    if (name.find(':') != std::string::npos)
        return "a \":\" names a stream of another file on Windows";
    for (char c : std::string("<>\"|?*"))
        if (name.find(c) != std::string::npos)
            return std::string("Windows file names cannot hold \"") + c + "\"";
    if (name.back() == '.' || name.back() == ' ')
        return "Windows drops the dots and blanks a name ends in";
    // Device names stay devices with any extension and blanks after them.
    std::string stem = name.substr(0, name.find('.'));
    // "NUL .txt" gives the stem "NUL " and needs the blank gone to match below.
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char& c : stem)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // COM1 to COM9 and LPT1 to LPT9 match; COM0 and COM10 pass.
    const bool numbered = stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
                          stem[3] >= '1' && stem[3] <= '9';
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || numbered)
        return "\"" + stem + "\" is a device on Windows, not a file";
    return {};
}

}  // namespace KvTool
