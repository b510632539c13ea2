/*
 * Shows a transfer's progress on stderr and passes Ctrl+C on to the device. The constructor sets
 * the signal handler and starts a thread that polls the interrupt flag; the device reports through
 * progress() and crossed(), and the destructor stops the thread and puts the old handler back. The
 * last file size reported is kept for crossed() and complete().
 */
#include "TransferWatch.h"

#include <csignal>
#include <iostream>

#include "ToolCommand.h"
#include "ToolTerminal.h"

namespace KvTool {

TransferWatch::TransferWatch(KvCom::MorvaneDevice& d, std::string shownName)
    : device(d), name(std::move(shownName)), plain(name), terminal(stderrIsTerminal()),
      start(std::chrono::steady_clock::now())
{
    WaitNotice::silence();
    noteTransfer(name, 0, 0);
    // Cleared before the handler goes in: a flag left from before would cancel this transfer at
    // once, and clearing later could lose a new Ctrl+C.
    interrupted.store(false);
    previous = std::signal(SIGINT, onInterrupt);
    watcher = std::thread([this] {
        while (!finished.load()) {
            // The exchange lets the cancel go out once, though the loop runs on.
            if (interrupted.load() && !cancelled.exchange(true))
                device.cancelTransfer();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

TransferWatch::~TransferWatch()
{
    finished.store(true);
    watcher.join();
    std::signal(SIGINT, previous);
    if (terminal && drawn)
        std::cerr << "\n";
}

bool TransferWatch::wasCancelled() const
{
    // The flag counts too, as the watcher may sleep some 20 ms before it sees it.
    return cancelled.load() || interrupted.load();
}

void TransferWatch::endLine()
{
    if (terminal && drawn)
        std::cerr << "\n";
    drawn = false;
}

void TransferWatch::complete(std::uint64_t size)
{
    std::uint64_t total = reported && lastTotal > 0 ? lastTotal : size;
    progress(nullptr, nullptr, 1, 0, total, total, total, total);
}

void TransferWatch::crossed(std::uint64_t fileDone)
{
    // Only what a failure report needs: the bar keeps the progress cadence.
    noteTransfer(name, fileDone, lastTotal);
}

void TransferWatch::progress(KvCom::MorvaneDevice*, const char16_t*, int, int, std::uint64_t, std::uint64_t fileBytes,
                             std::uint64_t, std::uint64_t fileDone)
{
    reported = true;
    lastTotal = fileBytes;
    noteTransfer(name, fileDone, fileBytes);
    if (terminal) {
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::cerr << "\r" << progressBar(name, fileDone, fileBytes, static_cast<std::uint64_t>(elapsed.count()),
                                         terminalColumns())
                  << "\x1b[K" << std::flush;
        drawn = true;
    } else {
        std::cerr << plain.update(fileDone, fileBytes) << std::flush;
    }
}

}  // namespace KvTool
