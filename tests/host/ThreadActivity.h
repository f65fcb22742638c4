#pragma once

// What each thread of this process has done between two moments, as the system counts it: the
// CPU time it was charged and how often it went to sleep and woke again. Read from the system's
// per-thread statistics on Linux; elsewhere nothing is read (isSupported() says so).
// Any thread may call these.

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace host
{
class ThreadActivity
{
public:
    struct Counters
    {
        juce::String name;
        double cpuSeconds = 0.0;        // user and system time charged to the thread (sampled each clock tick)
        double runSeconds = 0.0;        // time the scheduler ran it (measured at each switch)
        juce::int64 wakeUps = 0;        // times it slept and was woken (voluntary switches)
        juce::int64 preemptions = 0;    // times it was put off the CPU while runnable (load raises these)
    };

    /** Each thread's counters now, by thread id. */
    using Snapshot = std::map<int, Counters>;

    static bool isSupported();
    static Snapshot take();

    /** Each thread's counts from `before` to `after`: a thread started in between counts from
        zero; one that ended in between is missing (its counts are gone with it). */
    static std::vector<std::pair<int, Counters>> between (const Snapshot& before, const Snapshot& after);

    static juce::int64 totalWakeUps (const std::vector<std::pair<int, Counters>>& threads);
};
} // namespace host
