#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

/**
    A small trivially-copyable value that one thread writes now and then and any thread reads
    whole, never torn, without locks (a sequence lock over atomic words). A reader that meets a
    write in progress reads again; writes are rare, so it practically never waits.

    Threads: store from one thread at a time; load from any thread.
*/
template <typename Value>
class PublishedSnapshot
{
    static_assert (std::is_trivially_copyable_v<Value>);

public:
    PublishedSnapshot() noexcept { store (Value {}); }
    explicit PublishedSnapshot (const Value& initial) noexcept { store (initial); }

    void store (const Value& value) noexcept
    {
        Words words {};
        std::memcpy (words.data(), &value, sizeof (Value));

        const auto start = sequence.load (std::memory_order_relaxed);
        sequence.store (start + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);

        for (size_t i = 0; i < wordCount; ++i)
            data[i].store (words[i], std::memory_order_relaxed);

        sequence.store (start + 2, std::memory_order_release);
    }

    Value load() const noexcept
    {
        Words words {};

        for (;;)
        {
            const auto before = sequence.load (std::memory_order_acquire);

            for (size_t i = 0; i < wordCount; ++i)
                words[i] = data[i].load (std::memory_order_relaxed);

            std::atomic_thread_fence (std::memory_order_acquire);

            if ((before & 1) == 0 && sequence.load (std::memory_order_relaxed) == before)
                break;
        }

        Value value;
        std::memcpy (static_cast<void*> (&value), words.data(), sizeof (Value));   // trivially copyable, asserted above
        return value;
    }

private:
    static constexpr size_t wordCount = (sizeof (Value) + sizeof (std::uint32_t) - 1) / sizeof (std::uint32_t);
    using Words = std::array<std::uint32_t, wordCount>;

    std::atomic<std::uint32_t> sequence { 0 };
    std::array<std::atomic<std::uint32_t>, wordCount> data {};
};
