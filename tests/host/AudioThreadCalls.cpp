#include "AllocationCounter.h"

#if defined (__linux__) && ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
 #define LUMISCA_COUNTS_ALLOCATIONS 1
#else
 #define LUMISCA_COUNTS_ALLOCATIONS 0
#endif

namespace
{
    // Initial-exec storage of the executable: reading it never allocates.
    thread_local bool counting = false;
    thread_local int64_t calls = 0;
}

#if LUMISCA_COUNTS_ALLOCATIONS
#include <cstddef>

static inline void noteCall() noexcept
{
    if (counting)
        ++calls;
}

// The C library's own entry points, which its documented malloc replacement forwards to.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)                        { noteCall(); return __libc_malloc (size); }
    void* calloc (size_t count, size_t size)          { noteCall(); return __libc_calloc (count, size); }
    void* realloc (void* p, size_t size)              { noteCall(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size)    { noteCall(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) { noteCall(); return __libc_memalign (alignment, size); }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteCall();

        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return 22;   // EINVAL

        auto* p = __libc_memalign (alignment, size);

        if (p == nullptr)
            return 12;   // ENOMEM

        *result = p;
        return 0;
    }

    void free (void* p)
    {
        if (p != nullptr)
            noteCall();

        __libc_free (p);
    }
}
#endif

namespace host
{
bool AllocationCounter::isSupported() noexcept      { return LUMISCA_COUNTS_ALLOCATIONS != 0; }

AllocationCounter::Scope::Scope() noexcept          { counting = true; }
AllocationCounter::Scope::~Scope()                  { counting = false; }

int64_t AllocationCounter::callsOnThisThread() noexcept   { return calls; }
} // namespace host
