// Text that a display sends (file names, table names, its serial number and
// PIN), made safe to print: a terminal takes control characters as commands,
// and a line feed in a name would make a line of its own.
#ifndef KV_TOOL_DISPLAYTEXT_H
#define KV_TOOL_DISPLAYTEXT_H

#include <string>

#include "platform/Text.h"

namespace KvTool {

// UTF-8 with every control character (U+0000-U+001F, U+007F, U+0080-U+009F)
// written as \xHH and a backslash as \\, so that what is shown names each
// character of the text unambiguously. --json carries the text itself.
std::string shownText(KvCom::KvStringView text);
// The same for text already in UTF-8.
std::string shownUtf8(const std::string& text);

}  // namespace KvTool

#endif
