#include "AudioThreadCalls.h"

#if defined (__linux__) && ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
 // Sanitizer builds are left out because the sanitizers bring their own replacements for malloc
 // and the lock functions, which would clash with the definitions below.
 #define LUMISCA_COUNTS_CALLS 1
#else
 #define LUMISCA_COUNTS_CALLS 0
#endif

#if defined (_WIN32)
#include <windows.h>
#include <psapi.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <malloc.h>

// The counts live in Windows' thread slots: the compiler's thread-local storage is emulated here
// and allocates on a thread's first use, from inside the counting malloc.
namespace
{
    using host::AudioThreadCalls;

    // A new slot reads as null on every thread, so a thread that has not opened a Scope is not
    // counting. The slots are allocated during static initialisation, so nothing here may be used
    // before that.
    const DWORD countingSlot = TlsAlloc();
    // One slot for each kind, indexed by the enum value. A new kind needs its own TlsAlloc here:
    // an element without one would be 0, which can be a slot that belongs to someone else.
    const DWORD callSlots[AudioThreadCalls::kinds] { TlsAlloc(), TlsAlloc(), TlsAlloc(), TlsAlloc() };

    // The count is kept in the slot itself, as an integer dressed as a pointer, so counting needs
    // no memory and cannot re-enter the counting malloc.
    void note (AudioThreadCalls::Kind kind) noexcept
    {
        // The hooked code may look at the last error after the call, and a real function that
        // succeeds may leave it as it was, so the value has to survive the counting.
        const auto error = GetLastError();   // reading a slot clears it
        if (TlsGetValue (countingSlot) != nullptr)
            TlsSetValue (callSlots[kind], reinterpret_cast<void*> (reinterpret_cast<uintptr_t> (TlsGetValue (callSlots[kind])) + 1));
        SetLastError (error);
    }

    // The functions the stand-ins forward to: the modules' own imports, as first found.
    decltype (&::malloc) realMalloc;
    decltype (&::calloc) realCalloc;
    decltype (&::realloc) realRealloc;
    decltype (&::free) realFree;
    decltype (&::_aligned_malloc) realAlignedMalloc;
    decltype (&::_aligned_realloc) realAlignedRealloc;
    decltype (&::_aligned_free) realAlignedFree;
    decltype (&::_strdup) realStrdup;
    decltype (&::HeapAlloc) realHeapAlloc;
    decltype (&::HeapReAlloc) realHeapReAlloc;
    decltype (&::HeapFree) realHeapFree;
    decltype (&::VirtualAlloc) realVirtualAlloc;
    decltype (&::VirtualFree) realVirtualFree;
    decltype (&::LocalAlloc) realLocalAlloc;
    decltype (&::LocalFree) realLocalFree;
    decltype (&::GlobalAlloc) realGlobalAlloc;
    decltype (&::GlobalFree) realGlobalFree;
    decltype (&::Sleep) realSleep;
    decltype (&::SleepEx) realSleepEx;
    decltype (&::WaitForSingleObject) realWaitForSingleObject;
    decltype (&::WaitForSingleObjectEx) realWaitForSingleObjectEx;
    decltype (&::WaitForMultipleObjects) realWaitForMultipleObjects;
    decltype (&::WaitForMultipleObjectsEx) realWaitForMultipleObjectsEx;
    decltype (&::SignalObjectAndWait) realSignalObjectAndWait;
    decltype (&::SleepConditionVariableCS) realSleepConditionVariableCS;
    decltype (&::SleepConditionVariableSRW) realSleepConditionVariableSRW;
    BOOL (WINAPI* realWaitOnAddress) (volatile void*, void*, SIZE_T, DWORD);
    decltype (&::EnterCriticalSection) realEnterCriticalSection;
    decltype (&::AcquireSRWLockExclusive) realAcquireSRWLockExclusive;
    decltype (&::AcquireSRWLockShared) realAcquireSRWLockShared;
    decltype (&::SetEvent) realSetEvent;
    decltype (&::PulseEvent) realPulseEvent;
    decltype (&::ReleaseSemaphore) realReleaseSemaphore;
    decltype (&::WakeConditionVariable) realWakeConditionVariable;
    decltype (&::WakeAllConditionVariable) realWakeAllConditionVariable;
    VOID (WINAPI* realWakeByAddressSingle) (void*);
    VOID (WINAPI* realWakeByAddressAll) (void*);

