/*
 * Turns an errno value into a short phrase, lower-case at the start, that can follow a colon in a
 * message.
 */
#include "ToolFiles.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace KvTool {

std::string fileErrorText(int error)
{
    if (error == ENOENT)
        return "no such file or folder";
    if (error == EACCES || error == EPERM)
        return "permission denied";
    if (error == EISDIR)
        return "is a directory, not a file";
    std::string text = std::strerror(error);
    // tolower is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace KvTool
