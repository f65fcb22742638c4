#include "core/DeferredMessageThreadAction.h"
#include "rooms/WakeUpSignal.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/*  The process's relay: a thread that sleeps until posted and then asks the message
    thread to run every action that has a request. It lives while any action exists (started by
    the first, joined by the last), so it never outlives the module's code.
*/
class DeferredMessageThreadAction::Relay
{
public:
    static void add (DeferredMessageThreadAction* action)
    {
        const std::lock_guard<std::mutex> lock (instanceMutex());
        auto& relay = instance();

        if (relay == nullptr)
            relay = std::make_unique<Relay>();

        const std::lock_guard<std::mutex> actionsLock (relay->actionsMutex);
        relay->actions.push_back (action);
    }

    static void remove (DeferredMessageThreadAction* action)
    {
        std::unique_ptr<Relay> stopped;

        {
            const std::lock_guard<std::mutex> lock (instanceMutex());
            auto& relay = instance();

            if (relay == nullptr)
                return;

            {
                const std::lock_guard<std::mutex> actionsLock (relay->actionsMutex);
                relay->actions.erase (std::remove (relay->actions.begin(), relay->actions.end(), action),
                                      relay->actions.end());

                if (! relay->actions.empty())
                    return;
            }

            stopped = std::move (relay);
        }

        // Joined outside the lock: the thread may be waiting for it.
    }

    // Any thread: posting neither blocks nor allocates. The relay exists while the caller does.
    static void post() noexcept
    {
        if (auto* relay = current.load (std::memory_order_acquire))
            relay->wakeUp.post();
    }

    Relay()
    {
        current.store (this, std::memory_order_release);
        thread = std::thread ([this] { run(); });
    }

    ~Relay()
    {
        stopRequested = true;
        wakeUp.post();
        thread.join();

        // A relay started meanwhile (after the last action went and a new one came) stays.
        auto* self = this;
        current.compare_exchange_strong (self, nullptr, std::memory_order_acq_rel);
    }

private:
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
        while (! stopRequested.load())
        {
            wakeUp.wait();

            const std::lock_guard<std::mutex> lock (actionsMutex);

            for (auto* action : actions)
                if (action->requested.load (std::memory_order_acquire))
                    action->triggerAsyncUpdate();
        }
    }

    static inline std::atomic<Relay*> current { nullptr };

    WakeUpSignal wakeUp;
    std::mutex actionsMutex;
    std::vector<DeferredMessageThreadAction*> actions;
    std::atomic<bool> stopRequested { false };
    std::thread thread;
};

DeferredMessageThreadAction::DeferredMessageThreadAction (std::function<void()> actionToRun)
    : action (std::move (actionToRun))
{
    Relay::add (this);
}

DeferredMessageThreadAction::~DeferredMessageThreadAction()
{
    Relay::remove (this);
    cancelPendingUpdate();
}

void DeferredMessageThreadAction::request() noexcept
{
    if (! requested.exchange (true, std::memory_order_acq_rel))
        Relay::post();
}

void DeferredMessageThreadAction::runIfRequested()
{
    if (requested.exchange (false, std::memory_order_acq_rel) && action != nullptr)
        action();
}
