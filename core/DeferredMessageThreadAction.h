#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

/** Runs an action on the message thread soon after any thread asks for it.

    Asking is an atomic exchange and, for the first request since the last run, a wake-up post
    (no lock, no allocation), so the audio thread may ask. One relay thread per process,
    asleep until posted, turns requests into an asynchronous call on the message thread. While
    requests keep coming it looks for them every 10 ms instead of being posted, so that frequent
    requests (a source automated by the host) cost the asking thread no system call, also while
    a busy message thread takes up to a second to run what was posted; 100 ms after the last
    request it sleeps again, so an action nobody asks for costs no wake-ups.
    Requests made before the action runs are merged into one run.

    Threads: construct on the message thread; request from any thread; destroy on any thread
    (a host may destroy its plug-in on a thread of its own): a run in progress is waited for,
    and none begins afterwards.
*/
class DeferredMessageThreadAction
{
public:
    explicit DeferredMessageThreadAction (std::function<void()> actionToRun);
    ~DeferredMessageThreadAction();

    /** Any thread; never blocks or allocates. */
    void request() noexcept;

    /** Message thread: runs the action now when it was asked for since its last run. */
    void runIfRequested();

private:
    class Relay;
    friend class Relay;

    /** What a run posted to the message thread holds: the action while it lives, under a lock
        its destructor takes, and whether a run is on its way. */
    struct Delivery
    {
        juce::CriticalSection lock;
        DeferredMessageThreadAction* owner = nullptr;   // under lock; null once destroyed
        std::atomic<bool> posted { false };
    };

    /** The relay's thread: hands one run to the message thread. */
    void postRun();

    const std::function<void()> action;
    std::atomic<bool> requested { false };
    const std::shared_ptr<Delivery> delivery = std::make_shared<Delivery>();

    JUCE_DECLARE_NON_COPYABLE (DeferredMessageThreadAction)
};
