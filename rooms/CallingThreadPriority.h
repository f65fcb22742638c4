#pragma once

/** Lowers the priority of the calling thread for long background work (building rooms), so the
    audio and mixing threads come first. JUCE sets priorities only for its own threads, and not
    at all on Linux, so this is the system's call:
    Linux: the thread's nice value becomes 10 (only this thread: Linux schedules threads alone).
    Windows: the thread's priority becomes below normal.

    Threads: any; it affects only the calling thread.
*/
namespace CallingThreadPriority
{
    void lowerForBackgroundWork() noexcept;
}
