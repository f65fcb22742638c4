#pragma once

#include <array>
#include <atomic>
#include <cstddef>

/**
    Hands the newest value of a small struct from one writer thread to one reader thread
    without locks and without torn reads (a triple buffer): the writer fills a slot nobody
    reads and publishes it with one exchange; the reader takes the newest published slot.

    Threads: publish from one thread at a time; takeLatest from one (other) thread at a time.
*/
template <typename Value>
class LatestValue
{
public:
    void publish (const Value& value) noexcept
    {
        slots[(std::size_t) writeIndex] = value;
        writeIndex = exchangeMiddle (writeIndex | freshFlag) & indexMask;
    }

    /** True and `out` set when a value newer than the last one taken was published. */
    bool takeLatest (Value& out) noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & freshFlag) == 0)
            return false;

        readIndex = exchangeMiddle (readIndex) & indexMask;
        out = slots[(std::size_t) readIndex];
        return true;
    }

private:
    static constexpr int freshFlag = 4, indexMask = 3;

    int exchangeMiddle (int value) noexcept   { return middle.exchange (value, std::memory_order_acq_rel); }

    std::array<Value, 3> slots {};
    std::atomic<int> middle { 1 };
    int writeIndex = 0, readIndex = 2;
};
