#include "tests/support/TestEnvironment.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace
{
    struct CountingTimer : juce::Timer
    {
        void timerCallback() override   { ++calls; }
        std::atomic<int> calls { 0 };
    };
}

// The message loop's timer thread sleeps while no timer runs. A timer started after such a sleep
// must still run (the start wakes the thread) and must wait its whole period first: the time
// the thread slept is not taken off it. Each in turn, at two periods.
TEST (MessageLoopTimers, ATimerStartedAfterTheTimerThreadSleptWaitsItsWholePeriodAndRuns)
{
    for (const auto period : { 300, 60 })
    {
        CountingTimer timer;

        // Nothing runs for a while: the timer thread has nothing to look at.
        TestEnvironment::pumpMessagesFor (400);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        timer.startTimer (period);
        ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return timer.calls.load() > 0; }, 5000))
            << "a timer of " << period << " ms never ran";

        const auto waited = juce::Time::getMillisecondCounterHiRes() - started;
        timer.stopTimer();
        EXPECT_GE (waited, period * 0.8) << "a timer of " << period << " ms ran after " << waited << " ms";
    }
}
