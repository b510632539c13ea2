// Progress of a transfer as the device reports it, and Ctrl+C turned into
// the device's own cancel so that the display ends the transfer cleanly.
#ifndef KV_TOOL_TRANSFERWATCH_H
#define KV_TOOL_TRANSFERWATCH_H

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "Progress.h"
#include "ToolCommand.h"
#include "device/MorvaneDevice.h"

namespace KvTool {

class TransferWatch final : public KvCom::FileTransferSink {
public:
    TransferWatch(KvCom::MorvaneDevice& d, std::string shownName);
    ~TransferWatch() override;
    bool wasCancelled() const;
    // Ends a bar drawn in place before other lines follow.
    void endLine();
    // The transfer ended well: the progress shows all of it, once. The size
    // counts when the device reported none.
    void complete(std::uint64_t size);

    void progress(KvCom::MorvaneDevice*, const char16_t*, int, int, std::uint64_t, std::uint64_t fileBytes, std::uint64_t,
                  std::uint64_t fileDone) override;
    void crossed(std::uint64_t fileDone) override;

private:
    KvCom::MorvaneDevice& device;
    std::string name;
    PlainProgress plain;
    bool terminal;
    bool drawn = false;
    bool reported = false;
    std::uint64_t lastTotal = 0;
    std::chrono::steady_clock::time_point start;
    std::atomic<bool> finished{false};
    std::atomic<bool> cancelled{false};
    std::thread watcher;
    void (*previous)(int) = SIG_DFL;
    EndsOnInterrupt endsOnInterrupt;
};

}  // namespace KvTool

#endif
