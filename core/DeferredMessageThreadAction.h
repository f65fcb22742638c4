#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

/** Runs an action on the message thread soon after any thread asks for it.

    Asking is one atomic store, so the audio thread may ask; a short timer on the message thread
    picks the request up. Requests made before the action runs are merged into one run.

    Threads: construct and destroy on the message thread; request from any thread.
*/
class DeferredMessageThreadAction : private juce::Timer
{
public:
    explicit DeferredMessageThreadAction (std::function<void()> actionToRun, int pollIntervalMs = 20);
    ~DeferredMessageThreadAction() override;

    /** Any thread; never blocks or allocates. */
    void request() noexcept          { requested.store (true, std::memory_order_release); }

    /** Message thread: runs the action now when it was asked for since its last run. */
    void runIfRequested();

private:
    void timerCallback() override    { runIfRequested(); }

    const std::function<void()> action;
    std::atomic<bool> requested { false };

    JUCE_DECLARE_NON_COPYABLE (DeferredMessageThreadAction)
};
