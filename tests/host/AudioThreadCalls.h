#pragma once

// Counts what a thread calls that a host's audio thread must not: heap calls (allocations,
// reallocations and frees), waits (sleeps; waits on events, semaphores, condition variables or
// addresses) and locks taken; and what it should make rarely, wake-ups of other threads through
// the system (events set, semaphores posted, condition variables signalled, futex or address
// wakes), each a system call or a call into one. Each thread counts its own calls
// while a Scope on it lives. What is counted depends on the system (counts() says):
//
// - Linux: the harness's own malloc family, sleeps, condition and semaphore waits, futex waits
//   made through syscall() (std::atomic's wait, our own wake-up) and mutex and read-write lock
//   entries, which every library of the process, the loaded plug-in included, calls through
//   (not in a sanitizer build, whose own interceptors come first). Not seen: what the C library
//   does inside itself, and a lock taken without a call (a spin lock on an atomic).
// - Windows: all three, through the import tables of the harness and of every module loaded with
//   it that is not Windows' own (the plug-in, linked statically with its runtime), whose entries
//   for the C runtime's and Windows' heap functions, Windows' waits, critical sections and slim
//   locks are pointed at counting stand-ins (watchLoadedModules). Not seen: calls that Windows'
//   own DLLs make inside themselves (a critical section or slim lock that is held waits there),
//   and a free std::mutex, which winpthreads takes with an atomic exchange alone (a held one
//   waits on an event: a wait).

#include <juce_core/juce_core.h>

#include <cstdint>

namespace host
{
class AudioThreadCalls
{
public:
    enum Kind { heap, wait, lock, wake, kinds };

    static bool counts (Kind) noexcept;

    /** Windows: counts the calls of every module loaded by now (call it once the plug-in is
        loaded); message thread, before any Scope. Elsewhere it does nothing. */
    static void watchLoadedModules();

    /** Counts this thread's calls while it lives. */
    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };

    /** Posts a system wake-up nobody waits for, as one the counts see (to show they do). */
    static void postUnheardWakeUp() noexcept;

    /** This thread's calls of a kind made inside scopes so far. */
    static int64_t onThisThread (Kind) noexcept;

    static juce::String nameOf (Kind);
};
} // namespace host
