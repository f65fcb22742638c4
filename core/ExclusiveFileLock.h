#pragma once

#include <juce_core/juce_core.h>

/** The system's own lock on a file, held by one holder at a time in any thread of any process:
    flock on Linux (which the set-up's scripts take too, with flock(1)), the file opened without
    sharing on Windows. The system lets it go when its holder ends, however it ends, so a lock
    left by a process that was killed is never in the way and there is nothing stale to take over.
    The file is made when missing and stays (removing it would let a second holder lock a new file
    while a first still holds the old one).

    Threads: any but the message and audio threads (it touches the disk); one object on one thread.
*/
class ExclusiveFileLock
{
public:
    enum class State { held, heldByAnother, failed };

    /** Tries once to take the lock on `file`, without waiting. */
    explicit ExclusiveFileLock (const juce::File& file);

    /** Lets go. */
    ~ExclusiveFileLock();

    /** Taken; held by another holder; or the file could not be made or opened. */
    State getState() const    { return state; }

private:
    State state = State::failed;

   #if defined (_WIN32)
    void* handle = nullptr;
   #else
    int descriptor = -1;
   #endif

    JUCE_DECLARE_NON_COPYABLE (ExclusiveFileLock)
};