    constexpr auto heap = AudioThreadCalls::heap, wait = AudioThreadCalls::wait, lock = AudioThreadCalls::lock,
                   wake = AudioThreadCalls::wake;

    void* countingMalloc (size_t size)                             { note (heap); return realMalloc (size); }
    void* countingCalloc (size_t count, size_t size)               { note (heap); return realCalloc (count, size); }
    void* countingRealloc (void* p, size_t size)                   { note (heap); return realRealloc (p, size); }
    // Freeing null does no heap work, so it is not counted.
    void countingFree (void* p)                                    { if (p != nullptr) note (heap); realFree (p); }
    void* countingAlignedMalloc (size_t size, size_t alignment)    { note (heap); return realAlignedMalloc (size, alignment); }
    void* countingAlignedRealloc (void* p, size_t size, size_t alignment) { note (heap); return realAlignedRealloc (p, size, alignment); }
    void countingAlignedFree (void* p)                             { if (p != nullptr) note (heap); realAlignedFree (p); }
    char* countingStrdup (const char* text)                        { note (heap); return realStrdup (text); }

    LPVOID WINAPI countingHeapAlloc (HANDLE h, DWORD flags, SIZE_T size)           { note (heap); return realHeapAlloc (h, flags, size); }
    LPVOID WINAPI countingHeapReAlloc (HANDLE h, DWORD flags, LPVOID p, SIZE_T size) { note (heap); return realHeapReAlloc (h, flags, p, size); }
    // Unlike free, this counts whatever pointer it is given.
    BOOL WINAPI countingHeapFree (HANDLE h, DWORD flags, LPVOID p)                 { note (heap); return realHeapFree (h, flags, p); }
    LPVOID WINAPI countingVirtualAlloc (LPVOID p, SIZE_T size, DWORD type, DWORD protect) { note (heap); return realVirtualAlloc (p, size, type, protect); }
    BOOL WINAPI countingVirtualFree (LPVOID p, SIZE_T size, DWORD type)            { note (heap); return realVirtualFree (p, size, type); }
    HLOCAL WINAPI countingLocalAlloc (UINT flags, SIZE_T size)                     { note (heap); return realLocalAlloc (flags, size); }
    HLOCAL WINAPI countingLocalFree (HLOCAL p)                                     { note (heap); return realLocalFree (p); }
    HGLOBAL WINAPI countingGlobalAlloc (UINT flags, SIZE_T size)                   { note (heap); return realGlobalAlloc (flags, size); }
    HGLOBAL WINAPI countingGlobalFree (HGLOBAL p)                                  { note (heap); return realGlobalFree (p); }

    VOID WINAPI countingSleep (DWORD ms)                                           { note (wait); realSleep (ms); }
    DWORD WINAPI countingSleepEx (DWORD ms, BOOL alertable)                        { note (wait); return realSleepEx (ms, alertable); }
    DWORD WINAPI countingWaitForSingleObject (HANDLE h, DWORD ms)                  { note (wait); return realWaitForSingleObject (h, ms); }
    DWORD WINAPI countingWaitForSingleObjectEx (HANDLE h, DWORD ms, BOOL alertable) { note (wait); return realWaitForSingleObjectEx (h, ms, alertable); }
    DWORD WINAPI countingWaitForMultipleObjects (DWORD n, const HANDLE* h, BOOL all, DWORD ms) { note (wait); return realWaitForMultipleObjects (n, h, all, ms); }
    DWORD WINAPI countingWaitForMultipleObjectsEx (DWORD n, const HANDLE* h, BOOL all, DWORD ms, BOOL alertable)
    {
        note (wait);
        return realWaitForMultipleObjectsEx (n, h, all, ms, alertable);
    }
    // This call both signals and waits; it counts once, as a wait, because that is the part that
    // can block.
    DWORD WINAPI countingSignalObjectAndWait (HANDLE s, HANDLE w, DWORD ms, BOOL alertable) { note (wait); return realSignalObjectAndWait (s, w, ms, alertable); }
    // The lock is released and taken again inside the system call, so the whole call counts as one
    // wait and adds nothing to the lock count.
    BOOL WINAPI countingSleepConditionVariableCS (PCONDITION_VARIABLE c, PCRITICAL_SECTION cs, DWORD ms) { note (wait); return realSleepConditionVariableCS (c, cs, ms); }
    BOOL WINAPI countingSleepConditionVariableSRW (PCONDITION_VARIABLE c, PSRWLOCK l, DWORD ms, ULONG flags)
    {
        note (wait);
        return realSleepConditionVariableSRW (c, l, ms, flags);
    }
    BOOL WINAPI countingWaitOnAddress (volatile void* a, void* compare, SIZE_T size, DWORD ms) { note (wait); return realWaitOnAddress (a, compare, size, ms); }

