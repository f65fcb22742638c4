#pragma once

// Counts the heap calls (allocations, reallocations and frees) a thread makes while it is asked
// to: the harness's own malloc family, which every library of the process, the loaded plug-in
// included, calls through, forwards each call to the C library's allocator. Only a Linux build
// without a sanitizer (which brings an allocator of its own) counts; isSupported() says so.
// Each thread counts its own calls: a Scope on the thread starts and stops its count.

#include <cstdint>

namespace host
{
class AllocationCounter
{
public:
    static bool isSupported() noexcept;

    /** Counts this thread's heap calls while it lives. */
    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };

    /** This thread's heap calls made inside scopes so far. */
    static int64_t callsOnThisThread() noexcept;
};
} // namespace host
