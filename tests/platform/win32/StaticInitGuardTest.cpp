// Function-local statics of the Windows build: initialised exactly once even
// when many threads meet at the first use, retried after an initialiser
// throws, and free to use other statics while being initialised.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

std::atomic<int> slowConstructions{0};

struct Slow {
    Slow()
    {
        ++slowConstructions;
        // Long enough for every other thread to arrive while this one is busy.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        value = 4711;
    }
    int value = 0;
};

int slowValue()
{
    static Slow slow;
    return slow.value;
}

TEST(StaticInitGuard, ThreadsMeetingAtTheFirstUseWaitForTheOneInitialisation)
{
    constexpr int kThreads = 16;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<int> seen(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            seen[t] = slowValue();
        });
    }
    while (ready < kThreads)
        std::this_thread::yield();
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(slowConstructions, 1);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(seen[t], 4711) << "thread " << t << " saw the static before it was built";
}

int throwingAttempts = 0;

struct FailsFirst {
    FailsFirst()
    {
        if (++throwingAttempts == 1)
            throw std::runtime_error("first attempt");
    }
};

void useFailsFirst()
{
    static FailsFirst once;
}

TEST(StaticInitGuard, AnInitialiserThatThrowsIsRunAgainAtTheNextUse)
{
    EXPECT_THROW(useFailsFirst(), std::runtime_error);
    // A thread of its own: a guard left busy by the throw would hang it, not the suite.
    std::atomic<bool> finished{false};
    std::thread second([&] {
        useFailsFirst();
        useFailsFirst();
        finished = true;
    });
    for (int i = 0; i < 2000 && !finished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!finished) {
        second.detach();
        FAIL() << "the aborted initialisation left the guard taken";
    }
    second.join();
    EXPECT_EQ(throwingAttempts, 2);
}

// Read at run time, so that the statics below need a guard.
volatile int seven = 7;

int inner()
{
    static const int value = seven;
    return value;
}

int outer()
{
    static const int value = inner() * 6;
    return value;
}

TEST(StaticInitGuard, AnInitialiserMayUseOtherStatics)
{
    std::atomic<int> result{0};
    std::thread user([&] { result = outer(); });
    for (int i = 0; i < 2000 && result == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (result == 0) {
        user.detach();
        FAIL() << "nested first uses must not wait for each other";
    }
    user.join();
    EXPECT_EQ(result, 42);
}

}  // namespace
