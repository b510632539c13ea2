// thread_local variables of the Windows build: each thread starts from the
// variable's initial value, alignment is kept, exceptions (whose state the
// runtime keeps in one) work on many threads at once, a use keeps the
// thread's last error, and a thread that is told it is done with the module
// gives its variables back and starts afresh.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/WindowsRuntime.h"

namespace {

thread_local int counter = 41;
struct alignas(64) Wide {
    std::uint8_t bytes[100];
};
thread_local Wide wide;
thread_local std::uint32_t firstUse = 0xA5A5A5A5;

TEST(ThreadLocalStorage, EveryThreadStartsFromTheInitialValueAndKeepsItsOwn)
{
    constexpr int kThreads = 8;
    std::vector<int> seen(kThreads, 0);
    std::vector<int> after(kThreads, 0);
    std::vector<bool> aligned(kThreads, false);
    std::vector<bool> zeroed(kThreads, false);
    std::atomic<int> arrived{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            seen[t] = counter;
            counter += t;
            aligned[t] = reinterpret_cast<std::uintptr_t>(&wide) % 64 == 0;
            bool allZero = true;
            for (std::uint8_t b : wide.bytes)
                allZero = allZero && b == 0;
            zeroed[t] = allZero;
            wide.bytes[0] = static_cast<std::uint8_t>(t + 1);
            // Everyone has written before anyone reads back.
            ++arrived;
            while (arrived < kThreads)
                std::this_thread::yield();
            after[t] = counter + (wide.bytes[0] == t + 1 ? 0 : 1000);
        });
    }
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], 41) << t;
        EXPECT_EQ(after[t], 41 + t) << "thread " << t << " saw another thread's variables";
        EXPECT_TRUE(aligned[t]) << t;
        EXPECT_TRUE(zeroed[t]) << t;
    }
}

TEST(ThreadLocalStorage, ExceptionsOnManyThreadsAtOnceKeepTheirOwnState)
{
    constexpr int kThreads = 8;
    std::vector<int> caught(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                try {
                    try {
                        throw std::runtime_error(std::to_string(t));
                    } catch (const std::runtime_error&) {
                        if (std::uncaught_exceptions() != 0)
                            continue;
                        throw;
                    }
                } catch (const std::runtime_error& e) {
                    if (e.what() == std::to_string(t))
                        ++caught[t];
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(caught[t], 500) << t;
}

TEST(ThreadLocalStorage, AFirstUseKeepsTheThreadsLastError)
{
    DWORD error = 0;
    std::uint32_t value = 0;
    std::thread([&] {
        SetLastError(ERROR_FILE_NOT_FOUND);
        value = firstUse;
        error = GetLastError();
    }).join();
    EXPECT_EQ(value, 0xA5A5A5A5u);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The compiler may keep a variable's address for the rest of a function: a
// use after the thread is done with the module is always in another function.
__attribute__((noinline)) int counterNow()
{
    return counter;
}

__attribute__((noinline)) void setCounter(int value)
{
    counter = value;
}

TEST(ThreadLocalStorage, AThreadDoneWithTheModuleStartsAfresh)
{
    int before = 0, again = 0;
    std::thread([&] {
        setCounter(7);
        before = counterNow();
        KvCom::releaseThreadRuntime();
        again = counterNow();
    }).join();
    EXPECT_EQ(before, 7);
    EXPECT_EQ(again, 41) << "the thread's variables were not given back";
}

}  // namespace
