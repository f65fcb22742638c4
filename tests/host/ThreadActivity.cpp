/*
 * Reads per-thread CPU time and context switches from /proc/self/task and turns two readings into
 * differences. A caller takes a snapshot, lets the work run, takes another and passes both to
 * between(), whose list totalWakeUps() can sum. The counters are running totals since each thread
 * began, so one snapshot alone does not describe an interval.
 */
#include "ThreadActivity.h"

#if JUCE_LINUX
 #include <dirent.h>
 #include <unistd.h>
 #include <fstream>
 #include <sstream>
#endif

namespace host
{
#if JUCE_LINUX
namespace
{
    std::string readWhole (const std::string& path)
    {
        // A file that cannot be opened gives an empty string, which readThread relies on to notice
        // a thread that has ended.
        std::ifstream file (path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    bool readThread (const std::string& folder, ThreadActivity::Counters& counters)
    {
        // stat: "tid (name) state ..." with user and system time as fields 14 and 15; the name
        // may hold spaces and parentheses, so fields are counted after its last ')'.
        const auto stat = readWhole (folder + "/stat");
        const auto nameEnd = stat.rfind (')');

        if (nameEnd == std::string::npos)
            return false;

        std::istringstream fields (stat.substr (nameEnd + 2));
        std::string field;
        unsigned long long userTicks = 0, systemTicks = 0;

        // Counting starts at 3 because the text left after the name begins with the state, the
        // third field.
        for (int index = 3; index <= 15 && fields >> field; ++index)
        {
            if (index == 14) userTicks = std::stoull (field);
            if (index == 15) systemTicks = std::stoull (field);
        }

        static const auto ticksPerSecond = (double) sysconf (_SC_CLK_TCK);
        // At 100 ticks a second, 130 user and 20 system ticks make 1.5 s.
        counters.cpuSeconds = (double) (userTicks + systemTicks) / ticksPerSecond;

        // schedstat: nanoseconds on the CPU first.
        double runNanoseconds = 0.0;
        // When the file is missing or empty the value stays 0.
        std::istringstream (readWhole (folder + "/schedstat")) >> runNanoseconds;
        counters.runSeconds = runNanoseconds * 1.0e-9;

        auto name = readWhole (folder + "/comm");
        counters.name = juce::String (name).trimEnd();

        std::istringstream status (readWhole (folder + "/status"));
        std::string line;

        while (std::getline (status, line))
        {
            const auto value = [&line] { return (juce::int64) std::atoll (line.substr (line.find (':') + 1).c_str()); };

            // The match must be at the line's start: "nonvoluntary_ctxt_switches:" contains this
            // key, and a search anywhere would take both lines.
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                counters.wakeUps = value();
            else if (line.rfind ("nonvoluntary_ctxt_switches:", 0) == 0)
                counters.preemptions = value();
        }

        return true;
    }
}

bool ThreadActivity::isSupported() { return true; }

ThreadActivity::Snapshot ThreadActivity::take()
{
    Snapshot snapshot;

    if (auto* folder = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (folder))
        {
            // "." and ".." convert to 0 and are skipped below.
            const auto tid = std::atoi (entry->d_name);
            Counters counters;

            // A thread that ends between the listing and the read is left out.
            if (tid > 0 && readThread (std::string ("/proc/self/task/") + entry->d_name, counters))
                snapshot[tid] = counters;
        }

        closedir (folder);
    }

    return snapshot;
}
#else
bool ThreadActivity::isSupported() { return false; }
// Empty snapshots still work with the functions below, giving no threads and a total of 0.
ThreadActivity::Snapshot ThreadActivity::take() { return {}; }
#endif

std::vector<std::pair<int, ThreadActivity::Counters>> ThreadActivity::between (const Snapshot& before, const Snapshot& after)
{
    std::vector<std::pair<int, Counters>> threads;

    for (const auto& [tid, now] : after)
    {
        auto counts = now;
        const auto earlier = before.find (tid);

        // A thread with 120 wake-ups before and 150 after counts 30; one absent before keeps its
        // full figure.
        if (earlier != before.end())
        {
            counts.cpuSeconds -= earlier->second.cpuSeconds;
            counts.runSeconds -= earlier->second.runSeconds;
            counts.wakeUps -= earlier->second.wakeUps;
            counts.preemptions -= earlier->second.preemptions;
        }

        threads.emplace_back (tid, counts);
    }

    return threads;
}

juce::int64 ThreadActivity::totalWakeUps (const std::vector<std::pair<int, Counters>>& threads)
{
    juce::int64 total = 0;

    // Sums every thread in the list, the one that took the snapshots included.
    for (const auto& thread : threads)
        total += thread.second.wakeUps;

    return total;
}
} // namespace host
