#pragma once

#include <cstddef>
#include <thread>

/**
    For tests: the heap refuses allocations made through operator new (std::bad_alloc), as on a
    machine out of memory, on one thread: the calling one, another by its id, or a juce::Thread of a given name.
    Memory taken with malloc (juce::HeapBlock's) is never refused.

    The test program replaces the global operator new and delete for this (RefusedAllocations.cpp
    is part of the unit tests alone); without a Scope alive they only forward to malloc and free.

    Threads: make and end a Scope on the thread that runs the test; one Scope at a time.
*/
namespace RefusedAllocations
{
    class Scope
    {
    public:
        /** Refuses every allocation of at least `fromBytes` on the calling thread. */
        explicit Scope (std::size_t fromBytes = 0) noexcept;

        /** Refuses the next `count` allocations on the juce::Thread named `threadName` (a string
            that outlives the Scope). */
        Scope (const char* threadName, int count) noexcept;

        /** Refuses the next `count` allocations on the thread `thread`. */
        Scope (std::thread::id thread, int count) noexcept;

        ~Scope();

        /** Allocations refused so far. */
        int getRefusedCount() const noexcept;

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };
}
