#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>

/** Zeroed memory for the large arrays a room keeps (segment spectra, impulse responses and the
    buffers they are made in), mapped in whole when it is made.

    The first write to fresh memory faults once per 4 KB page, microseconds each on a virtual
    machine: a long room's first build in a process spent most of its time there. A block of a
    megabyte or more is therefore mapped on its own, 2 MB-aligned, asks the kernel for
    transparent huge pages (one fault per 2 MB where the kernel grants them; it does for memory
    that asks, when /sys/kernel/mm/transparent_hugepage/enabled reads [madvise] or [always]) and
    is populated in one call. Smaller blocks come from the heap, and so does a large block when
    the system refuses the mapping (huge pages and the mapping itself are the system's; see
    PageMapping).

    Threads: make, move and free blocks on any thread but the audio thread; the memory itself
    may be used anywhere.
*/
class LargeBlock
{
public:
    static constexpr size_t alignment = 64;                // bytes, for the vector kernels
    static constexpr size_t hugePageSize = (size_t) 2 << 20;
    static constexpr size_t mappedFrom = (size_t) 1 << 20;  // smaller blocks come from the heap

    LargeBlock() noexcept = default;

    /** numBytes of zeroes, aligned to `alignment`. Throws std::bad_alloc when neither the system
        nor the heap has the memory. */
    explicit LargeBlock (size_t numBytes);

    ~LargeBlock();
    LargeBlock (LargeBlock&& other) noexcept;
    LargeBlock& operator= (LargeBlock&& other) noexcept;

    void* get() const noexcept                  { return data; }
    size_t getSize() const noexcept             { return size; }
    bool isMappedOnItsOwn() const noexcept      { return mappedBytes > 0; }

    /** Frees the memory; the block is then empty. */
    void reset() noexcept;

    /** For a buffer just allocated and not written yet (juce::AudioBuffer allocates without
        writing its samples): asks for huge pages on the whole 2 MB pieces its samples cover and
        maps in all its sample pages in one call. Small buffers are left alone.
    */
    static void mapInAhead (juce::AudioBuffer<float>& buffer) noexcept;

    /** A buffer of the given size, prepared as mapInAhead does; its samples are undefined. */
    static juce::AudioBuffer<float> makeBuffer (int numChannels, int numSamples);

    /** For tests: while one lives, the system refuses every new mapping, and with heapToo the
        heap refuses every new block as well, as on a machine out of memory. Any thread. */
    class ScopedRefusal
    {
    public:
        explicit ScopedRefusal (bool heapToo) noexcept;
        ~ScopedRefusal();

        ScopedRefusal (const ScopedRefusal&) = delete;
        ScopedRefusal& operator= (const ScopedRefusal&) = delete;
    };

private:
    void* data = nullptr;
    size_t size = 0;
    size_t mappedBytes = 0;   // the length of the mapping; 0 when the block is on the heap

    LargeBlock (const LargeBlock&) = delete;
    LargeBlock& operator= (const LargeBlock&) = delete;
};
