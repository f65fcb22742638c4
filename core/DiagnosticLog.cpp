/*
 * Keeps a bounded queue of notifications, oldest at the front, and raises changeCount on each
 * change so that a view comparing it with its last seen value knows to rebuild.
 */
#include "core/DiagnosticLog.h"

#include <algorithm>

void DiagnosticLog::add (int level, const juce::String& message, const juce::String& category)
{
    Entry entry;
    entry.sequence = nextSequence++;
    entry.level = level;
    entry.message = message;
    entry.category = category;
    entry.timeMs = juce::Time::currentTimeMillis();
    entries.push_back (std::move (entry));

    // A 51st entry makes the size 51, and one pop from the front restores 50.
    while (entries.size() > maxEntries)
        entries.pop_front();

    ++changeCount;
}

void DiagnosticLog::removeCategory (const juce::String& category)
{
    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [&] (const Entry& e) { return e.category == category; }),
                   entries.end());
    // Raised even when no entry matched.
    ++changeCount;
}

void DiagnosticLog::clear()
{
    entries.clear();
    ++changeCount;
}

int DiagnosticLog::countEntriesWithLevel (int level) const
{
    return (int) std::count_if (entries.begin(), entries.end(),
                                [level] (const Entry& e) { return e.level == level; });
}
