#pragma once

#include <functional>
#include <mutex>

/**
    The lock under which a processor's room is applied: one application at a time, whichever
    thread, recursive. Each time its outermost holder lets go, that thread runs whenReleased with
    the lock free: what must not be done under a lock of ours (telling the host of a new latency,
    which a host may answer by re-preparing the plug-in on another thread while this one waits
    for it) is done there.

    Threads: any but the audio thread. Usable with std::lock_guard and std::unique_lock (also
    with std::try_to_lock). whenReleased is set before the lock is first taken.
*/
class RoomApplicationLock
{
public:
    void lock()
    {
        mutex.lock();
        ++depth;
    }

    bool try_lock()
    {
        if (! mutex.try_lock())
            return false;

        ++depth;
        return true;
    }

    void unlock()
    {
        const auto outermost = --depth == 0;
        mutex.unlock();

        if (outermost && whenReleased != nullptr)
            whenReleased();
    }

    std::function<void()> whenReleased;

private:
    std::recursive_mutex mutex;
    int depth = 0;   // changed by the holder only
};
