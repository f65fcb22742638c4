/*
 * Provides aligned pages from the system, with one implementation chosen at compile time. Linux
 * and Windows both ask for length + alignment bytes of address space, so that an aligned range of
 * the wanted length must lie inside. Linux returns the surplus at once; Windows keeps it reserved
 * and commits only the aligned part, so unmap has to find the start of the reservation again.
 */
#include "rooms/PageMapping.h"

#include <cstdint>

#if defined (__linux__)
 #include <sys/mman.h>
 #include <unistd.h>

 #ifndef MADV_POPULATE_WRITE
  #define MADV_POPULATE_WRITE 23
 #endif
#elif defined (_WIN32)
 #include <windows.h>
#endif

namespace
{
    size_t roundUp (size_t value, size_t step) noexcept   { return (value + step - 1) / step * step; }

    // Writes back the byte it has just read, so the contents stay; volatile keeps the compiler
    // from dropping the write. begin should lie on a page boundary, or the last page can be
    // missed, and no other thread may be writing there.
    void touchEachPage (char* begin, char* end) noexcept
    {
        for (auto* page = begin; page < end; page += PageMapping::pageSize())
            *reinterpret_cast<volatile char*> (page) = *page;
    }
}

#if defined (__linux__)

size_t PageMapping::pageSize() noexcept
{
    static const auto size = (size_t) sysconf (_SC_PAGESIZE);
    return size;
}

void* PageMapping::map (size_t length, size_t alignment) noexcept
{
    // Mapped with room to spare, then trimmed to the aligned part.
    auto* raw = static_cast<char*> (mmap (nullptr, length + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));

    // mmap reports failure with MAP_FAILED, which is not a null pointer.
    if (raw == MAP_FAILED)
        return nullptr;

    // With 2 MB alignment and a length of 4 MB, a mapping from 5 MB to 11 MB is cut to 6 MB to 10
    // MB: 1 MB goes at the front and 1 MB at the end.
    auto* aligned = reinterpret_cast<char*> (roundUp ((size_t) reinterpret_cast<std::uintptr_t> (raw), alignment));

    if (aligned > raw)
        munmap (raw, (size_t) (aligned - raw));

    if (auto* tail = aligned + length; tail < raw + length + alignment)
        munmap (tail, (size_t) (raw + length + alignment - tail));

    return aligned;
}

void PageMapping::unmap (void* data, size_t length) noexcept
{
    munmap (data, length);
}

void PageMapping::adviseHugePages (void* data, size_t length) noexcept
{
    madvise (data, length, MADV_HUGEPAGE);
}

void PageMapping::populate (char* begin, char* end) noexcept
{
    // A kernel that does not know this advice returns an error, and the pages are then written one
    // by one.
    if (end > begin && madvise (begin, (size_t) (end - begin), MADV_POPULATE_WRITE) != 0)
        touchEachPage (begin, end);
}

#elif defined (_WIN32)

size_t PageMapping::pageSize() noexcept
{
    static const auto size = []
    {
        SYSTEM_INFO info {};
        GetSystemInfo (&info);
        return (size_t) info.dwPageSize;
    }();

    return size;
}

void* PageMapping::map (size_t length, size_t alignment) noexcept
{
    // Address space is reserved with room to spare and only the aligned part is committed.
    auto* raw = static_cast<char*> (VirtualAlloc (nullptr, length + alignment, MEM_RESERVE, PAGE_NOACCESS));

    if (raw == nullptr)
        return nullptr;

    auto* aligned = reinterpret_cast<char*> (roundUp ((size_t) reinterpret_cast<std::uintptr_t> (raw), alignment));

    if (VirtualAlloc (aligned, length, MEM_COMMIT, PAGE_READWRITE) == nullptr)
    {
        // Without this the reserved address range would stay taken after a failed commit.
        VirtualFree (raw, 0, MEM_RELEASE);
        return nullptr;
    }

    return aligned;
}

void PageMapping::unmap (void* data, size_t) noexcept
{
    MEMORY_BASIC_INFORMATION region {};

    // MEM_RELEASE accepts only the base of the reservation, and data may lie above it after
    // alignment. It frees the whole reservation, so the length is not needed.
    if (VirtualQuery (data, &region, sizeof (region)) != 0)
        VirtualFree (region.AllocationBase, 0, MEM_RELEASE);
}

void PageMapping::adviseHugePages (void*, size_t) noexcept {}

void PageMapping::populate (char* begin, char* end) noexcept
{
    touchEachPage (begin, end);
}

#else

size_t PageMapping::pageSize() noexcept                       { return 4096; }
// Looks like a refusal to the caller, so LargeBlock goes to the heap.
void* PageMapping::map (size_t, size_t) noexcept                { return nullptr; }
void PageMapping::unmap (void*, size_t) noexcept               {}
void PageMapping::adviseHugePages (void*, size_t) noexcept     {}
void PageMapping::populate (char* begin, char* end) noexcept   { touchEachPage (begin, end); }

#endif
