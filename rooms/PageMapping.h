#pragma once

#include <cstddef>

/** Whole pages of zeroed memory straight from the operating system, for LargeBlock, and the
    page-level hints that only the system can take.

    Linux: private anonymous mappings; transparent huge pages on request; pages mapped in with
    one madvise call (one write per page on kernels before 5.14).
    Windows: committed virtual memory (large pages need a privilege that users do not have, so
    plain pages); no huge-page hint; pages mapped in by writing to each.
    Elsewhere: no mappings (callers use the heap).

    Threads: any but the audio thread.
*/
namespace PageMapping
{
    size_t pageSize() noexcept;

    /** `length` bytes of zeroes (a multiple of pageSize()) at an address that is a multiple of
        `alignment` (a power of two, at least pageSize()); nullptr when the system refuses. */
    void* map (size_t length, size_t alignment) noexcept;

    /** Gives back what map returned, with the same length. */
    void unmap (void* data, size_t length) noexcept;

    /** Asks for huge pages on [data, data + length) where the system grants them on request. */
    void adviseHugePages (void* data, size_t length) noexcept;

    /** Maps the pages of [begin, end) in now (the memory is fresh, so its contents stay). */
    void populate (char* begin, char* end) noexcept;
}
