// Cancelling from another thread through the device while a transfer runs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "FileTransferFixture.h"
#include "device/MorvaneDevice.h"
#include "platform/KvException.h"
#include "../maintenance/Outcome.h"

using namespace KvCom;
using KvSim::Bytes;
using KvTest::LocalFolder;
using KvTest::outcomeOf;
using KvTest::SimulatedDisplay;

namespace {

// Holds the transfer at its first data report until the other thread has cancelled.
class HandOver {
public:
    // Runs on the transfer thread, inside the progress callback. Blocking here holds the transfer
    // still, so the cancel falls at a known point and not at a random one.
    void transferReached()
    {
        std::unique_lock<std::mutex> g(lock);
        reached = true;
        changed.notify_all();
        // The flag stays set, so if cancelDone() came first this wait returns at once.
        changed.wait(g, [this] { return cancelled; });
    }
    // False when the transfer ended before it reached its first data report:
    // the test then fails instead of waiting for it for ever.
    bool waitForTransfer()
    {
        std::unique_lock<std::mutex> g(lock);
        // Both events wake the same condition variable, and the predicate reads flags under the
        // lock, so a notification sent before this wait began is not lost.
        changed.wait(g, [this] { return reached || ended; });
        return reached;
    }
    void transferEnded()
    {
        std::lock_guard<std::mutex> g(lock);
        ended = true;
        changed.notify_all();
    }
    void cancelDone()
    {
        std::lock_guard<std::mutex> g(lock);
        cancelled = true;
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false;
    bool ended = false;
    bool cancelled = false;
};

struct Case {
    const char* what;
    std::uint8_t type;
    int version;
    // True copies from the display with sendFile, false copies to it with receiveFile: those
    // method names take the display's point of view.
    bool fetch;
    std::string tail;
};

TEST(FileTransferThreads, CancelTransferStopsAtTheNextBlock)
{
    const Case cases[] = {
        {"copy onto the newest family", 0x54, 257, false, "> 43\n< 06 43\n"},
        {"fetch from the newest family", 0x54, 257, true, "> 15 17\n"},
        {"copy onto the base generation", 0x74, 0, false, "> 43\n< 06 43\n"},
    };
    for (const Case& c : cases) {
        SimulatedDisplay d(c.type, c.version);
        MorvaneDevice device(3u);
        LocalFolder local;
        const Bytes content = KvTest::randomBytes(200000, 9);
        local.write("up.bin", content);
        if (c.fetch)
            d.files().putFile("/rt.bin", content);
        HandOver handOver;
        KvTest::RecordingSink sink;
        bool first = true;
        sink.onProgress = [&](const KvTest::ProgressCall& call) {
            // A report with nothing done yet does not count as a block, and the hand-over is made
            // once for the whole transfer.
            if (call.done > 0 && first) {
                first = false;
                handOver.transferReached();
            }
        };
        // Written by the transfer thread without a lock, so it may be read only after join().
        KvTest::Outcome outcome;
        std::thread transfer;
        // A failed assertion below leaves the case early: the transfer is
        // still let go, stopped and joined, so that the next test runs.
        struct JoinOnExit {
            MorvaneDevice& device;
            HandOver& handOver;
            std::thread& transfer;
            ~JoinOnExit()
            {
                // On the normal path the thread is already joined and nothing is left to do.
                // Destroying a thread that is still joinable would end the whole test program.
                if (!transfer.joinable())
                    return;
                device.cancelTransfer();
                handOver.cancelDone();
                transfer.join();
            }
        } joinOnExit{device, handOver, transfer};
        transfer = std::thread([&] {
            outcome = outcomeOf([&] {
                if (c.fetch)
                    device.sendFile(u"rt.bin", local.path("down.bin").c_str(), content.size(), &sink);
                else
                    device.receiveFile(local.path("up.bin").c_str(), u"rt.bin", 0, 1, &sink);
            });
            handOver.transferEnded();
        });
        const bool reached = handOver.waitForTransfer();
        // The cancel comes before the release: the transfer is still held in its callback, so the
        // request is in place when it goes on.
        device.cancelTransfer();
        handOver.cancelDone();
        transfer.join();
        // Checked only after the join, because the message needs the finished outcome.
        EXPECT_TRUE(reached) << c.what << ": the transfer ended before its first block: " << outcome.message;
        EXPECT_TRUE(outcome.is<TransmissionCanceledByUserException>()) << c.what << ": " << outcome.message;
        const std::string trace = d.trace();
        EXPECT_NE(trace.find(c.tail), std::string::npos) << c.what;
        // Matters for the fetch, where a cancelled transfer must leave no local file. The copies
        // never name down.bin.
        EXPECT_FALSE(local.exists("down.bin")) << c.what;
    }
}

}  // namespace
