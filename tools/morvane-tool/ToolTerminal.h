// Whether progress goes to a terminal, and how wide it is.
#ifndef KV_TOOL_TOOLTERMINAL_H
#define KV_TOOL_TOOLTERMINAL_H

namespace KvTool {

bool stderrIsTerminal();
// The terminal's width in columns; 80 when it cannot be told.
int terminalColumns();

}  // namespace KvTool

#endif
