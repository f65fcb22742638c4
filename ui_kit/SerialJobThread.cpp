/*
 * A locked queue is filled by addJob and emptied in order by run on the worker thread.
 * unfinishedJobs covers a job from queueing until it has run and been destroyed, so isIdle stays
 * false during a job although the queue may already be empty.
 */
#include "ui_kit/SerialJobThread.h"

SerialJobThread::SerialJobThread (const juce::String& threadName) : juce::Thread (threadName) {}

SerialJobThread::~SerialJobThread()
{
    // Lives outside the locked block, so the dropped jobs and what they captured are destroyed
    // after the lock is released and the worker has ended.
    std::deque<std::function<void()>> dropped;
    {
        const juce::ScopedLock sl (lock);
        dropped.swap (jobs);
        unfinishedJobs -= (int) dropped.size();
    }

    stopThread (-1);
}

void SerialJobThread::addJob (std::function<void()> job)
{
    {
        const juce::ScopedLock sl (lock);
        jobs.push_back (std::move (job));
        ++unfinishedJobs;
    }

    if (! isThreadRunning())
        startThread();

    // A notify that comes before the worker reaches its wait is remembered by the thread's event,
    // so the new job is not missed.
    notify();
}

bool SerialJobThread::isIdle() const
{
    const juce::ScopedLock sl (lock);
    return unfinishedJobs == 0;
}

void SerialJobThread::run()
{
    while (! threadShouldExit())
    {
        std::function<void()> job;
        {
            const juce::ScopedLock sl (lock);
            if (! jobs.empty())
            {
                job = std::move (jobs.front());
                jobs.pop_front();
            }
        }

        if (job)
        {
            // Runs without the lock, so addJob and isIdle do not block for the length of a job.
            job();
            job = nullptr;   // what it held goes before it counts as finished

            const juce::ScopedLock sl (lock);
            --unfinishedJobs;
        }
        else
        {
            wait (-1);
        }
    }
}