    // A lock counts each time it is asked for, whether or not another thread holds it: the count
    // shows where blocking is possible, not where it happened.
    VOID WINAPI countingEnterCriticalSection (LPCRITICAL_SECTION cs) { note (lock); realEnterCriticalSection (cs); }
    VOID WINAPI countingAcquireSRWLockExclusive (PSRWLOCK l)         { note (lock); realAcquireSRWLockExclusive (l); }
    VOID WINAPI countingAcquireSRWLockShared (PSRWLOCK l)            { note (lock); realAcquireSRWLockShared (l); }

    // A wake-up counts even if no thread is waiting for it.
    BOOL WINAPI countingSetEvent (HANDLE h)                          { note (wake); return realSetEvent (h); }
    BOOL WINAPI countingPulseEvent (HANDLE h)                        { note (wake); return realPulseEvent (h); }
    BOOL WINAPI countingReleaseSemaphore (HANDLE h, LONG n, LPLONG previous) { note (wake); return realReleaseSemaphore (h, n, previous); }
    VOID WINAPI countingWakeConditionVariable (PCONDITION_VARIABLE c)    { note (wake); realWakeConditionVariable (c); }
    VOID WINAPI countingWakeAllConditionVariable (PCONDITION_VARIABLE c) { note (wake); realWakeAllConditionVariable (c); }
    VOID WINAPI countingWakeByAddressSingle (void* a)                { note (wake); realWakeByAddressSingle (a); }
    VOID WINAPI countingWakeByAddressAll (void* a)                   { note (wake); realWakeByAddressAll (a); }

    struct Hook
    {
        const char* name;
        void* standIn;
        // The address of the forwarding pointer, not its value, so hookImports can fill it in
        // through a const table.
        void** real;
    };

    template <typename Function>
    Hook hook (const char* name, Function standIn, Function& real)
    {
        return { name, reinterpret_cast<void*> (standIn), reinterpret_cast<void**> (&real) };
    }

