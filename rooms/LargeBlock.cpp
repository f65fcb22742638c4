#include "rooms/LargeBlock.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

#ifndef MADV_POPULATE_WRITE
 #define MADV_POPULATE_WRITE 23
#endif

namespace
{
    size_t roundUp (size_t value, size_t step) noexcept   { return (value + step - 1) / step * step; }

    size_t pageSize() noexcept
    {
        static const auto size = (size_t) sysconf (_SC_PAGESIZE);
        return size;
    }

    /** Maps the pages of [begin, end) in one call where the kernel can, else by touching them. */
    void populate (char* begin, char* end) noexcept
    {
        if (end <= begin || madvise (begin, (size_t) (end - begin), MADV_POPULATE_WRITE) == 0)
            return;

        // Kernels before 5.14: one write per page (the memory is fresh, so its zeroes stay).
        for (auto* page = begin; page < end; page += pageSize())
            *reinterpret_cast<volatile char*> (page) = *page;
    }

    /** A 2 MB-aligned private mapping of `length` bytes (a multiple of the page size). */
    void* mapAligned (size_t length) noexcept
    {
        const auto huge = LargeBlock::hugePageSize;
        auto* raw = static_cast<char*> (mmap (nullptr, length + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));

        if (raw == MAP_FAILED)
            return nullptr;

        auto* aligned = reinterpret_cast<char*> (roundUp ((size_t) reinterpret_cast<std::uintptr_t> (raw), huge));

        if (aligned > raw)
            munmap (raw, (size_t) (aligned - raw));

        if (auto* tail = aligned + length; tail < raw + length + huge)
            munmap (tail, (size_t) (raw + length + huge - tail));

        return aligned;
    }
}

LargeBlock::LargeBlock (size_t numBytes)
{
    if (numBytes == 0)
        return;

    if (numBytes < mappedFrom)
    {
        data = std::aligned_alloc (alignment, roundUp (numBytes, alignment));

        if (data == nullptr)
            throw std::bad_alloc();

        std::memset (data, 0, numBytes);
        size = numBytes;
        return;
    }

    // A last 2 MB piece that is at least half used gets a huge page too; a smaller rest stays
    // in 4 KB pages, so that no block wastes more than 1 MB.
    const auto rest = numBytes % hugePageSize;
    const auto length = rest >= hugePageSize / 2 ? roundUp (numBytes, hugePageSize) : roundUp (numBytes, pageSize());

    data = mapAligned (length);

    if (data == nullptr)
        throw std::bad_alloc();

    size = numBytes;
    mappedBytes = length;
    madvise (data, length, MADV_HUGEPAGE);
    populate (static_cast<char*> (data), static_cast<char*> (data) + length);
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
            munmap (data, mappedBytes);
        else
            std::free (data);
    }

    data = nullptr;
    size = mappedBytes = 0;
}

void LargeBlock::mapInAhead (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto bytes = (size_t) buffer.getNumChannels() * (size_t) buffer.getNumSamples() * sizeof (float);

    if (bytes < mappedFrom)
        return;

    // An AudioBuffer keeps its channels one after another in one allocation.
    auto* first = reinterpret_cast<char*> (buffer.getWritePointer (0));
    const auto start = (size_t) reinterpret_cast<std::uintptr_t> (first);
    const auto end = start + bytes;

    const auto hugeBegin = roundUp (start, hugePageSize), hugeEnd = end / hugePageSize * hugePageSize;

    if (hugeEnd > hugeBegin)
        madvise (reinterpret_cast<void*> (hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);

    // Whole pages only: the first and last may hold the allocator's own data.
    const auto pagesBegin = roundUp (start, pageSize()), pagesEnd = end / pageSize() * pageSize();
    populate (reinterpret_cast<char*> (pagesBegin), reinterpret_cast<char*> (juce::jmax (pagesBegin, pagesEnd)));
}

juce::AudioBuffer<float> LargeBlock::makeBuffer (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    mapInAhead (buffer);
    return buffer;
}
