#pragma once

#include <semaphore.h>

/**
    Wakes one sleeping thread from any other thread, the audio thread included.

    A counting semaphore: a post made while the sleeper is between checking its work and going to
    sleep is kept, not lost, and posting never blocks or allocates.

    Threads: post from any thread; waitFor from the one sleeping thread; construct and destroy
    while nobody waits.
*/
class WakeUpSignal
{
public:
    WakeUpSignal() noexcept;
    ~WakeUpSignal();

    void post() noexcept;

    /** Returns once posted, or after `milliseconds`; every post made so far is consumed. */
    void waitFor (int milliseconds) noexcept;

    /** Returns once posted; every post made so far is consumed. */
    void wait() noexcept;

private:
    void consumePendingPosts() noexcept;

    sem_t semaphore;

    WakeUpSignal (const WakeUpSignal&) = delete;
    WakeUpSignal& operator= (const WakeUpSignal&) = delete;
};
