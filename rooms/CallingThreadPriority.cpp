/*
 * Lowers the calling thread's priority, or does nothing on other systems; a refused request is
 * ignored and leaves the priority as it was.
 */
#include "rooms/CallingThreadPriority.h"

#if defined (__linux__)
 #include <sys/resource.h>
 #include <unistd.h>

void CallingThreadPriority::lowerForBackgroundWork() noexcept
{
    constexpr int backgroundNiceness = 10;
    // Linux accepts a thread id here despite the constant's name.
    setpriority (PRIO_PROCESS, (id_t) gettid(), backgroundNiceness);
}

#elif defined (_WIN32)
 #include <windows.h>

void CallingThreadPriority::lowerForBackgroundWork() noexcept
{
    SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

#else

void CallingThreadPriority::lowerForBackgroundWork() noexcept {}

#endif