    // A function is counted only if it has a row here. The table is built during static
    // initialisation, so hookImports must not run earlier.
    const Hook hooks[] {
        hook ("malloc", &countingMalloc, realMalloc), hook ("calloc", &countingCalloc, realCalloc),
        hook ("realloc", &countingRealloc, realRealloc), hook ("free", &countingFree, realFree),
        hook ("_aligned_malloc", &countingAlignedMalloc, realAlignedMalloc),
        hook ("_aligned_realloc", &countingAlignedRealloc, realAlignedRealloc),
        hook ("_aligned_free", &countingAlignedFree, realAlignedFree), hook ("_strdup", &countingStrdup, realStrdup),
        hook ("HeapAlloc", &countingHeapAlloc, realHeapAlloc), hook ("HeapReAlloc", &countingHeapReAlloc, realHeapReAlloc),
        hook ("HeapFree", &countingHeapFree, realHeapFree), hook ("VirtualAlloc", &countingVirtualAlloc, realVirtualAlloc),
        hook ("VirtualFree", &countingVirtualFree, realVirtualFree), hook ("LocalAlloc", &countingLocalAlloc, realLocalAlloc),
        hook ("LocalFree", &countingLocalFree, realLocalFree), hook ("GlobalAlloc", &countingGlobalAlloc, realGlobalAlloc),
        hook ("GlobalFree", &countingGlobalFree, realGlobalFree),
        hook ("Sleep", &countingSleep, realSleep), hook ("SleepEx", &countingSleepEx, realSleepEx),
        hook ("WaitForSingleObject", &countingWaitForSingleObject, realWaitForSingleObject),
        hook ("WaitForSingleObjectEx", &countingWaitForSingleObjectEx, realWaitForSingleObjectEx),
        hook ("WaitForMultipleObjects", &countingWaitForMultipleObjects, realWaitForMultipleObjects),
        hook ("WaitForMultipleObjectsEx", &countingWaitForMultipleObjectsEx, realWaitForMultipleObjectsEx),
        hook ("SignalObjectAndWait", &countingSignalObjectAndWait, realSignalObjectAndWait),
        hook ("SleepConditionVariableCS", &countingSleepConditionVariableCS, realSleepConditionVariableCS),
        hook ("SleepConditionVariableSRW", &countingSleepConditionVariableSRW, realSleepConditionVariableSRW),
        hook ("WaitOnAddress", &countingWaitOnAddress, realWaitOnAddress),
        hook ("EnterCriticalSection", &countingEnterCriticalSection, realEnterCriticalSection),
        hook ("AcquireSRWLockExclusive", &countingAcquireSRWLockExclusive, realAcquireSRWLockExclusive),
        hook ("AcquireSRWLockShared", &countingAcquireSRWLockShared, realAcquireSRWLockShared),
        hook ("SetEvent", &countingSetEvent, realSetEvent), hook ("PulseEvent", &countingPulseEvent, realPulseEvent),
        hook ("ReleaseSemaphore", &countingReleaseSemaphore, realReleaseSemaphore),
        hook ("WakeConditionVariable", &countingWakeConditionVariable, realWakeConditionVariable),
        hook ("WakeAllConditionVariable", &countingWakeAllConditionVariable, realWakeAllConditionVariable),
        hook ("WakeByAddressSingle", &countingWakeByAddressSingle, realWakeByAddressSingle),
        hook ("WakeByAddressAll", &countingWakeByAddressAll, realWakeByAddressAll),
    };

    /** Points the module's imports of the hooked functions at their stand-ins. An import that
        leads elsewhere than the first module's (another runtime) is left alone. */
    void hookImports (HMODULE module)
    {
        // A module handle is the address the module is loaded at, and the offsets in its headers
        // are relative to that address.
        auto* base = reinterpret_cast<BYTE*> (module);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + reinterpret_cast<const IMAGE_DOS_HEADER*> (base)->e_lfanew);
        const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        // A module without an import directory has nothing to patch.
        if (imports.VirtualAddress == 0)
            return;

        // The list of libraries has no stored length; an entry with a zero Name ends it.
        for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*> (base + imports.VirtualAddress); library->Name != 0; ++library)
        {
            // The loader overwrites the FirstThunk table with function addresses, so the names are
            // read from the OriginalFirstThunk table where the library has one.
            const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*> (base + (library->OriginalFirstThunk != 0 ? library->OriginalFirstThunk : library->FirstThunk));
            auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*> (base + library->FirstThunk);

            // Both tables run in step: the name at one index belongs to the address at the same
            // index, so the two pointers must advance together, including on continue.
            for (; names->u1.AddressOfData != 0; ++names, ++entries)
            {
                // An import by ordinal carries a number instead of a name, so there is nothing to
                // compare with the table.
                if (IMAGE_SNAP_BY_ORDINAL (names->u1.Ordinal))
                    continue;

                const auto* name = reinterpret_cast<const char*> (reinterpret_cast<const IMAGE_IMPORT_BY_NAME*> (base + names->u1.AddressOfData)->Name);

                for (const auto& h : hooks)
                {
                    const auto current = reinterpret_cast<void*> (entries->u1.Function);
                    if (std::strcmp (name, h.name) != 0 || current == h.standIn || (*h.real != nullptr && *h.real != current))
                        continue;

                    *h.real = current;
                    DWORD protection = 0;
                    // Import tables are often read-only once loaded, so the entry is made writable
                    // first. If that fails, the module goes on calling the real function and its
                    // calls are not counted.
                    if (VirtualProtect (&entries->u1.Function, sizeof (entries->u1.Function), PAGE_READWRITE, &protection))
                    {
                        entries->u1.Function = reinterpret_cast<ULONG_PTR> (h.standIn);
                        // Puts the old protection back. The last argument is reused because
                        // VirtualProtect fails without somewhere to store the previous value.
                        VirtualProtect (&entries->u1.Function, sizeof (entries->u1.Function), protection, &protection);
                    }
                }
            }
        }
    }
}

