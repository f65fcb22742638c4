#pragma once

#include <juce_core/juce_core.h>
#include <deque>

/** The queue of user-visible notifications: what the toast strip, the notification popup and
    the footer show.

    Message thread only: the log has no lock. Work on any other thread posts a call to the
    message thread that adds the entry there. Texts are resolved before they are posted.
*/
class DiagnosticLog
{
public:
    enum Level : int { info = 0, warning = 1, error = 2 };

    struct Entry
    {
        int sequence = 0;
        int level = info;
        juce::String message;
        juce::String category;
        juce::int64 timeMs = 0;
    };

    static constexpr size_t maxEntries = 50;

    /** Appends an entry with the next sequence number and drops the oldest beyond the cap. */
    void add (int level, const juce::String& message, const juce::String& category);

    /** Removes every entry of exactly this category (case-sensitive), keeping the others' order. */
    void removeCategory (const juce::String& category);

    /** Removes every entry; sequence numbers keep counting. */
    void clear();

    int countEntriesWithLevel (int level) const;

    // Read directly by views: a view rebuilds when changeCount differs from what it last saw.
    std::deque<Entry> entries;
    int nextSequence = 1;
    int changeCount = 0;
};
