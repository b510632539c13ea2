// The tool's words for a failure of the device library: what failed, on
// which port and display, why, in words a technician knows, and what to do
// next. The library's own message (with the name of the operation inside
// the library that failed) is shown whole only with --verbose.
#ifndef KV_TOOL_FAILURES_H
#define KV_TOOL_FAILURES_H

#include <cstdint>
#include <string>

#include "platform/KvException.h"

namespace KvTool {

// Where the failure happened, as far as the tool knows it.
struct FailureScene {
    std::string command;   // "files put"
    std::string port;      // the port asked, or "auto"
    std::string display;   // "Pellin 40"; empty before a display answered
    // A transfer of a file or of firmware that had begun: its name, the
    // bytes moved and the whole size, and which way it went.
    bool transferring = false;
    std::string name;
    std::uint64_t done = 0, total = 0;
    bool toDisplay = true;
    // What the display now holds, when the command knows it better than a
    // general rule (a firmware upload's state); empty otherwise.
    std::string state;
    // The state says what to do next and the class's general advice would
    // contradict it ("do not send this file again" against "run it again").
    bool stateAdvises = false;
};

struct FailureWords {
    int code;          // exit code
    std::string text;  // one or more lines, each without the tool's name
};

// The words for a failure of the library. verbose adds the library's whole
// message on a line of its own.
FailureWords describeFailure(const KvCom::KvException& failure, const FailureScene& scene, bool verbose);

// The library's messages are laid out for message boxes; one line reads
// better on a terminal.
std::string oneLine(const char16_t* message);

// Splits the library's message into the operations it names (the tags) and
// the words for people after them.
void splitMessage(const std::string& message, std::string& tag, std::string& text);

}  // namespace KvTool

#endif
