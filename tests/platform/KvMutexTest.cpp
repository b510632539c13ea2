/*
 * Exercises the recursive mutex and the manual-reset event with real threads. What must not happen
 * is given a short pause to show itself, while waits that could hang are mostly run through a
 * future with a long bound. Threads capture local variables by reference, so each test joins them
 * before those variables go away.
 */
#include "platform/KvMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace KvCom;

namespace {

// How long another thread gets to do what it must not do. A short pause can
// only let a fault slip through, never fail a sound build.
void giveOtherThreadsAChance() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// Generous bound for what must happen; reached only when the code is broken.
constexpr auto kMustFinish = std::chrono::seconds(20);

TEST(KvWinMutex, TheHolderMayLockAgainAndOthersWaitForTheLastUnlock)
{
    KvWinMutex mutex;
    mutex.lock();
    // A second lock by the same thread has to return at once; the mutex then needs two unlocks.
    mutex.lock();
    // Atomic because this thread reads it while the other may be writing.
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        KvLock hold(mutex);
        acquired = true;
    });
    mutex.unlock();
    giveOtherThreadsAChance();
    EXPECT_FALSE(acquired) << "one unlock of two leaves the mutex held";
    mutex.unlock();
    other.join();
    EXPECT_TRUE(acquired);
}

TEST(KvWinMutex, NestedLocksKeepCountersConsistent)
{
    KvWinMutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                KvLock outer(mutex);
                KvLock inner(mutex);
                // Reading and writing are separate steps on a plain long, so a lock that fails
                // loses counts: two threads that both see 7 both store 8.
                long seen = counter;
                counter = seen + 1;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 4 * 5000);
}

TEST(KvWinEvent, StartsClearAndReleasesEveryWaiterWhenSet)
{
    KvWinEvent event;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            EXPECT_EQ(event.wait(), 0);
            ++released;
        });
    }
    giveOtherThreadsAChance();
    EXPECT_EQ(released, 0) << "a new event is not signalled";
    EXPECT_NE(event.set(), 0);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released, 3);
}

TEST(KvWinEvent, StaysSignalledUntilReset)
{
    KvWinEvent event;
    EXPECT_NE(event.set(), 0);
    // Runs in another thread because the second wait would hang if the first one cleared the
    // event.
    auto twice = std::async(std::launch::async, [&] { return event.wait() + event.wait(); });
    bool finished = twice.wait_for(kMustFinish) == std::future_status::ready;
    if (!finished)
        event.set();
    ASSERT_TRUE(finished) << "a manual-reset event is not cleared by a wait";
    EXPECT_EQ(twice.get(), 0);

    EXPECT_NE(event.reset(), 0);
    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        event.wait();
        passed = true;
    });
    giveOtherThreadsAChance();
    EXPECT_FALSE(passed) << "reset clears the event";
    // Needed before the join, which would otherwise never return.
    event.set();
    waiter.join();
    EXPECT_TRUE(passed);
}

TEST(KvWinEvent, TimedWaitEndsAtTheSetOrWhenTheTimeRunsOut)
{
    KvWinEvent event;
    EXPECT_FALSE(event.waitFor(0));
    EXPECT_FALSE(event.waitFor(20)) << "nobody set it";

    // Sixty seconds exceed the bound of twenty, so an answer in time comes from the set and not
    // from the timeout.
    auto waiting = std::async(std::launch::async, [&] { return event.waitFor(60000); });
    giveOtherThreadsAChance();
    EXPECT_NE(event.set(), 0);
    ASSERT_EQ(waiting.wait_for(kMustFinish), std::future_status::ready) << "a set wakes a timed waiter";
    EXPECT_TRUE(waiting.get());
    EXPECT_TRUE(event.waitFor(0)) << "and leaves the event signalled";
    EXPECT_EQ(event.wait(), 0);
}

}  // namespace
