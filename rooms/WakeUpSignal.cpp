#include "rooms/WakeUpSignal.h"

#if defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>

// An auto-reset event: set by every post, cleared by the wait it ends, so the posts made while
// the sleeper was busy count as one. SetEvent goes to the kernel without a lock of this process.
WakeUpSignal::WakeUpSignal() noexcept
    : event (CreateEventW (nullptr, FALSE, FALSE, nullptr))
{
}

WakeUpSignal::~WakeUpSignal()
{
    if (event != nullptr)
        CloseHandle (event);
}

void WakeUpSignal::post() noexcept
{
    if (event != nullptr)
        SetEvent (event);
}

// Windows measures a wait's timeout on its interrupt time, which a clock change does not move.
void WakeUpSignal::waitFor (int milliseconds) noexcept
{
    const auto timeout = (DWORD) (milliseconds > 0 ? milliseconds : 0);

    if (event != nullptr)
        WaitForSingleObject (event, timeout);
    else
        Sleep (timeout);   // no event (the system refused one): at least never spin
}

void WakeUpSignal::wait() noexcept
{
    if (event != nullptr)
        WaitForSingleObject (event, INFINITE);
    else
        Sleep (50);
}

#elif defined (__linux__)
 #include <linux/futex.h>
 #include <sys/syscall.h>
 #include <unistd.h>
 #include <ctime>

namespace
{
    // The futex word: the sleeper is asleep only in `sleeping`, the one state a post must wake.
    enum : std::uint32_t { idle, posted, sleeping };

    // A futex wait's relative timeout runs on CLOCK_MONOTONIC.
    void futexWait (std::atomic<std::uint32_t>& word, std::uint32_t expected, const timespec* timeout) noexcept
    {
        syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
    }

    void futexWakeOne (std::atomic<std::uint32_t>& word) noexcept
    {
        syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

    long long monotonicNanoseconds() noexcept
    {
        timespec now {};
        clock_gettime (CLOCK_MONOTONIC, &now);
        return (long long) now.tv_sec * 1000000000LL + now.tv_nsec;
    }

    timespec toTimespec (long long nanoseconds) noexcept
    {
        return { (time_t) (nanoseconds / 1000000000LL), (long) (nanoseconds % 1000000000LL) };
    }

    /** Sleeps until a post, a signal or the timeout (none: no timeout), unless a post is
        already there. */
    void sleepUnlessPosted (std::atomic<std::uint32_t>& state, const timespec* relativeTimeout) noexcept
    {
        auto expected = (std::uint32_t) idle;

        if (state.compare_exchange_strong (expected, sleeping, std::memory_order_acq_rel))
            futexWait (state, sleeping, relativeTimeout);
    }
}

WakeUpSignal::WakeUpSignal() noexcept = default;
WakeUpSignal::~WakeUpSignal() = default;

void WakeUpSignal::post() noexcept
{
    // The system is asked only when the sleeper sleeps.
    if (state.exchange (posted, std::memory_order_acq_rel) == sleeping)
        futexWakeOne (state);
}

void WakeUpSignal::waitFor (int milliseconds) noexcept
{
    const auto deadline = monotonicNanoseconds() + (long long) (milliseconds > 0 ? milliseconds : 0) * 1000000LL;

    for (;;)
    {
        if (state.exchange (idle, std::memory_order_acq_rel) == posted)
            return;

        const auto remaining = deadline - monotonicNanoseconds();

        if (remaining <= 0)
            return;

        const auto timeout = toTimespec (remaining);
        sleepUnlessPosted (state, &timeout);
    }
}

void WakeUpSignal::wait() noexcept
{
    while (state.exchange (idle, std::memory_order_acq_rel) != posted)
        sleepUnlessPosted (state, nullptr);
}

#else
 #error "WakeUpSignal has no implementation for this system"
#endif
