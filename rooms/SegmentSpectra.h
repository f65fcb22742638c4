#pragma once

#include "rooms/LargeBlock.h"

#include <cstddef>

/** A list of segment spectra of equal size, laid out one after another in one LargeBlock (a
    long room's spectra run to megabytes per channel, and one block maps them in at once).
    A segment is getSegmentSize() floats, 64-byte aligned.

    Threads: constructing, copying, assigning and release allocate or free: never on the audio
    thread. Reading and writing segments, clear and copyFrom: any thread.
*/
class SegmentSpectra
{
public:
    SegmentSpectra() noexcept = default;

    /** numSegments segments of segmentSize floats, all zero. */
    SegmentSpectra (size_t numSegments, size_t segmentSize);

    SegmentSpectra (const SegmentSpectra& other);
    SegmentSpectra& operator= (const SegmentSpectra& other);
    SegmentSpectra (SegmentSpectra&&) noexcept = default;
    SegmentSpectra& operator= (SegmentSpectra&&) noexcept = default;

    size_t size() const noexcept                          { return count; }
    bool empty() const noexcept                           { return count == 0; }
    size_t getSegmentSize() const noexcept                { return segmentSize; }
    size_t getNumBytes() const noexcept                   { return storage.getSize(); }

    float* operator[] (size_t index) noexcept             { return first() + index * stride; }
    const float* operator[] (size_t index) const noexcept { return first() + index * stride; }
    float* front() noexcept                               { return first(); }
    const float* front() const noexcept                   { return first(); }
    const float* back() const noexcept                    { return (*this)[count - 1]; }

    /** Zeroes every segment, or one. */
    void clear() noexcept;
    void clearSegment (size_t index) noexcept;

    /** Copies the segments of a list of the same geometry; nothing when the geometries differ. */
    void copyFrom (const SegmentSpectra& other) noexcept;

    /** Frees the memory; the list is then empty. */
    void release() noexcept;

private:
    float* first() const noexcept   { return static_cast<float*> (storage.get()); }

    LargeBlock storage;
    size_t count = 0, segmentSize = 0, stride = 0;
};
