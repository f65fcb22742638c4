#pragma once

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>

/** Opens documents through the desktop's handler on a thread of its own, so that waiting for the
    handler's verdict never blocks the window, nor does looking for a local document. A request
    tries its addresses in order, skipping local files that do not exist, and stops at the first
    that opens; its callback then learns on the message thread whether any did.
    Requests run one after another.

    Message thread: the constructor, open and the destructor, which stops the thread within about
    a tenth of a second (a request cut short reports nothing). The callback runs on the message
    thread and must itself check that what it touches still exists. */
class DocumentOpenThread : private juce::Thread
{
public:
    /** How long a handler that is still running counts as showing the document. */
    static constexpr int graceMilliseconds = 2000;

    DocumentOpenThread();
    ~DocumentOpenThread() override;

    void open (juce::StringArray addresses, std::function<void (bool opened)> onDone);

private:
    struct Request
    {
        juce::StringArray addresses;
        std::function<void (bool)> onDone;
    };

    void run() override;

    juce::CriticalSection lock;
    std::deque<Request> requests;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DocumentOpenThread)
};
