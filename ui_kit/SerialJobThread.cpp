#include "ui_kit/SerialJobThread.h"

SerialJobThread::SerialJobThread (const juce::String& threadName) : juce::Thread (threadName) {}

SerialJobThread::~SerialJobThread()
{
    std::deque<std::function<void()>> dropped;
    {
        const juce::ScopedLock sl (lock);
        dropped.swap (jobs);
    }

    stopThread (-1);
}

void SerialJobThread::addJob (std::function<void()> job)
{
    {
        const juce::ScopedLock sl (lock);
        jobs.push_back (std::move (job));
    }

    if (! isThreadRunning())
        startThread();

    notify();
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
            job();
        else
            wait (-1);
    }
}
