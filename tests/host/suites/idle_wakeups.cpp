// A loaded instance that has played and then sits idle, its window closed, as in a host's project
// that is open but stopped: the plug-in's threads must sleep. Wake-ups are counted, not CPU time,
// so a loaded machine does not change the figure: each is a thread going to sleep and being woken.

#include "../HostSuite.h"
#include "../AudioThread.h"
#include "../ThreadActivity.h"

using namespace host;

HOST_SUITE (idle_wakeups)
{
    auto& checks = context.checks;

    if (! ThreadActivity::isSupported())
    {
        checks.note ("skipped: this system's per-thread counters are not read");
        return;
    }

    // The host's threads are those that run before the plug-in is loaded: its message thread and
    // JUCE's timer thread (started here by a timer of the host's own). JUCE's VST3 hosting runs a
    // 60 Hz timer per instance to pass parameter changes on, which wakes both of them about 200
    // times a second; that is the host's doing, shown below but not judged.
    idle (1);
    const auto hostThreads = ThreadActivity::take();

    auto instance = context.createInstance (48000.0, 512);
    if (instance == nullptr)
        return;

    instance->prepareToPlay (48000.0, 512);

    {
        AudioThread audio (*instance);
        pumpUntil ([&audio] { return audio.blocks.load() >= 100; }, 10000);
    }

    // Whatever playing left to do (posted calls, the room's threads finishing) is done first.
    idle (1000);

    constexpr int seconds = 3;
    const auto before = ThreadActivity::take();
    idle (seconds * 1000);
    const auto threads = ThreadActivity::between (before, ThreadActivity::take());

    juce::int64 pluginWakeUps = 0;

    for (const auto& [tid, counts] : threads)
    {
        const auto ofHost = hostThreads.count (tid) > 0;
        pluginWakeUps += ofHost ? 0 : counts.wakeUps;

        if (counts.wakeUps > 0)
            checks.note (juce::String (ofHost ? "host " : "plug-in ") + counts.name + " (" + juce::String (tid) + "): "
                         + juce::String (counts.wakeUps) + " wake-ups, " + juce::String (counts.preemptions) + " preemptions");
    }

    // Every thread of the plug-in sleeps until it has work, its copy of JUCE's timer thread too
    // while no timer runs: a wake-up now and then is allowed, a thread that looks for work is not.
    const auto perSecond = (double) pluginWakeUps / seconds;
    checks.expect (perSecond <= 2.0, "the idle plug-in's threads wake at most twice a second ("
                                         + juce::String (perSecond, 1) + ")");
}
