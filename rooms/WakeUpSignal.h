#pragma once

#include <atomic>
#include <cstdint>

/**
    Wakes one sleeping thread from any other thread, the audio thread included.

    A post made while the sleeper is between checking its work and going to sleep is kept, not
    lost; posts made while it is busy ask for one more pass. Posting never blocks, locks or
    allocates: on Linux it is an atomic exchange and, only while the sleeper sleeps, a futex wake;
    on Windows it sets an auto-reset event in the kernel. Timed waits run on a monotonic clock,
    so a change of the wall clock neither stretches nor cuts them. The system calls live in
    WakeUpSignal.cpp.

    Threads: post from any thread; wait and waitFor from the one sleeping thread; construct and
    destroy while nobody waits.
*/
class WakeUpSignal
{
public:
    WakeUpSignal() noexcept;
    ~WakeUpSignal();

    void post() noexcept;

    /** Returns once posted, or after `milliseconds`; every post made so far is consumed. */
    void waitFor (int milliseconds) noexcept;

    /** Returns once posted; every post made so far is consumed. */
    void wait() noexcept;

private:
   #if defined (_WIN32)
    void* event = nullptr;   // the kernel event's handle
   #else
    std::atomic<std::uint32_t> state { 0 };   // the futex word: idle, posted or sleeping
   #endif

    WakeUpSignal (const WakeUpSignal&) = delete;
    WakeUpSignal& operator= (const WakeUpSignal&) = delete;
};