namespace host
{
bool AudioThreadCalls::counts (Kind) noexcept { return true; }

// Covers only the modules loaded at the time of the call, so it must run after the plug-in is
// loaded; running it again for later modules is fine. Functions fetched with GetProcAddress do not
// pass through an import table and are not counted.
void AudioThreadCalls::watchLoadedModules()
{
    // Every module but Windows' own: those in its folder, and its core DLLs Wine keeps elsewhere.
    wchar_t windowsFolder[MAX_PATH] {};
    // The length leaves out the terminating null, so it serves directly as the length of the
    // prefix to compare below.
    const auto folderLength = GetWindowsDirectoryW (windowsFolder, MAX_PATH);
    HMODULE modules[1024] {};
    DWORD bytes = 0;
    if (folderLength == 0 || ! EnumProcessModules (GetCurrentProcess(), modules, sizeof (modules), &bytes))
        return;

    // EnumProcessModules reports the bytes it needed, which may be more than the array holds. With
    // 8-byte handles and 1100 modules it reports 8800, or 1100 entries, and the second test stops
    // at the 1024 that were stored.
    for (DWORD i = 0; i < bytes / sizeof (HMODULE) && i < std::size (modules); ++i)
    {
        wchar_t path[MAX_PATH] {};
        // The comparison ignores case, as Windows paths do. With C:\Windows as the folder,
        // c:\windows\system32\kernel32.dll is skipped and D:\Plugins\a.dll is hooked. Leaving the
        // system's modules alone also means that work they do inside one counted call is not
        // counted again.
        if (GetModuleFileNameW (modules[i], path, MAX_PATH) != 0 && _wcsnicmp (path, windowsFolder, folderLength) != 0)
            hookImports (modules[i]);
    }
}

// Makes one wake-up that no thread is waiting for, which shows whether wake-ups are being counted.
// If the event cannot be created, nothing is posted and the count does not move.
void AudioThreadCalls::postUnheardWakeUp() noexcept
{
    if (auto event = CreateEventW (nullptr, FALSE, FALSE, nullptr))
    {
        // Counted like any other SetEvent once the module that holds this code has been hooked.
        SetEvent (event);
        CloseHandle (event);
    }
}

// Any non-null value means counting. It is a flag and not a depth, so the end of an inner Scope
// also stops counting for the outer one, and a Scope must be destroyed on the thread that made it.
AudioThreadCalls::Scope::Scope() noexcept   { TlsSetValue (countingSlot, reinterpret_cast<void*> (1)); }
AudioThreadCalls::Scope::~Scope()           { TlsSetValue (countingSlot, nullptr); }

int64_t AudioThreadCalls::onThisThread (Kind kind) noexcept
{
    // TlsGetValue clears the last error when it succeeds, so it is saved here as in note, and
    // reading a count leaves no trace for the code being watched.
    const auto error = GetLastError();
    const auto calls = (int64_t) reinterpret_cast<uintptr_t> (TlsGetValue (callSlots[kind]));
    SetLastError (error);
    return calls;
}
} // namespace host

#else
#include <semaphore.h>

namespace
{
    // Initial-exec storage of the executable: reading it never allocates.
    thread_local bool counting = false;
    // Totals for this thread, indexed by kind; they start at zero and are not reset by a Scope.
    thread_local int64_t calls[host::AudioThreadCalls::kinds] {};
}

