#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>

/** Runs jobs one after another on a thread of its own, started with the first job.

    Destroying it drops the jobs still waiting and waits for the running one to end, however long
    the machine takes to schedule it: a pool that gives its threads a deadline and then kills them
    crashes the process when a window closes on a busy machine. A job must therefore stop soon by
    itself once its owner has told it to (a cancel flag the owner sets before destroying this).

    Threads: construct, addJob and destroy on one thread (the message thread); jobs run on the
    worker thread; isIdle from any thread. */
class SerialJobThread : private juce::Thread
{
public:
    explicit SerialJobThread (const juce::String& threadName);
    ~SerialJobThread() override;

    void addJob (std::function<void()> job);

    /** True when no job waits or runs; any thread. */
    bool isIdle() const;

private:
    void run() override;

    mutable juce::CriticalSection lock;
    std::deque<std::function<void()>> jobs;
    int unfinishedJobs = 0;   // waiting or running, under the lock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SerialJobThread)
};
