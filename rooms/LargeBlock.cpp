/*
 * Gets zeroed memory either from a page mapping of its own or from the heap, and gives it back the
 * same way. The constructor tries a mapping for large sizes and falls back to the heap;
 * mappedBytes then records which one served, and reset, which the destructor and move assignment
 * also use, chooses the release from it. The buffer functions apply the same page hints to memory
 * that a juce::AudioBuffer owns.
 */
#include "rooms/LargeBlock.h"

#include "rooms/PageMapping.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace
{
    size_t roundUp (size_t value, size_t step) noexcept   { return (value + step - 1) / step * step; }

    enum Refusal { none, mappingOnly, mappingAndHeap };
    // One state for the whole process, so a refusal set on one thread is met by allocations on the
    // others.
    std::atomic<int> refusal { none };

    void* mapRefusable (size_t length) noexcept
    {
        return refusal.load() == none ? PageMapping::map (length, LargeBlock::hugePageSize) : nullptr;
    }

    void* allocateOnHeap (size_t numBytes)
    {
        auto* memory = refusal.load() == mappingAndHeap
                         ? nullptr
                         : ::operator new (roundUp (numBytes, LargeBlock::alignment), std::align_val_t (LargeBlock::alignment), std::nothrow);

        if (memory == nullptr)
            throw std::bad_alloc();

        // operator new leaves the memory unwritten, while a fresh mapping is already zero. The
        // rounded-up tail past numBytes is not cleared.
        std::memset (memory, 0, numBytes);
        return memory;
    }
}

LargeBlock::ScopedRefusal::ScopedRefusal (bool heapToo) noexcept   { refusal = heapToo ? mappingAndHeap : mappingOnly; }
LargeBlock::ScopedRefusal::~ScopedRefusal()                         { refusal = none; }

LargeBlock::LargeBlock (size_t numBytes)
{
    if (numBytes == 0)
        return;

    if (numBytes >= mappedFrom)
    {
        // A last 2 MB piece that is at least half used gets a huge page too; a smaller rest stays
        // in small pages, so that no block wastes more than 1 MB.
        const auto rest = numBytes % hugePageSize;
        // 3 MB leaves a rest of 1 MB and is mapped as 4 MB; 2.5 MB leaves 0.5 MB and, with 4 KB
        // pages, stays 2.5 MB.
        const auto length = rest >= hugePageSize / 2 ? roundUp (numBytes, hugePageSize) : roundUp (numBytes, PageMapping::pageSize());

        if (auto* mapped = mapRefusable (length))
        {
            data = mapped;
            size = numBytes;
            mappedBytes = length;
            // populate takes the page faults, so the advice has to be in place before it.
            PageMapping::adviseHugePages (data, length);
            PageMapping::populate (static_cast<char*> (data), static_cast<char*> (data) + length);
            return;
        }

        // A system short of memory may still have it on the heap.
    }

    // mappedBytes stays 0, which tells reset to use operator delete.
    data = allocateOnHeap (numBytes);
    size = numBytes;
}

LargeBlock::~LargeBlock()
{
    reset();
}

LargeBlock::LargeBlock (LargeBlock&& other) noexcept
    : data (std::exchange (other.data, nullptr)),
      size (std::exchange (other.size, 0)),
      mappedBytes (std::exchange (other.mappedBytes, 0))
{
}

LargeBlock& LargeBlock::operator= (LargeBlock&& other) noexcept
{
    // Without this test a self-move would free the memory it is about to keep.
    if (this != &other)
    {
        reset();
        data = std::exchange (other.data, nullptr);
        size = std::exchange (other.size, 0);
        mappedBytes = std::exchange (other.mappedBytes, 0);
    }

    return *this;
}

void LargeBlock::reset() noexcept
{
    if (data != nullptr)
    {
        if (mappedBytes > 0)
            PageMapping::unmap (data, mappedBytes);
        else
            ::operator delete (data, std::align_val_t (alignment));
    }

    data = nullptr;
    size = mappedBytes = 0;
}

void LargeBlock::mapInAhead (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto bytes = (size_t) buffer.getNumChannels() * (size_t) buffer.getNumSamples() * sizeof (float);

    // Also leaves here for a buffer without channels, before channel 0 is asked for.
    if (bytes < mappedFrom)
        return;

    // An AudioBuffer keeps its channels one after another in one allocation.
    auto* first = reinterpret_cast<char*> (buffer.getWritePointer (0));
    const auto start = (size_t) reinterpret_cast<std::uintptr_t> (first);
    const auto end = start + bytes;

    // Rounded inwards: samples from 3 MB to 9 MB cover the whole pieces from 4 MB to 8 MB. A range
    // without a whole piece can put hugeEnd below hugeBegin, hence the test before the unsigned
    // subtraction.
    const auto hugeBegin = roundUp (start, hugePageSize), hugeEnd = end / hugePageSize * hugePageSize;

    if (hugeEnd > hugeBegin)
        PageMapping::adviseHugePages (reinterpret_cast<void*> (hugeBegin), hugeEnd - hugeBegin);

    // Whole pages only: the first and last may hold the allocator's own data.
    const auto page = PageMapping::pageSize();
    const auto pagesBegin = roundUp (start, page), pagesEnd = end / page * page;
    PageMapping::populate (reinterpret_cast<char*> (pagesBegin), reinterpret_cast<char*> (juce::jmax (pagesBegin, pagesEnd)));
}

juce::AudioBuffer<float> LargeBlock::makeBuffer (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    mapInAhead (buffer);
    return buffer;
}
