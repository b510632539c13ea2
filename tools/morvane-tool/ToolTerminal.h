// Whether progress goes to a terminal, how wide it is, and whether a
// question can be answered there.
#ifndef KV_TOOL_TOOLTERMINAL_H
#define KV_TOOL_TOOLTERMINAL_H

namespace KvTool {

bool stderrIsTerminal();
// Whether someone at a terminal can answer a question.
bool stdinIsTerminal();
// The terminal's width in columns; 80 when it cannot be told.
int terminalColumns();

}  // namespace KvTool

#endif
