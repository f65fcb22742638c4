#pragma once

#include "ui_kit/SerialJobThread.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

/** Opens documents through the desktop's handler on a thread of its own, so that waiting for the
    handler's verdict never blocks the window, nor does looking for a local document. A request
    tries its addresses in order, skipping local files that do not exist, and stops at the first
    that opens; its callback then learns on the message thread whether any did.
    Requests run one after another.

    Message thread: the constructor, open and the destructor, which tells a running request to
    stop (it stops waiting for the handler within about a tenth of a second and reports nothing)
    and waits for it, however long a busy machine takes to schedule it: the thread is never
    killed. The callback runs on the message thread and must itself check that what it touches
    still exists. */
class DocumentOpenThread
{
public:
    /** How long a handler that is still running counts as showing the document. */
    static constexpr int graceMilliseconds = 2000;

    DocumentOpenThread() = default;
    ~DocumentOpenThread();

    void open (juce::StringArray addresses, std::function<void (bool opened)> onDone);

private:
    std::atomic<bool> closing { false };
    SerialJobThread worker { "Lumisca document opener" };   // declared last: ends before `closing`

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DocumentOpenThread)
};