#if LUMISCA_COUNTS_CALLS
#include <cstdarg>
#include <cstddef>
#include <dlfcn.h>
#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <time.h>

// Touches only thread-local variables, so it can run inside malloc or a lock without calling back
// into either. The default kind suits the heap functions below, which pass none.
static inline void noteCall (host::AudioThreadCalls::Kind kind = host::AudioThreadCalls::heap) noexcept
{
    if (counting)
        ++calls[kind];
}

// The C library's own entry points, which its documented malloc replacement forwards to.
extern "C"
{
    // Forwarding to these needs no lookup. Finding the real malloc with dlsym could allocate, and
    // so come straight back into the malloc defined here.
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

    // Reports failure through its return value rather than errno, and writes to result only on
    // success. A rejected request has already been counted.
    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteCall();

        // The alignment must be a multiple of the pointer size and a power of two. With 8-byte
        // pointers, 4 fails the first test; 24 passes it but fails the second, as 24 & 23 is 16;
        // 16 passes both, as 16 & 15 is 0.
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
        // Freeing null does no heap work, so it is not counted, as on Windows.
        if (p != nullptr)
            noteCall();

        __libc_free (p);
    }
}

// Waits and locks: the harness's own definitions come first for every library, the plug-in
// included (the link exports them), and forward to the C library's, found once on first use.
// No function-local static: its guard may take a lock itself.
namespace
{
    template <typename Function>
    Function next (Function& cached, const char* name) noexcept
    {
        if (cached == nullptr)
            cached = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        return cached;
    }

    decltype (&::nanosleep) realNanosleep;
    decltype (&::clock_nanosleep) realClockNanosleep;
    decltype (&::pthread_cond_wait) realCondWait;
    decltype (&::pthread_cond_timedwait) realCondTimedwait;
    decltype (&::pthread_cond_clockwait) realCondClockwait;
    decltype (&::sem_wait) realSemWait;
    decltype (&::sem_timedwait) realSemTimedwait;
    decltype (&::sem_clockwait) realSemClockwait;
    decltype (&::pthread_mutex_lock) realMutexLock;
    decltype (&::pthread_rwlock_rdlock) realRwlockRdlock;
    decltype (&::pthread_rwlock_wrlock) realRwlockWrlock;
    decltype (&::sem_post) realSemPost;
    decltype (&::pthread_cond_signal) realCondSignal;
    decltype (&::pthread_cond_broadcast) realCondBroadcast;
    long (*realSyscall) (long, ...);

    constexpr auto wait = host::AudioThreadCalls::wait, lock = host::AudioThreadCalls::lock,
                   wake = host::AudioThreadCalls::wake;
}

