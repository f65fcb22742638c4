#include "rooms/WakeUpSignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#if defined (__linux__)
 #include <dlfcn.h>
 #include <time.h>
#elif defined (_WIN32)
 #include <windows.h>
#endif

namespace
{
    using Clock = std::chrono::steady_clock;

    long long millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
    }
}

TEST (WakeUpSignal, APostIsKeptUntilTheWaitAndPostsMadeMeanwhileCountOnce)
{
    WakeUpSignal signal;

    signal.post();
    signal.post();
    signal.post();
    auto start = Clock::now();
    signal.waitFor (2000);
    EXPECT_LT (millisecondsSince (start), 1000) << "a post made before the wait ends it at once";

    // The three posts were one: the next wait sleeps its whole time.
    start = Clock::now();
    signal.waitFor (100);
    EXPECT_GE (millisecondsSince (start), 90);

    std::thread poster ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (50)); signal.post(); });
    start = Clock::now();
    signal.wait();
    EXPECT_GE (millisecondsSince (start), 40);
    poster.join();
}

TEST (WakeUpSignal, ATimedWaitEndsOnAPostFromAnotherThread)
{
    WakeUpSignal signal;
    std::atomic<bool> stop { false };
    std::thread poster ([&] { while (! stop) { signal.post(); std::this_thread::sleep_for (std::chrono::milliseconds (1)); } });

    for (int i = 0; i < 200; ++i)
    {
        const auto start = Clock::now();
        signal.waitFor (5000);
        ASSERT_LT (millisecondsSince (start), 2000) << "a post was lost at round " << i;
    }

    stop = true;
    poster.join();
}

#if defined (__linux__)
// The wall clock, as this process reads it, set an hour back while `skewed` holds: what a clock
// step does to a wait measured against it.
namespace
{
    std::atomic<bool> skewed { false };
}

extern "C" int clock_gettime (clockid_t clock, struct timespec* time) noexcept
{
    using Function = int (*) (clockid_t, struct timespec*);
    static const auto system = reinterpret_cast<Function> (dlsym (RTLD_NEXT, "clock_gettime"));

    const auto result = system (clock, time);

    if (result == 0 && clock == CLOCK_REALTIME && skewed.load())
        time->tv_sec -= 3600;

    return result;
}

TEST (WakeUpSignal, ATimedWaitLastsItsTimeWhateverTheWallClockSays)
{
    WakeUpSignal signal;
    skewed = true;
    const auto start = Clock::now();
    signal.waitFor (300);
    const auto waited = millisecondsSince (start);
    skewed = false;

    EXPECT_GE (waited, 250);
    EXPECT_LT (waited, 5000);
}
#endif

#if defined (_WIN32)
// The audio thread posts while the mixing thread may be preempted anywhere in its wait: the post
// must not wait for it. The sleeper spins through its wait and is suspended at many points while
// a poster thread posts; the poster never waits for the suspended sleeper.
TEST (WakeUpSignal, APostNeverWaitsForASuspendedSleeper)
{
    WakeUpSignal signal;
    std::atomic<bool> stop { false };
    std::atomic<HANDLE> sleeperHandle { nullptr };
    std::thread sleeper ([&]
    {
        sleeperHandle = OpenThread (THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, GetCurrentThreadId());

        while (! stop)
            signal.waitFor (0);
    });

    // Started before the rounds: a round itself creates no thread and allocates nothing, so it
    // cannot wait behind a lock the suspended sleeper holds.
    const auto go = CreateEventW (nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> posts { 0 };
    std::thread poster ([&]
    {
        for (;;)
        {
            WaitForSingleObject (go, INFINITE);

            if (stop)
                return;

            signal.post();
            ++posts;
        }
    });

    while (sleeperHandle.load() == nullptr)
        Sleep (1);

    const auto sleeperThread = sleeperHandle.load();
    ASSERT_NE (sleeperThread, nullptr);
    int blockedPosts = 0;

    for (int round = 0; round < 300; ++round)
    {
        Sleep ((DWORD) (round % 3));   // lands the suspension at another point of the wait
        SuspendThread (sleeperThread);
        CONTEXT context {};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext (sleeperThread, &context);   // returns once the thread is suspended

        const auto before = posts.load();
        SetEvent (go);

        for (int waited = 0; posts.load() == before && waited < 200; ++waited)
            Sleep (1);

        if (posts.load() == before)
            ++blockedPosts;

        ResumeThread (sleeperThread);

        while (posts.load() == before)
            Sleep (1);
    }

    stop = true;
    SetEvent (go);
    poster.join();
    sleeper.join();
    CloseHandle (sleeperThread);
    CloseHandle (go);

    EXPECT_EQ (blockedPosts, 0) << "posts that waited for the suspended sleeper, of 300";
}
#endif
