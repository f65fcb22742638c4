/*
 * Tries a list of addresses on a worker thread until one opens, then posts the outcome to the
 * message thread.
 */
#include "editor/DocumentOpenThread.h"

#include "editor/DocumentLauncher.h"

DocumentOpenThread::~DocumentOpenThread()
{
    // Must be set before the members go: the worker is destroyed first and waits for its job,
    // which polls this flag.
    closing = true;
}

void DocumentOpenThread::open (juce::StringArray addresses, std::function<void (bool opened)> onDone)
{
    worker.addJob ([this, addresses = std::move (addresses), onDone = std::move (onDone)]
    {
        const auto stopping = [this] { return closing.load(); };
        bool opened = false;

        for (const auto& address : addresses)
        {
            // A local document that is not there is never handed to the handler.
            if (address.startsWith ("file:") && ! juce::URL (address).getLocalFile().existsAsFile())
                continue;

            opened = DocumentLauncher::openAndWait (address, graceMilliseconds, stopping);
            if (opened || stopping())
                break;
        }

        // An empty list, or one whose files are all absent, reports false.
        if (! stopping() && onDone)
            juce::MessageManager::callAsync ([onDone, opened] { onDone (opened); });
    });
}