extern "C"
{
    int nanosleep (const timespec* duration, timespec* left)
    {
        noteCall (wait);
        return next (realNanosleep, "nanosleep") (duration, left);
    }

    int clock_nanosleep (clockid_t clock, int flags, const timespec* duration, timespec* left)
    {
        noteCall (wait);
        return next (realClockNanosleep, "clock_nanosleep") (clock, flags, duration, left);
    }

    // The C library releases and retakes the mutex inside this call, so it counts once, as a wait.
    int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        noteCall (wait);
        return next (realCondWait, "pthread_cond_wait") (c, m);
    }

    int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* until)
    {
        noteCall (wait);
        return next (realCondTimedwait, "pthread_cond_timedwait") (c, m, until);
    }

    int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const timespec* until)
    {
        noteCall (wait);
        return next (realCondClockwait, "pthread_cond_clockwait") (c, m, clock, until);
    }

    // Counted even when the semaphore is already available and the call returns at once.
    int sem_wait (sem_t* s)
    {
        noteCall (wait);
        return next (realSemWait, "sem_wait") (s);
    }

    int sem_timedwait (sem_t* s, const timespec* until)
    {
        noteCall (wait);
        return next (realSemTimedwait, "sem_timedwait") (s, until);
    }

    int sem_clockwait (sem_t* s, clockid_t clock, const timespec* until)
    {
        noteCall (wait);
        return next (realSemClockwait, "sem_clockwait") (s, clock, until);
    }

    // The noexcept here and on the functions below agrees with the C library's header; the waits
    // above are cancellation points, which it declares without one.
    int pthread_mutex_lock (pthread_mutex_t* m) noexcept
    {
        noteCall (lock);
        return next (realMutexLock, "pthread_mutex_lock") (m);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
    {
        noteCall (lock);
        return next (realRwlockRdlock, "pthread_rwlock_rdlock") (l);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
    {
        noteCall (lock);
        return next (realRwlockWrlock, "pthread_rwlock_wrlock") (l);
    }

    // The wake-up from postUnheardWakeUp arrives here too.
    int sem_post (sem_t* s) noexcept
    {
        noteCall (wake);
        return next (realSemPost, "sem_post") (s);
    }

    int pthread_cond_signal (pthread_cond_t* c) noexcept
    {
        noteCall (wake);
        return next (realCondSignal, "pthread_cond_signal") (c);
    }

    int pthread_cond_broadcast (pthread_cond_t* c) noexcept
    {
        noteCall (wake);
        return next (realCondBroadcast, "pthread_cond_broadcast") (c);
    }

    // A futex wait or wake, as std::atomic's wait and notify and our own wake-up make them.
    long syscall (long number, ...) noexcept
    {
        // The arguments are copied out and passed on without knowing which call this is. Six is
        // the most a Linux system call takes, so none is lost, and the kernel ignores those a call
        // does not use.
        va_list list;
        va_start (list, number);
        long a[6];
        for (auto& argument : a)
            argument = va_arg (list, long);
        va_end (list);

        // For a futex call the second argument is the operation, with option flags mixed in. The
        // mask removes them: FUTEX_WAIT_PRIVATE is 128 and becomes 0, which is FUTEX_WAIT, and
        // FUTEX_WAKE_PRIVATE is 129 and becomes 1, which is FUTEX_WAKE.
        const auto command = (int) a[1] & FUTEX_CMD_MASK;
        // For other system calls the masked value means nothing, so both branches test the number
        // first; those calls are forwarded uncounted.
        if (number == SYS_futex && (command == FUTEX_WAIT || command == FUTEX_WAIT_BITSET || command == FUTEX_LOCK_PI
                                    || command == FUTEX_WAIT_REQUEUE_PI))
            noteCall (wait);
        else if (number == SYS_futex && (command == FUTEX_WAKE || command == FUTEX_WAKE_BITSET || command == FUTEX_WAKE_OP
                                         || command == FUTEX_REQUEUE || command == FUTEX_CMP_REQUEUE))
            noteCall (wake);

        return next (realSyscall, "syscall") (number, a[0], a[1], a[2], a[3], a[4], a[5]);
    }
}
#endif

namespace host
{
bool AudioThreadCalls::counts (Kind) noexcept       { return LUMISCA_COUNTS_CALLS != 0; }

// Nothing to patch: where calls are counted, the dynamic linker already leads every library to the
// definitions above.
void AudioThreadCalls::watchLoadedModules()         {}

// The counterpart of the Windows version: one post to a semaphore that no other code can see. If
// sem_init fails, nothing is posted.
void AudioThreadCalls::postUnheardWakeUp() noexcept
{
    sem_t semaphore;

    // The first 0 keeps the semaphore within this process, the second is its starting count.
    if (sem_init (&semaphore, 0, 0) == 0)
    {
        sem_post (&semaphore);
        sem_destroy (&semaphore);
    }
}

// A plain flag here too, so Scopes do not nest: the first to end stops the counting.
AudioThreadCalls::Scope::Scope() noexcept           { counting = true; }
AudioThreadCalls::Scope::~Scope()                   { counting = false; }

int64_t AudioThreadCalls::onThisThread (Kind kind) noexcept   { return calls[kind]; }
} // namespace host
#endif

namespace host
{
// A kind not tested for here is named "wake-up", so a new kind needs its own case. The returned
// string allocates, so inside a Scope the call would itself add to the heap count.
juce::String AudioThreadCalls::nameOf (Kind kind)
{
    return kind == heap ? "heap call" : kind == wait ? "wait" : kind == lock ? "lock" : "wake-up";
}
}
