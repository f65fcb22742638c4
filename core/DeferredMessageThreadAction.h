#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

/** Runs an action on the message thread soon after any thread asks for it.

    Asking is an atomic exchange and, for the first request since the last run, a wake-up post
    (no lock, no allocation), so the audio thread may ask. One relay thread per process,
    asleep until posted, turns requests into an asynchronous call on the message thread. While
    requests keep coming it looks for them every 10 ms instead of being posted, so that frequent
    requests (a source automated by the host) cost the asking thread no system call, also while
    a busy message thread takes up to a second to run what was posted; 100 ms after the last
    request it sleeps again, so an action nobody asks for costs no wake-ups.
    Requests made before the action runs are merged into one run.

    The action runs with no lock of this class held, so it may call the host.

    Threads: construct on the message thread; request from any thread; stop and destroy on any
    thread (a host may destroy its plug-in on a thread of its own): a run in progress on the
    message thread is waited for, and none begins afterwards.
*/
class DeferredMessageThreadAction
{
public:
    explicit DeferredMessageThreadAction (std::function<void()> actionToRun);
    ~DeferredMessageThreadAction();

    /** Any thread; never blocks or allocates. */
    void request() noexcept;

    /** Message thread: as request, but the run is posted at once instead of by the relay, so it
        follows within one turn of the message loop (for what the user sees follow a drag). */
    void requestFromMessageThread();

    /** Message thread: runs the action now when it was asked for since its last run. */
    void runIfRequested();

    /** Any thread: from now on the action never runs, whoever asks; a run in progress on the
        message thread is waited for first (unless this is called from inside it). An owner
        stops its actions before it destroys what they use. */
    void stop();

private:
    class Relay;
    friend class Relay;

    /** What a run posted to the message thread holds: the action until it is stopped, how
        many runs are in progress, and whether a run is on its way. */
    struct Delivery
    {
        std::mutex lock;
        std::condition_variable runEnded;
        DeferredMessageThreadAction* owner = nullptr;   // under lock; null once stopped
        int runsInProgress = 0;                         // under lock
        std::atomic<bool> posted { false };
    };

    /** The relay's thread: hands one run to the message thread. */
    void postRun();

    /** Message thread: runs the action of the delivery's owner, if any, when it was asked for;
        the owner is not stopped before the run ends, and no lock is held during it. */
    static void run (Delivery& d);

    const std::function<void()> action;
    std::atomic<bool> requested { false };
    const std::shared_ptr<Delivery> delivery = std::make_shared<Delivery>();

    JUCE_DECLARE_NON_COPYABLE (DeferredMessageThreadAction)
};
