/*
 * Keeps equally sized spectra in one block, each padded to a stride so that the next begins on an
 * aligned address. Copying goes through copyFrom, which needs equal geometry, so the copy
 * constructor and the assignment make the geometries match first.
 */
#include "rooms/SegmentSpectra.h"

#include <algorithm>
#include <cstring>

namespace
{
    /** Floats from one segment's start to the next's: segments start on aligned addresses. */
    constexpr size_t strideFor (size_t segmentSize) noexcept
    {
        constexpr auto floatsPerAlignment = LargeBlock::alignment / sizeof (float);
        // Rounds up to whole alignment units: with 16 floats per unit, 100 floats take 112.
        return (segmentSize + floatsPerAlignment - 1) / floatsPerAlignment * floatsPerAlignment;
    }
}

SegmentSpectra::SegmentSpectra (size_t numSegments, size_t floatsPerSegment)
    : storage (numSegments * strideFor (floatsPerSegment) * sizeof (float)),
      count (numSegments), segmentSize (floatsPerSegment), stride (strideFor (floatsPerSegment))
{
}

SegmentSpectra::SegmentSpectra (const SegmentSpectra& other)
    : SegmentSpectra (other.count, other.segmentSize)
{
    copyFrom (other);
}

SegmentSpectra& SegmentSpectra::operator= (const SegmentSpectra& other)
{
    if (this != &other)
    {
        // With equal geometry the existing block is reused; otherwise a new one is moved in.
        if (count != other.count || segmentSize != other.segmentSize)
            *this = SegmentSpectra (other.count, other.segmentSize);

        copyFrom (other);
    }

    return *this;
}

void SegmentSpectra::clear() noexcept
{
    if (count > 0)
        std::memset (first(), 0, count * stride * sizeof (float));
}

void SegmentSpectra::clearSegment (size_t index) noexcept
{
    // The padding behind the segment is not written.
    std::fill_n ((*this)[index], segmentSize, 0.0f);
}

void SegmentSpectra::copyFrom (const SegmentSpectra& other) noexcept
{
    if (count == other.count && segmentSize == other.segmentSize && count > 0)
        std::memcpy (first(), other.first(), count * stride * sizeof (float));
}

void SegmentSpectra::release() noexcept
{
    storage.reset();
    count = segmentSize = stride = 0;
}
