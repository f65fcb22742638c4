#include "editor/DocumentOpenThread.h"

#include "editor/DocumentLauncher.h"

DocumentOpenThread::DocumentOpenThread() : juce::Thread ("Lumisca document opener") {}

DocumentOpenThread::~DocumentOpenThread()
{
    stopThread (1000);
}

void DocumentOpenThread::open (juce::StringArray addresses, std::function<void (bool opened)> onDone)
{
    {
        const juce::ScopedLock sl (lock);
        requests.push_back ({ std::move (addresses), std::move (onDone) });
    }

    if (! isThreadRunning())
        startThread();

    notify();
}

void DocumentOpenThread::run()
{
    while (! threadShouldExit())
    {
        Request request;
        {
            const juce::ScopedLock sl (lock);
            if (! requests.empty())
            {
                request = std::move (requests.front());
                requests.pop_front();
            }
        }

        if (request.addresses.isEmpty() && ! request.onDone)
        {
            wait (-1);
            continue;
        }

        bool opened = false;
        for (const auto& address : request.addresses)
        {
            // A local document that is not there is never handed to the handler.
            if (address.startsWith ("file:") && ! juce::URL (address).getLocalFile().existsAsFile())
                continue;

            opened = DocumentLauncher::openAndWait (address, graceMilliseconds, [this] { return threadShouldExit(); });
            if (opened || threadShouldExit())
                break;
        }

        if (threadShouldExit())
            return;

        if (request.onDone)
            juce::MessageManager::callAsync ([onDone = std::move (request.onDone), opened] { onDone (opened); });
    }
}
