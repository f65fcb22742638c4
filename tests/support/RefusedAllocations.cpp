/*
 * Replaces the program's plain global operator new and delete, so that a test can make chosen
 * allocations fail while the rest go to malloc. A Scope stores its target and limit in the state
 * below, which the operators consult through refuses() on whichever thread allocates. The throwing
 * forms report a refusal as std::bad_alloc, the nothrow forms as nullptr. Ending the Scope disarms
 * this and clears the target, so the next Scope starts from none.
 */
#include "tests/support/RefusedAllocations.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    std::atomic<bool> armed { false };
    std::atomic<std::size_t> refusedFrom { 0 };
    std::atomic<const char*> refusedThreadName { nullptr };
    std::atomic<std::thread::id> refusedThread {};
    std::atomic<int> remaining { 0 }, refused { 0 };

    thread_local bool refusingHere = false;   // the calling thread's Scope
    // While set, this thread's allocations pass, so the name lookup cannot call itself through
    // operator new or use up the count.
    thread_local bool deciding = false;       // finding the thread's name may allocate itself

    bool isNamedThread (const char* name) noexcept
    {
        deciding = true;
        auto* thread = juce::Thread::getCurrentThread();
        const auto named = thread != nullptr && thread->getThreadName() == name;
        deciding = false;
        return named;
    }

    bool refuses (std::size_t bytes) noexcept
    {
        if (! armed.load (std::memory_order_relaxed) || deciding)
            return false;

        // Size alone decides here, with no limit on how often: from 1024 bytes, a request for 1023
        // passes and each one for 1024 is refused.
        if (refusingHere)
        {
            if (bytes < refusedFrom.load())
                return false;

            ++refused;
            return true;
        }

        auto* name = refusedThreadName.load();
        const auto thread = refusedThread.load();

        // A thread id, once set, decides alone; the name counts only without one, and with neither
        // nothing is refused.
        if (thread != std::thread::id() ? thread != std::this_thread::get_id() : name == nullptr || ! isNamedThread (name))
            return false;

        // A failed exchange reloads `left`, so the loop retries and the count never drops below
        // zero. With a count of 2, two requests are refused and the third passes, though still
        // armed.
        for (auto left = remaining.load(); left > 0;)
        {
            if (remaining.compare_exchange_weak (left, left - 1))
            {
                ++refused;
                return true;
            }
        }

        return false;
    }

    void* allocate (std::size_t bytes)
    {
        if (refuses (bytes))
            throw std::bad_alloc();

        // malloc may return null for zero bytes, which would look like exhausted memory, so one
        // byte is requested instead.
        if (auto* memory = std::malloc (bytes > 0 ? bytes : 1))
            return memory;

        throw std::bad_alloc();
    }

    void* allocateOrNull (std::size_t bytes) noexcept
    {
        try
        {
            return allocate (bytes);
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
    }
}

namespace RefusedAllocations
{
    Scope::Scope (std::size_t fromBytes) noexcept
    {
        refused = 0;
        refusedFrom = fromBytes;
        refusingHere = true;
        armed = true;
    }

    Scope::Scope (const char* threadName, int count) noexcept
    {
        refused = 0;
        remaining = count;
        refusedThreadName = threadName;
        armed = true;
    }

    Scope::Scope (std::thread::id thread, int count) noexcept
    {
        refused = 0;
        remaining = count;
        refusedThread = thread;
        armed = true;
    }

    Scope::~Scope()
    {
        armed = false;
        refusingHere = false;
        refusedThreadName = nullptr;
        refusedThread = std::thread::id();
        remaining = 0;
    }

    int Scope::getRefusedCount() const noexcept
    {
        return refused.load();
    }
}

// Every form of the plain operators, so that none of them pairs with another allocator's.
void* operator new (std::size_t bytes)                                    { return allocate (bytes); }
void* operator new[] (std::size_t bytes)                                  { return allocate (bytes); }
void* operator new (std::size_t bytes, const std::nothrow_t&) noexcept    { return allocateOrNull (bytes); }
void* operator new[] (std::size_t bytes, const std::nothrow_t&) noexcept  { return allocateOrNull (bytes); }
// Memory from every form above comes from malloc, so free matches it, whether or not a Scope is
// alive.
void operator delete (void* memory) noexcept                              { std::free (memory); }
void operator delete[] (void* memory) noexcept                            { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept                 { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept               { std::free (memory); }
void operator delete (void* memory, const std::nothrow_t&) noexcept       { std::free (memory); }
void operator delete[] (void* memory, const std::nothrow_t&) noexcept     { std::free (memory); }
