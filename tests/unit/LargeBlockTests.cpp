/*
 * Checks the memory holders behind room data: LargeBlock for raw zeroed memory, its makeBuffer for
 * audio buffers, and SegmentSpectra for lists of equal segments. The tests look at alignment, at
 * ownership after moves and copies, and at whether pages are already in memory so that first use
 * does not fault. That last check asks the kernel on Linux and passes without a test on other
 * platforms.
 */
#include "rooms/LargeBlock.h"
#include "rooms/PageMapping.h"
#include "rooms/SegmentSpectra.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#if defined (__linux__)
 #include <sys/mman.h>
#endif

namespace
{
   #if defined (__linux__)
    /** True when every page of [data, data + bytes) is in memory. */
    bool isResident (const void* data, size_t bytes)
    {
        // mincore wants a start on a page boundary, so the start is rounded down and the length
        // grows to match. With 4096-byte pages, 100 bytes at address 5000 give start 4096, length
        // 1004 and one page.
        const auto page = PageMapping::pageSize();
        const auto start = (std::uintptr_t) data / page * page;
        const auto length = (std::uintptr_t) data + bytes - start;
        std::vector<unsigned char> pages ((length + page - 1) / page);

        // If the kernel cannot answer, the range counts as not resident and the test fails rather
        // than passing unchecked.
        if (mincore (reinterpret_cast<void*> (start), length, pages.data()) != 0)
            return false;

        for (auto p : pages)
            if ((p & 1) == 0)
                return false;

        return true;
    }
   #else
    /** Only Linux tells which pages are in memory; elsewhere the memory is taken on trust. */
    bool isResident (const void*, size_t)   { return true; }
   #endif
}

TEST (LargeBlock, LargeBlocksAreHugePageAlignedZeroAndMappedInWhenMade)
{
    struct Case { size_t bytes; bool mappedOnItsOwn; };

    // The sizes lie on both sides of mappedFrom, one byte apart, and the last two are no whole
    // number of huge pages.
    for (auto c : { Case { 100, false }, Case { LargeBlock::mappedFrom - 1, false }, Case { LargeBlock::mappedFrom, true },
                    Case { 3 * LargeBlock::hugePageSize + 12345, true }, Case { 7 * LargeBlock::hugePageSize / 2, true } })
    {
        const LargeBlock block (c.bytes);
        const auto* bytes = static_cast<const unsigned char*> (block.get());
        ASSERT_NE (bytes, nullptr) << c.bytes;
        EXPECT_EQ (block.getSize(), c.bytes);
        EXPECT_EQ (block.isMappedOnItsOwn(), c.mappedOnItsOwn) << c.bytes;
        EXPECT_EQ ((std::uintptr_t) bytes % (c.mappedOnItsOwn ? LargeBlock::hugePageSize : LargeBlock::alignment), 0u) << c.bytes;
        EXPECT_TRUE (isResident (bytes, c.bytes)) << c.bytes << " bytes: nothing left to fault in";

        size_t nonZero = 0;

        for (size_t i = 0; i < c.bytes; ++i)
            nonZero += bytes[i] != 0 ? 1 : 0;

        EXPECT_EQ (nonZero, 0u) << c.bytes;
    }

    EXPECT_EQ (LargeBlock (0).get(), nullptr);
}

TEST (LargeBlock, MovingHandsTheMemoryOverAndResetFreesIt)
{
    LargeBlock a (LargeBlock::mappedFrom * 3);
    auto* memory = a.get();
    LargeBlock b (std::move (a));
    EXPECT_EQ (a.get(), nullptr);
    EXPECT_EQ (a.getSize(), 0u);
    EXPECT_EQ (b.get(), memory);

    // Gives the moved-from block memory of its own again, so the move assignment below has
    // something to replace.
    a = LargeBlock (100);
    a = std::move (b);
    EXPECT_EQ (a.get(), memory);

    a.reset();
    EXPECT_EQ (a.get(), nullptr);
    EXPECT_FALSE (a.isMappedOnItsOwn());
}

TEST (LargeBlock, ABufferMappedInAheadIsResidentAndKeepsItsShape)
{
    for (auto samples : { 1000, 2 * 1024 * 1024 })
    {
        auto buffer = LargeBlock::makeBuffer (2, samples);
        EXPECT_EQ (buffer.getNumChannels(), 2);
        EXPECT_EQ (buffer.getNumSamples(), samples);
        EXPECT_EQ (buffer.getReadPointer (1), buffer.getReadPointer (0) + samples);

        if (samples * 2 * sizeof (float) >= LargeBlock::mappedFrom)
        {
            const auto page = PageMapping::pageSize();
            // The buffer need not start on a page boundary. The start is rounded up by less than a
            // page and a whole page is taken off the length, so the checked range never runs past
            // the samples.
            const auto start = ((std::uintptr_t) buffer.getReadPointer (0) + page - 1) / page * page;
            EXPECT_TRUE (isResident (reinterpret_cast<void*> (start), (size_t) samples * 2 * sizeof (float) - page));
        }

        buffer.clear();
        EXPECT_EQ (buffer.getMagnitude (0, samples), 0.0f);
    }
}

TEST (SegmentSpectra, CopiesOwnTheirSegmentsAndMatchingListsCopyInPlace)
{
    SegmentSpectra list (3, 17);
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list.getSegmentSize(), 17u);
    EXPECT_EQ ((std::uintptr_t) list[1] % LargeBlock::alignment, 0u) << "segments stay aligned for the vector kernels";

    list[1][16] = 5.0f;
    const auto copy = list;
    list[1][16] = 7.0f;
    EXPECT_EQ (copy[1][16], 5.0f) << "a copy holds its own memory, unlike a copy of a buffer that refers to another's";

    // Already has memory of the right shape; the unchanged pointer shows that assignment writes
    // into it instead of allocating.
    SegmentSpectra same (3, 17);
    auto* memory = same.front();
    same = list;
    EXPECT_EQ (same.front(), memory) << "a list of the same geometry is copied into";
    EXPECT_EQ (same[1][16], 7.0f);

    SegmentSpectra other (2, 5);
    other.copyFrom (list);
    EXPECT_EQ (other[0][0], 0.0f) << "lists of another geometry are left alone";

    list.clearSegment (1);
    EXPECT_EQ (list[1][16], 0.0f);
    same.clear();
    EXPECT_EQ (same[1][16], 0.0f);

    list.release();
    EXPECT_TRUE (list.empty());
    EXPECT_EQ (list.getNumBytes(), 0u);
}
