#include "core/DeferredMessageThreadAction.h"
#include "rooms/WakeUpSignal.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/*  The process's relay: a thread that sleeps until posted and then asks the message
    thread to run every action that has a request. While requests keep coming (a host automating
    the source asks every few milliseconds) it looks for them every few milliseconds instead and
    nobody posts: the audio thread's requests make no system call. Its thread runs while any
    action exists (started by the first, joined by the last), so it never outlives the module's
    code; the object stays, so that a request racing the last action's stop finds it.
*/
class DeferredMessageThreadAction::Relay
{
public:
    static void add (DeferredMessageThreadAction* action)
    {
        Relay* relay = nullptr;

        {
            const std::lock_guard<std::mutex> lock (instanceMutex());
            auto& made = instance();

            if (made == nullptr)
                made = std::make_unique<Relay>();

            relay = made.get();
            const std::lock_guard<std::mutex> actionsLock (relay->actionsMutex);
            relay->actions.push_back (action);
        }

        relay->startIfNeeded();
    }

    static void remove (DeferredMessageThreadAction* action)
    {
        Relay* relay = nullptr;

        {
            const std::lock_guard<std::mutex> lock (instanceMutex());
            relay = instance().get();

            if (relay == nullptr)
                return;

            const std::lock_guard<std::mutex> actionsLock (relay->actionsMutex);
            relay->actions.erase (std::remove (relay->actions.begin(), relay->actions.end(), action),
                                  relay->actions.end());
        }

        // Joined outside the lock: the thread may be waiting for it.
        relay->stopIfUnused();
    }

    // Any thread, after its request is stored: posting neither blocks nor allocates, and while
    // the relay looks by itself it is not needed. The relay object lives as long as the module
    // (only its thread comes and goes), so a request made while the last action is being stopped
    // on another thread posts to a sleeping relay, never to a freed one.
    static void post() noexcept
    {
        if (auto* relay = current.load (std::memory_order_acquire); relay != nullptr && ! relay->looking.load())
            relay->wakeUp.post();
    }

    Relay()
    {
        current.store (this, std::memory_order_release);
    }

    ~Relay()
    {
        stopThread();
        current.store (nullptr, std::memory_order_release);
    }

private:
    void startIfNeeded()
    {
        const std::lock_guard<std::mutex> lock (threadMutex);

        if (! thread.joinable())
        {
            stopRequested = false;
            looking = false;
            thread = std::thread ([this] { run(); });
        }
    }

    // The thread runs while any action exists, so that it never outlives the module's code.
    void stopIfUnused()
    {
        const std::lock_guard<std::mutex> lock (threadMutex);

        {
            const std::lock_guard<std::mutex> actionsLock (actionsMutex);

            if (! actions.empty())
                return;
        }

        stopThread();
    }

    void stopThread()
    {
        if (! thread.joinable())
            return;

        stopRequested = true;
        wakeUp.post();
        thread.join();
    }

    static std::mutex& instanceMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    static std::unique_ptr<Relay>& instance()
    {
        static std::unique_ptr<Relay> relay;
        return relay;
    }

    void run()
    {
        using Clock = std::chrono::steady_clock;
        auto lastRequest = Clock::now() - std::chrono::hours (1);
        auto lastPost = lastRequest;

        while (! stopRequested.load())
        {
            if (Clock::now() - lastRequest < lookWhileRequestedWithin)
            {
                looking = true;
                wakeUp.waitFor (lookEveryMs);
            }
            else
            {
                // Cleared before the last look: a request stored meanwhile is either seen here
                // or sees the flag cleared and posts.
                looking = false;

                if (! anyNewRequest() && ! stopRequested.load())
                    wakeUp.wait();
            }

            const std::lock_guard<std::mutex> lock (actionsMutex);

            for (auto* action : actions)
            {
                if (hasNewRequest (*action))
                {
                    action->postRun();
                    lastRequest = lastPost = Clock::now();
                }
                else if (action->delivery->posted.load() && Clock::now() - lastPost < waitForMessageThreadWithin)
                {
                    // A message thread busy for a while (painting, a host's own work) has not
                    // taken the run yet: requests go on meanwhile, so the relay looks on.
                    lastRequest = Clock::now();
                }
            }
        }
    }

    // A request already handed to the message thread and not yet taken is not a new one: a
    // message thread that does not run for a second keeps the relay neither looking nor awake.
    static bool hasNewRequest (const DeferredMessageThreadAction& action) noexcept
    {
        return action.requested.load() && ! action.delivery->posted.load();
    }

    bool anyNewRequest()
    {
        const std::lock_guard<std::mutex> lock (actionsMutex);
        return std::any_of (actions.begin(), actions.end(), [] (auto* action) { return hasNewRequest (*action); });
    }

    static constexpr auto lookWhileRequestedWithin = std::chrono::milliseconds (100);
    static constexpr int lookEveryMs = 10;
    static constexpr auto waitForMessageThreadWithin = std::chrono::seconds (1);

    static inline std::atomic<Relay*> current { nullptr };

    WakeUpSignal wakeUp;
    std::mutex threadMutex;     // starting and stopping the thread
    std::mutex actionsMutex;
    std::vector<DeferredMessageThreadAction*> actions;
    std::atomic<bool> stopRequested { false }, looking { false };
    std::thread thread;
};

DeferredMessageThreadAction::DeferredMessageThreadAction (std::function<void()> actionToRun)
    : action (std::move (actionToRun))
{
    delivery->owner = this;
    Relay::add (this);
}

DeferredMessageThreadAction::~DeferredMessageThreadAction()
{
    stop();
}

void DeferredMessageThreadAction::stop()
{
    Relay::remove (this);

    // A run posted earlier finds nothing; one in progress on the message thread is waited for,
    // unless it is this thread's own (a run can only be in progress on the message thread).
    std::unique_lock<std::mutex> lock (delivery->lock);
    delivery->owner = nullptr;

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm == nullptr || ! mm->isThisTheMessageThread())
        delivery->runEnded.wait (lock, [this] { return delivery->runsInProgress == 0; });
}

void DeferredMessageThreadAction::postRun()
{
    delivery->posted = true;

    const auto sent = juce::MessageManager::callAsync ([d = delivery]
    {
        d->posted = false;
        run (*d);
    });

    if (! sent)
        delivery->posted = false;
}

void DeferredMessageThreadAction::request() noexcept
{
    // Sequentially consistent, as the relay's clearing of its looking flag: one of the two sees
    // the other's store.
    if (! requested.exchange (true))
        Relay::post();
}

void DeferredMessageThreadAction::requestFromMessageThread()
{
    requested = true;

    if (! delivery->posted.load())
        postRun();
}

void DeferredMessageThreadAction::runIfRequested()
{
    // The action may destroy its owner: what the run counts in is held here.
    const auto d = delivery;
    run (*d);
}

void DeferredMessageThreadAction::run (Delivery& d)
{
    DeferredMessageThreadAction* owner = nullptr;

    {
        const std::lock_guard<std::mutex> lock (d.lock);

        if (d.owner == nullptr || ! d.owner->requested.exchange (false, std::memory_order_acq_rel))
            return;

        owner = d.owner;
        ++d.runsInProgress;
    }

    // The action may call the host, which may wait for a thread that wants a lock of ours: none
    // is held while it runs. Its owner waits for it in stop.
    const juce::ScopeGuard ended { [&d]
    {
        const std::lock_guard<std::mutex> lock (d.lock);

        if (--d.runsInProgress == 0)
            d.runEnded.notify_all();
    } };

    if (owner->action != nullptr)
        owner->action();
}
