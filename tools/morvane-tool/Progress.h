// Progress of a transfer as the tool shows it: a bar redrawn in place on a
// terminal, a plain line per tenth when the output goes to a file or a pipe.
#ifndef KV_TOOL_PROGRESS_H
#define KV_TOOL_PROGRESS_H

#include <cstdint>
#include <string>

namespace KvTool {

// One line of at most columns characters (no line end): name, bar, percent,
// bytes done and total, rate and time left. The rate and the time left are
// left out while too little time has passed to tell them.
std::string progressBar(const std::string& name, std::uint64_t done, std::uint64_t total, std::uint64_t elapsedMs,
                        int columns);

// "1.5 MiB", "512 B": sizes for people.
std::string humanBytes(std::uint64_t bytes);

class PlainProgress {
public:
    explicit PlainProgress(std::string fileName) : name(std::move(fileName)) {}
    // The line (ending in a line feed) for the furthest tenth reached since
    // the last call; empty when none was.
    std::string update(std::uint64_t done, std::uint64_t total);

private:
    std::string name;
    int lastTenth = 0;
};

}  // namespace KvTool

#endif
