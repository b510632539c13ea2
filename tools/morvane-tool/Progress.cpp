#include "Progress.h"

#include <cstdio>

namespace KvTool {

namespace {

// Short enough that a bar of ten places still fits 80 columns beside the
// figures; longer names are cut in the middle.
constexpr std::size_t kMaxNameWidth = 24;
constexpr int kMinBarWidth = 10;
constexpr std::uint64_t kMinElapsedForRateMs = 500;

// A cut name is exactly width bytes long: of 24, three go to the dots, 10 to the head and 11 to
// the tail. The width must be at least 3, since the subtraction is unsigned.
std::string fitName(const std::string& name, std::size_t width)
{
    if (name.size() <= width)
        return name;
    std::size_t head = (width - 3) / 2;
    std::size_t tail = width - 3 - head;
    return name.substr(0, head) + "..." + name.substr(name.size() - tail);
}

std::string duration(std::uint64_t seconds)
{
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    return text;
}

}  // namespace

std::string humanBytes(std::uint64_t bytes)
{
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Stops at TiB, the last unit of the table, however large the value; 1536 bytes divide once
    // and give "1.5 KiB".
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string progressBar(const std::string& name, std::uint64_t done, std::uint64_t total, std::uint64_t elapsedMs,
                        int columns)
{
    if (done > total)
        done = total;
    int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    char figures[96];
    std::snprintf(figures, sizeof figures, " %3d%% %s/%s", percent, humanBytes(done).c_str(), humanBytes(total).c_str());
    std::string tail = figures;
    if (elapsedMs >= kMinElapsedForRateMs && done > 0) {
        // The average since the start: 3000000 bytes in 1500 ms give 2000000 a second. It rounds
        // down to 0 for less than a byte a second, and then no time left is worked out.
        std::uint64_t rate = done * 1000 / elapsedMs;
        tail += " " + humanBytes(rate) + "/s";
        if (rate > 0)
            tail += " " + duration((total - done) / rate) + " left";
    }
    std::string label = fitName(name, kMaxNameWidth);
    // The 3 is for the space after the name and the two brackets; without the name it is 2.
    int room = columns - static_cast<int>(label.size() + tail.size()) - 3;
    if (room < kMinBarWidth) {
        // A narrow terminal keeps the figures and drops the name first.
        label.clear();
        room = columns - static_cast<int>(tail.size()) - 2;
    }
    std::string line = label.empty() ? std::string() : label + " ";
    if (room >= kMinBarWidth) {
        int filled = total == 0 ? room : static_cast<int>(static_cast<std::uint64_t>(room) * done / total);
        line += "[" + std::string(filled, '#') + std::string(room - filled, ' ') + "]";
    }
    line += tail;
    if (static_cast<int>(line.size()) > columns && columns > 0)
        line.resize(columns);
    return line;
}

std::string PlainProgress::update(std::uint64_t done, std::uint64_t total)
{
    int tenth = total == 0 ? 10 : static_cast<int>((done > total ? total : done) * 10 / total);
    std::string lines;
    // An empty file has no tenths to pass: it is done at once.
    if (total == 0 && lastTenth < 10)
        lastTenth = 9;
    // A report that passes several tenths at once (a small file, a large
    // block) gives one line, for the furthest.
    if (lastTenth < tenth) {
        lastTenth = tenth;
        lines = name + ": " + std::to_string(tenth * 10) + "% (" + std::to_string(done > total ? total : done) +
                " of " + std::to_string(total) + " bytes)\n";
    }
    return lines;
}

}  // namespace KvTool
