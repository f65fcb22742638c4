// The plug-in's cost as a host pays it: the built VST3 loaded in a host process (the host
// harness's PluginHost), fed by an audio thread paced like a sound card, and the whole process's
// CPU by thread, beside a peer doing the same work (zita-convolver: the mono sum in, two outputs,
// a response as long as the plug-in's room, density 1, its own threads counted; ZitaPeer) run
// directly in the host process, the same peer built as a VST3 and hosted like the plug-in (the
// like-for-like comparison: both pay what the host's VST3 hosting costs), the host alone (its
// floor: the same audio thread and message loop, calling nothing) and the host with the instances
// loaded and prepared but never called (what hosting them costs the host's own threads, which a
// process without a VST3 does not pay). The "restart" case has the host stop and start processing
// now and then (a transport stopped and started), and reports the first call after each restart
// beside the ordinary calls.
//
// Each case runs in a fresh process of its own (this program again, with --case), so no thread of
// one case is counted in another; the cases run in rounds (every case once per round), and the
// runs' median and spread are printed, with the plug-in against the hosted peer round by round.
//
// Usage: lumisca_host_bench [--bundle Lumisca.vst3] [--peer-bundle LumiscaPeer.vst3]
//                           [--blocks 64,256,512] [--rates 48000,96000]
//                           [--instances 1,4] [--runs 3] [--seconds 5] [--room-seconds 5.22]
//                           [--watch-stalls]
//        lumisca_host_bench --restore N [--repeats R]   the large restore through the VST3 in N fresh
//                                                        processes (HostRestoreBench.cpp)

#include "bench/HostRestoreBench.h"
#include "bench/ZitaPeer.h"
#include "tests/host/PluginHost.h"
#include "tests/host/ThreadActivity.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int audioPriority = 70;
constexpr double warmUpSeconds = 2.0;
constexpr double restartSeconds = 0.25;   // the restart case: audio between a start and the next stop

struct CaseOptions
{
    juce::String kind;   // "host", "loaded" (instances loaded, never called), "zita", "peer" (the peer VST3), "plugin",
                         // "moving" (the plug-in with its source automated on a circle every 10 ms of audio),
                         // "restart" (the plug-in, the host stopping and starting processing every restartSeconds),
                         // "control" (the audio thread doing fixed work, controlShare of a period when unhindered)
                         // or "control+memory" (the same while another thread streams memory as the mixing thread does)
    double rate = 48000.0;
    int block = 256, instances = 1;
    double seconds = 5.0, roomSeconds = 0.0, controlShare = 0.15;
    juce::File bundle;   // the VST3 the case loads
    bool watchStalls = false;   // run the StallWatch beside the audio thread
};

/** A period's call: an ordinary one, one in which the host stopped and started processing
    again (setProcessing off and on, no block), or the first block after that. */
enum class CallKind { ordinary, restart, firstAfterRestart };

/** What one call cost and met: its length and its own CPU time, the times it gave the core up
    (a wait: a lock, a sleep, a fault waiting on I/O) or was made to (preempted), its page faults. */
struct CallRecord
{
    Clock::time_point start;
    double seconds = 0.0, cpuSeconds = 0.0;
    long waits = 0, preemptions = 0, faults = 0;
    CallKind kind = CallKind::ordinary;
};

//==================================================================================================
// The child: one case, printed as lines the parent reads.

/** Calls `process` once per block period from a thread at real-time priority when the system
    allows it (as hosts run their audio thread), sleeping until each block's deadline, until told
    to stop; each call's duration is kept once `measuring` is set, with the kind `process` says
    the call was. */
class PacedAudioThread
{
public:
    PacedAudioThread (double rate, int block, std::function<void()> processIn, const CallKind& kindOfCall)
        : process (std::move (processIn)), kind (kindOfCall),
          period (std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (block / rate)))
    {
        calls.reserve ((size_t) (120.0 * rate / block));
        worker = std::thread ([this] { run(); });
    }

    ~PacedAudioThread()
    {
        stop = true;
        worker.join();
    }

    std::atomic<bool> measuring { false };
    std::vector<CallRecord> calls;   // read after the thread has stopped
    bool realTime = false;
    Clock::duration period;

private:
    void run()
    {
        juce::Thread::setCurrentThreadName ("Bench audio");
        sched_param param {};
        param.sched_priority = audioPriority;
        realTime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;

        auto deadline = Clock::now();

        while (! stop.load())
        {
            deadline += period;
            std::this_thread::sleep_until (deadline);

            rusage before {}, after {};
            getrusage (RUSAGE_THREAD, &before);
            const auto start = Clock::now();
            const auto cpuStart = threadCpuSeconds();
            process();
            const auto end = Clock::now();
            const auto cpuEnd = threadCpuSeconds();
            getrusage (RUSAGE_THREAD, &after);

            if (measuring.load() && calls.size() < calls.capacity())
                calls.push_back ({ start, std::chrono::duration<double> (end - start).count(), cpuEnd - cpuStart,
                                   after.ru_nvcsw - before.ru_nvcsw, after.ru_nivcsw - before.ru_nivcsw,
                                   after.ru_minflt - before.ru_minflt + after.ru_majflt - before.ru_majflt, kind });
        }
    }

    static double threadCpuSeconds() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    std::function<void()> process;
    const CallKind& kind;
    std::atomic<bool> stop { false };
    std::thread worker;
};

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[i] = random.nextFloat() * 0.5f - 0.25f;
    }
}

/** Fixed work for the control: a dependent chain of arithmetic that stays in registers, so its
    time depends only on how long the thread holds its core. */
float spin (long iterations) noexcept
{
    float x = 1.0f;

    for (long i = 0; i < iterations; ++i)
        x = x * 0.999999f + 1.0e-7f;

    return x;
}

/** Iterations of spin per second on an unhindered core: the quickest of several tries. */
double spinRate()
{
    constexpr long tries = 2000000;
    auto best = 1.0e9;

    for (int i = 0; i < 20; ++i)
    {
        const auto start = Clock::now();
        volatile auto keep = spin (tries);
        juce::ignoreUnused (keep);
        best = std::min (best, std::chrono::duration<double> (Clock::now() - start).count());
    }

    return (double) tries / best;
}

/** Streams memory as the mixing thread does while the source moves: pieces of about 2 MB read
    and written (six components in, one blend out), 1 ms apart, over a room-sized array. */
class MemoryStream
{
public:
    MemoryStream() : worker ([this] { run(); }) {}

    ~MemoryStream()
    {
        stop = true;
        worker.join();
    }

private:
    void run()
    {
        juce::Thread::setCurrentThreadName ("Memory stream");
        constexpr size_t pieceFloats = (2u << 20) / sizeof (float) / 7, components = 6, pieces = 24;
        std::vector<float> sources (components * pieces * pieceFloats, 0.25f), blend (pieces * pieceFloats);

        for (size_t piece = 0; ! stop.load(); piece = (piece + 1) % pieces)
        {
            auto* out = blend.data() + piece * pieceFloats;
            std::fill (out, out + pieceFloats, 0.0f);

            for (size_t c = 0; c < components; ++c)
                juce::FloatVectorOperations::addWithMultiply (out, sources.data() + (c * pieces + piece) * pieceFloats,
                                                              0.1f, (int) pieceFloats);

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    std::atomic<bool> stop { false };
    std::thread worker;
};

/** Spins on another core reading the clock, and keeps every gap of at least `minimumGap` between
    two readings in which the thread did not give its core up or lose it to another thread: time
    the machine held this core off without the guest seeing it. Calls over the period that overlap
    such a gap met a stall of the machine, not of the plug-in (when the machine holds all cores
    off; a stall of the audio thread's core alone does not show here). Not real-time, so it never
    keeps the audio thread off a core. Gaps are read after the thread has stopped. */
class StallWatch
{
public:
    static constexpr auto minimumGap = std::chrono::microseconds (100);

    struct Gap
    {
        Clock::time_point from, to;
    };

    StallWatch()
    {
        gaps.reserve (100000);
        worker = std::thread ([this] { run(); });
    }

    ~StallWatch()   { stopAndJoin(); }

    void stopAndJoin()
    {
        stop = true;

        if (worker.joinable())
            worker.join();
    }

    std::vector<Gap> gaps;

private:
    static long switches() noexcept
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw + usage.ru_nivcsw;
    }

    void run()
    {
        juce::Thread::setCurrentThreadName ("Stall watch");
        auto last = Clock::now(), countedAt = last;
        auto counted = switches();

        while (! stop.load (std::memory_order_relaxed))
        {
            const auto now = Clock::now();

            if (now - last >= minimumGap)
            {
                // Only a gap in which the scheduler did not switch this thread out is the machine's.
                const auto count = switches();

                if (count == counted && gaps.size() < gaps.capacity())
                    gaps.push_back ({ last, now });

                counted = count;
                countedAt = now;
            }
            else if (now - countedAt >= std::chrono::milliseconds (1))
            {
                // Recounted often, so a switch long before a gap is not taken for one during it.
                counted = switches();
                countedAt = now;
            }

            last = Clock::now();
        }
    }

    std::atomic<bool> stop { false };
    std::thread worker;
};

/** The host's transport, playing: a host plays automation back with its transport running, and
    says so to the plug-in. Read on the audio thread only. */
struct PlayingTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (samplesPlayed);
        return info;
    }

    juce::int64 samplesPlayed = 0;
};

int runCase (const CaseOptions& options)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::Thread::setCurrentThreadName ("Host message");

    // The host's threads are those running before anything is loaded: its message thread and
    // JUCE's timer thread, which the first turn of the message loop starts.
    host::idle (1);
    const auto hostThreads = host::ThreadActivity::take();

    juce::Random random (17);
    juce::AudioBuffer<float> buffer (2, options.block);
    juce::MidiBuffer midi;
    std::function<void()> process = [&] { fillNoise (buffer, random); };

    host::HostContext context (options.bundle, {}, {});
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    std::vector<std::unique_ptr<hostbench::ZitaPeer>> peers;
    long* lateCount = nullptr;

    // The peer VST3's response as long as the in-process peer's (it reads the length when prepared).
    setenv (hostbench::peerRoomSecondsVariable, juce::String (options.roomSeconds, 6).toRawUTF8(), 1);

    const auto moving = options.kind == "moving";
    const auto restarting = options.kind == "restart";
    const auto playing = options.kind == "plugin" || moving || restarting;
    const auto control = options.kind.startsWith ("control");
    std::unique_ptr<MemoryStream> memoryStream;
    PlayingTransport transport;

    if (playing || options.kind == "loaded" || options.kind == "peer")
    {
        for (int i = 0; i < options.instances; ++i)
        {
            auto instance = context.createInstance (options.rate, options.block);

            if (instance == nullptr)
                return 1;

            // Stopped, the plug-in's controller passes each automated value on to the processor
            // from the host's message thread as well, a second stream that takes the same
            // parameter's listener lock the audio thread takes.
            instance->setPlayHead (&transport);
            instance->prepareToPlay (options.rate, options.block);
            instances.push_back (std::move (instance));
        }
    }

    // The restart case stops and starts processing through each instance's own audio processor,
    // as a host does when its transport stops and starts.
    std::vector<Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor>> processors;

    if (restarting)
    {
        for (auto& instance : instances)
        {
            processors.emplace_back (hostbench::componentOf (*instance));

            if (processors.back() == nullptr)
                return 1;
        }
    }

    // The moving source: a circle of radius 0.5 about the stage's middle in 4 s, a new point
    // every 10 ms of audio, as the host's automation passes it on before a block.
    juce::int64 samplesPlayed = 0, nextMove = 0;
    const auto moveEvery = (juce::int64) (options.rate * 0.01);
    const auto restartEvery = (juce::int64) (options.rate * restartSeconds);
    auto nextRestart = restartEvery;
    auto callKind = CallKind::ordinary;

    if (playing || options.kind == "peer")
    {
        process = [&]
        {
            // Restarting: one period with processing stopped and started again and no block,
            // then the first block after it.
            if (restarting)
            {
                callKind = callKind == CallKind::restart ? CallKind::firstAfterRestart
                         : samplesPlayed >= nextRestart  ? CallKind::restart
                                                         : CallKind::ordinary;

                if (callKind == CallKind::restart)
                {
                    for (auto& processor : processors)
                    {
                        processor->setProcessing (false);
                        processor->setProcessing (true);
                    }

                    nextRestart += restartEvery;
                    return;
                }
            }

            if (moving && samplesPlayed >= nextMove)
            {
                const auto angle = juce::MathConstants<double>::twoPi * (double) samplesPlayed / (4.0 * options.rate);
                const auto x = (float) (0.5 * std::cos (angle)), y = (float) (0.5 + 0.5 * std::sin (angle));

                for (auto& instance : instances)
                {
                    instance->getParameters()[6]->setValue ((x + 1.0f) * 0.5f);   // sourceLocationX, -1..1
                    instance->getParameters()[7]->setValue (y);                   // sourceLocationY, 0..1
                }

                nextMove += moveEvery;
            }

            for (auto& instance : instances)
            {
                fillNoise (buffer, random);
                instance->processBlock (buffer, midi);
            }

            samplesPlayed += options.block;
            transport.samplesPlayed = samplesPlayed;
        };
    }
    else if (options.kind == "zita")
    {
        for (int i = 0; i < options.instances; ++i)
        {
            peers.push_back (std::make_unique<hostbench::ZitaPeer> (options.rate, options.block, options.roomSeconds, 5000 + i));

            if (! peers.back()->ok)
                return 1;
        }

        // In place, as a host's buffer reaches the plug-in and the peer VST3.
        process = [&]
        {
            for (auto& peer : peers)
            {
                fillNoise (buffer, random);
                peer->process (buffer.getReadPointer (0), buffer.getReadPointer (1), buffer.getWritePointer (0), buffer.getWritePointer (1));
            }
        };
        lateCount = &peers.front()->late;
    }
    else if (control)
    {
        const auto iterations = (long) (options.controlShare * options.block / options.rate * spinRate());
        process = [&buffer, &random, iterations]
        {
            fillNoise (buffer, random);
            buffer.setSample (0, 0, spin (iterations));
        };

        if (options.kind == "control+memory")
            memoryStream = std::make_unique<MemoryStream>();
    }

    PacedAudioThread audio (options.rate, options.block, process, callKind);
    std::unique_ptr<StallWatch> stallWatch;

    if (options.watchStalls)
        stallWatch = std::make_unique<StallWatch>();

    host::idle ((int) (warmUpSeconds * 1000));

    const auto before = host::ThreadActivity::take();
    const auto start = Clock::now();
    audio.measuring = true;
    const auto lateBefore = lateCount != nullptr ? *lateCount : 0;
    host::idle ((int) (options.seconds * 1000));
    audio.measuring = false;
    const auto wall = std::chrono::duration<double> (Clock::now() - start).count();
    const auto threads = host::ThreadActivity::between (before, host::ThreadActivity::take());
    const auto late = lateCount != nullptr ? *lateCount - lateBefore : 0;

    if (stallWatch != nullptr)
        stallWatch->stopAndJoin();

    std::printf ("W\t%.6f\t%d\t%ld\n", wall, audio.realTime ? 1 : 0, late);

    for (const auto& [tid, counts] : threads)
    {
        // The watch spins a core of its own: it is the bench's, not the process being measured.
        if (counts.name == "Stall watch")
            continue;

        const auto ofHost = hostThreads.count (tid) > 0 && counts.name != "Host message";
        std::printf ("T\t%s%s\t%.6f\t%.6f\t%lld\n", counts.name.toRawUTF8(), ofHost ? " (host)" : "",
                     counts.runSeconds, counts.cpuSeconds, (long long) counts.wakeUps);
    }

    // The ordinary calls are summarised; the first calls after a restart are listed apart.
    std::vector<CallRecord> calls;
    juce::StringArray firstAfterRestart;
    const auto periodSeconds = std::chrono::duration<double> (audio.period).count();

    for (const auto& call : audio.calls)
    {
        if (call.kind == CallKind::ordinary)
            calls.push_back (call);
        else if (call.kind == CallKind::firstAfterRestart)
            firstAfterRestart.add (juce::String (call.seconds / periodSeconds, 6));
    }

    if (! firstAfterRestart.isEmpty())
        std::printf ("F\t%s\n", firstAfterRestart.joinIntoString (",").toRawUTF8());

    if (! calls.empty())
    {
        std::vector<double> durations;
        double sum = 0.0, cpuWorst = 0.0;

        for (const auto& call : calls)
        {
            durations.push_back (call.seconds);
            sum += call.seconds;
            cpuWorst = std::max (cpuWorst, call.cpuSeconds);
        }

        std::sort (durations.begin(), durations.end());

        // The worst calls, not only the mean: the 99th and 99.9th percentiles, the longest call,
        // the most CPU one call used, and the calls longer than the period (in periods).
        const auto over = std::count_if (durations.begin(), durations.end(), [periodSeconds] (double d) { return d > periodSeconds; });
        std::printf ("C\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\t%ld\n", sum / (double) durations.size() / periodSeconds,
                     durations[(durations.size() - 1) * 99 / 100] / periodSeconds, durations.back() / periodSeconds,
                     durations[(durations.size() - 1) * 999 / 1000] / periodSeconds, cpuWorst / periodSeconds, (long) over);

        if (stallWatch != nullptr)
        {
            // The machine's stalls in the window, and the calls over the period that met one.
            const auto measuredFrom = calls.front().start;
            long stalls = 0, overDuringStall = 0;
            double longestStall = 0.0;

            for (const auto& gap : stallWatch->gaps)
            {
                if (gap.to < measuredFrom)
                    continue;

                ++stalls;
                longestStall = std::max (longestStall, std::chrono::duration<double> (gap.to - gap.from).count());
            }

            for (const auto& call : calls)
            {
                if (call.seconds <= periodSeconds)
                    continue;

                const auto end = call.start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (call.seconds));
                overDuringStall += std::any_of (stallWatch->gaps.begin(), stallWatch->gaps.end(),
                                                [&] (const StallWatch::Gap& gap) { return gap.from < end && gap.to > call.start; }) ? 1 : 0;
            }

            std::printf ("S\t%ld\t%.6f\t%ld\n", stalls, longestStall, overDuringStall);
        }

        // The three longest calls, and what they met.
        std::sort (calls.begin(), calls.end(), [] (const CallRecord& a, const CallRecord& b) { return a.seconds > b.seconds; });

        std::printf ("V\t%ld\n", (long) std::count_if (calls.begin(), calls.end(), [] (const CallRecord& c) { return c.waits > 0; }));

        for (size_t i = 0; i < std::min<size_t> (3, calls.size()); ++i)
            std::printf ("D\t%.6f\t%.6f\t%ld\t%ld\t%ld\n", calls[i].seconds / periodSeconds, calls[i].cpuSeconds / periodSeconds,
                         calls[i].waits, calls[i].preemptions, calls[i].faults);
    }

    return 0;
}

//==================================================================================================
// The parent: every case in fresh processes, summarised.

struct CaseRun
{
    double wall = 0.0;
    std::map<juce::String, double> cpuByThread;   // seconds run, threads of one name together
    double tickedSeconds = 0.0;                    // all threads' user and system time
    std::map<juce::String, double> wakeUpsByThread;
    double callMean = 0.0, call99 = 0.0, call999 = 0.0, callWorst = 0.0, cpuWorst = 0.0;
    long late = 0, over = 0, callsThatWaited = 0;
    long stalls = -1, overDuringStall = 0;   // from the stall watch; -1 without it
    double longestStall = 0.0;
    bool realTime = false;
    juce::StringArray longestCalls;   // the longest calls and what they met, as printed
    std::vector<double> firstAfterRestart;   // the first call after each restart, of the period

    double totalShare() const
    {
        double sum = 0.0;

        for (const auto& entry : cpuByThread)
            sum += entry.second;

        return sum / wall;
    }
};

juce::String loadAverage()
{
    return juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false)
           + " (1 min), "
           + juce::File ("/proc/loadavg").loadFileAsString().fromFirstOccurrenceOf (" ", false, false)
                 .upToFirstOccurrenceOf (" ", false, false)
           + " (5 min)";
}

std::optional<CaseRun> runChild (const CaseOptions& options)
{
    juce::ChildProcess child;
    juce::StringArray command { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                "--case", options.kind, "--rate", juce::String (options.rate), "--block", juce::String (options.block),
                                "--instances", juce::String (options.instances), "--seconds", juce::String (options.seconds),
                                "--room-seconds", juce::String (options.roomSeconds, 6), "--control-share", juce::String (options.controlShare, 4),
                                "--bundle", options.bundle.getFullPathName() };

    if (options.watchStalls)
        command.add ("--watch-stalls");

    if (! child.start (command, juce::ChildProcess::wantStdOut))
        return {};

    const auto output = child.readAllProcessOutput();
    CaseRun run;
    bool complete = false;

    for (const auto& line : juce::StringArray::fromLines (output))
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", {});

        if (fields[0] == "W" && fields.size() == 4)
        {
            run.wall = fields[1].getDoubleValue();
            run.realTime = fields[2] == "1";
            run.late = fields[3].getLargeIntValue();
            complete = true;
        }
        else if (fields[0] == "T" && fields.size() == 5)
        {
            run.cpuByThread[fields[1]] += fields[2].getDoubleValue();
            run.tickedSeconds += fields[3].getDoubleValue();
            run.wakeUpsByThread[fields[1]] += fields[4].getDoubleValue();
        }
        else if (fields[0] == "C" && fields.size() == 7)
        {
            run.callMean = fields[1].getDoubleValue();
            run.call99 = fields[2].getDoubleValue();
            run.callWorst = fields[3].getDoubleValue();
            run.call999 = fields[4].getDoubleValue();
            run.cpuWorst = fields[5].getDoubleValue();
            run.over = fields[6].getLargeIntValue();
        }
        else if (fields[0] == "S" && fields.size() == 4)
        {
            run.stalls = fields[1].getLargeIntValue();
            run.longestStall = fields[2].getDoubleValue();
            run.overDuringStall = fields[3].getLargeIntValue();
        }
        else if (fields[0] == "F" && fields.size() == 2)
        {
            for (const auto& share : juce::StringArray::fromTokens (fields[1], ",", {}))
                run.firstAfterRestart.push_back (share.getDoubleValue());
        }
        else if (fields[0] == "V" && fields.size() == 2)
        {
            run.callsThatWaited = fields[1].getLargeIntValue();
        }
        else if (fields[0] == "D" && fields.size() == 6)
        {
            run.longestCalls.add (juce::String (100.0 * fields[1].getDoubleValue(), 0) + " (" + juce::String (100.0 * fields[2].getDoubleValue(), 0)
                                  + "/" + fields[3] + "/" + fields[4] + "/" + fields[5] + ")");
        }
    }

    if (! complete)
    {
        std::printf ("  case %s failed:\n%s\n", options.kind.toRawUTF8(), output.toRawUTF8());
        return {};
    }

    return run;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

struct Summary
{
    std::vector<CaseRun> runs;

    template <typename Field>
    double medianOf (Field field) const
    {
        std::vector<double> values;

        for (const auto& run : runs)
            values.push_back (field (run));

        return median (values);
    }

    double medianTotal() const { return medianOf ([] (const CaseRun& r) { return r.totalShare(); }); }

    /** Per second of the window, the median over the runs of one thread's figure. */
    double medianPerSecond (const std::map<juce::String, double> CaseRun::* figures, const juce::String& thread) const
    {
        return medianOf ([&] (const CaseRun& r)
        {
            const auto found = (r.*figures).find (thread);
            return found != (r.*figures).end() ? found->second / r.wall : 0.0;
        });
    }
};

std::vector<int> parseList (const juce::String& text)
{
    std::vector<int> values;

    for (const auto& token : juce::StringArray::fromTokens (text, ",", {}))
        values.push_back (token.getIntValue());

    return values;
}

int runAll (const juce::StringArray& args, const juce::File& bundle, const juce::File& peerBundle)
{
    auto option = [&args] (const char* name, const char* fallback)
    {
        const auto index = args.indexOf (name);
        return index >= 0 && index + 1 < args.size() ? args[index + 1] : juce::String (fallback);
    };

    const auto blocks = parseList (option ("--blocks", "64,256,512"));
    const auto rates = parseList (option ("--rates", "48000,96000"));
    const auto instanceCounts = parseList (option ("--instances", "1,4"));
    const auto runs = option ("--runs", "3").getIntValue();
    const auto seconds = option ("--seconds", "5").getDoubleValue();
    const auto kinds = juce::StringArray::fromTokens (option ("--cases", "host,control,control+memory,loaded,zita,peer,plugin,moving,restart"), ",", {});
    const auto controlShare = option ("--control-share", "0.15").getDoubleValue();
    const auto watchStalls = args.contains ("--watch-stalls");

    const auto roomSeconds = option ("--room-seconds", juce::String (hostbench::defaultRoomSeconds).toRawUTF8()).getDoubleValue();

    std::printf ("Host benchmark: %s in a host process (JUCE's VST3 hosting), one audio thread paced like a sound\n"
                 "card calling every instance in turn each period, stereo noise in; peer: zita-convolver, the mono\n"
                 "sum into two outputs, a %.2f s response (as long as the plug-in's default room, Hollow), density 1,\n"
                 "one convolver per instance, run in the host process (zita) and built as a VST3 hosted like the\n"
                 "plug-in (peer plug-in, %s); floor: the host alone; loaded: the host with the instances loaded and\n"
                 "prepared but never called. Every case in fresh processes, %d rounds of\n"
                 "%.1f s after %.1f s of warm-up; CPU = the time the scheduler ran every thread of the process\n"
                 "(schedstat), in %% of one core, median of the runs [lowest to highest]; ticks = the same from the\n"
                 "user and system time sampled at each clock tick (stat), which misses short bursts; -floor = above\n"
                 "the host alone; x peer = the process against zita-convolver's in the host process (for the peer\n"
                 "plug-in: what hosting the same work adds); less hosting = the same without what its host's own\n"
                 "threads pay for hosting (those threads loaded less alone); x peer plug-in = the plug-in's process\n"
                 "against the hosted peer's of the same round (median of the rounds), both paying the hosting; the\n"
                 "cases run in rounds, every case once per round; call = the audio thread's\n"
                 "work per period (all instances) in %% of the period, mean, 99th and 99.9th percentiles (median of the\n"
                 "runs), the longest call and the most CPU time one call used (worst of the runs), and each run's calls\n"
                 "over the period; moving = the plug-in with its source automated on a circle every 10 ms of audio;\n"
                 "restart = the plug-in with the host stopping and starting processing every %.2f s of audio (one\n"
                 "period without a block), its first call after each restart apart from the ordinary calls;\n"
                 "control = the same audio thread doing fixed work (%.0f %% of the period on an unhindered core), which\n"
                 "shows the machine's own stalls at a like exposure; control+mem = the same while another thread\n"
                 "streams memory in 2 MB pieces 1 ms apart, as the mixing thread does while the source moves; per case,\n"
                 "the three longest calls of each run with their own CPU time, the times they waited (gave the core\n"
                 "up), were preempted and page-faulted, and each run's calls that waited at all; late = zita's\n"
                 "periods whose background work was not ready (in the host process only)%s.\n"
                 "CPU: %d threads; load average at start: %s\n\n",
                 bundle.getFileName().toRawUTF8(), roomSeconds, peerBundle.getFileName().toRawUTF8(), runs, seconds,
                 warmUpSeconds, restartSeconds, 100.0 * controlShare,
                 watchStalls ? "; stall watch = a thread of the case's process spinning on another core, not\n"
                               "counted in its CPU, which keeps every gap of 0.1 ms or more between two readings of the\n"
                               "clock in which it was neither switched out nor preempted: the machine holding it off; per\n"
                               "run, those stalls, and the calls over the period that overlapped one" : "",
                 juce::SystemStats::getNumCpus(), loadAverage().toRawUTF8());

    const juce::StringArray threadNames { "Bench audio", "Host message", "JUCE Plugin Msg", "JUCE Timer", "Room mixing",
                                          "Room loading", "zita-convolver", "Memory stream", "JUCE Timer (host)" };
    // The host's threads other than its audio thread: what they pay more with instances loaded
    // is the hosting's, not the plug-in's.
    const juce::StringArray hostThreadNames { "Host message", "JUCE Timer (host)" };

    for (auto rate : rates)
    {
        for (auto block : blocks)
        {
            std::printf ("%d Hz, block %d (period %.3f ms)\n", rate, block, 1000.0 * block / rate);
            std::printf ("  %-12s %9s %22s %6s %8s %9s %12s %14s %8s %6s %7s %6s %6s %-10s %5s  by thread (%% of a core, wake-ups per second)\n",
                         "case", "instances", "process %", "ticks", "-floor", "x peer", "less hosting", "x peer plug-in",
                         "call %", "99th", "99.9th", "worst", "cpu", "over", "late");

            std::map<int, double> peerTotal, hosting;
            std::map<juce::String, double> floorByThread;
            double floor = 0.0;

            // Every case once per round, the rounds one after another: a change in the machine's
            // load while the block's cases run moves every case alike, and the plug-in and the
            // hosted peer of one round ran side by side in time.
            std::vector<CaseOptions> cases;

            for (const auto& kind : kinds)
                for (auto instances : instanceCounts)
                    if (! (kind == "host" || kind.startsWith ("control")) || instances == instanceCounts.front())
                        cases.push_back ({ kind, (double) rate, block, instances, seconds, roomSeconds, controlShare,
                                           kind == "peer" ? peerBundle : bundle, watchStalls });

            std::vector<std::vector<std::optional<CaseRun>>> byRound (cases.size());

            for (int r = 0; r < runs; ++r)
                for (size_t i = 0; i < cases.size(); ++i)
                    byRound[i].push_back (runChild (cases[i]));

            auto roundsOf = [&] (const char* kind, int instances) -> const std::vector<std::optional<CaseRun>>*
            {
                for (size_t i = 0; i < cases.size(); ++i)
                    if (cases[i].kind == kind && cases[i].instances == instances)
                        return &byRound[i];

                return nullptr;
            };

            // The plug-in's process against the hosted peer's of the same round.
            auto pairedRatios = [&] (int instances)
            {
                std::vector<double> ratios;
                const auto* plugin = roundsOf ("plugin", instances);
                const auto* peer = roundsOf ("peer", instances);

                for (size_t r = 0; plugin != nullptr && peer != nullptr && r < plugin->size(); ++r)
                    if ((*plugin)[r] && (*peer)[r] && (*peer)[r]->totalShare() > 0.0)
                        ratios.push_back ((*plugin)[r]->totalShare() / (*peer)[r]->totalShare());

                std::sort (ratios.begin(), ratios.end());
                return ratios;
            };

            for (size_t i = 0; i < cases.size(); ++i)
            {
                const auto& kind = cases[i].kind;
                const auto instances = cases[i].instances;
                Summary summary;

                for (const auto& run : byRound[i])
                    if (run)
                        summary.runs.push_back (*run);

                if (summary.runs.empty())
                    continue;

                std::vector<double> totals;

                for (const auto& run : summary.runs)
                    totals.push_back (run.totalShare());

                const auto total = summary.medianTotal();

                if (kind == "host")
                {
                    floor = total;

                    for (const auto& name : hostThreadNames)
                        floorByThread[name] = summary.medianPerSecond (&CaseRun::cpuByThread, name);
                }
                else if (kind == "loaded")
                {
                    // The host's own threads with the instances loaded, above their floor.
                    for (const auto& name : hostThreadNames)
                        hosting[instances] += summary.medianPerSecond (&CaseRun::cpuByThread, name) - floorByThread[name];
                }
                else if (kind == "zita")
                {
                    peerTotal[instances] = total;
                }

                // The plug-in and the hosted peer against the peer in the host process; the
                // plug-in against the hosted peer.
                auto against = [&] (const std::map<int, double>& totals, double value)
                {
                    const auto found = totals.find (instances);
                    return found != totals.end() && value > 0.0 ? juce::String (value / found->second, 2) : juce::String();
                };
                const auto hosted = kind == "plugin" || kind == "peer";
                const auto lessHosting = hosting.count (instances) > 0 ? total - hosting[instances] : 0.0;
                const auto paired = kind == "plugin" ? pairedRatios (instances) : std::vector<double>();
                const auto ticked = summary.medianOf ([] (const CaseRun& r) { return r.tickedSeconds / r.wall; });
                // The worst calls of every run: the longest and the most CPU one call used (of the
                // period), and each run's calls over the period.
                double worst = 0.0, cpuWorst = 0.0;
                juce::StringArray overByRun;

                for (const auto& run : summary.runs)
                {
                    worst = juce::jmax (worst, run.callWorst);
                    cpuWorst = juce::jmax (cpuWorst, run.cpuWorst);
                    overByRun.add (juce::String (run.over));
                }

                std::printf ("  %-12s %9s %6.2f [%5.2f to %5.2f] %6.2f %8.2f %9s %12s %14s %8.2f %6.2f %7.2f %6.2f %6.2f %-10s %5.0f ",
                             kind == "host" ? "host alone" : kind == "loaded" ? "loaded" : kind == "zita" ? "zita"
                                 : kind == "peer" ? "peer plug-in" : kind == "moving" ? "moving" : kind == "restart" ? "restart"
                                 : kind == "control" ? "control" : kind == "control+memory" ? "control+mem" : "plug-in",
                             kind == "host" || kind.startsWith ("control") ? "-" : juce::String (instances).toRawUTF8(),
                             100.0 * total, 100.0 * *std::min_element (totals.begin(), totals.end()),
                             100.0 * *std::max_element (totals.begin(), totals.end()), 100.0 * ticked, 100.0 * (total - floor),
                             against (peerTotal, hosted ? total : 0.0).toRawUTF8(),
                             against (peerTotal, hosted ? lessHosting : 0.0).toRawUTF8(),
                             (paired.empty() ? juce::String() : juce::String (median (paired), 2)).toRawUTF8(),
                             100.0 * summary.medianOf ([] (const CaseRun& r) { return r.callMean; }),
                             100.0 * summary.medianOf ([] (const CaseRun& r) { return r.call99; }),
                             100.0 * summary.medianOf ([] (const CaseRun& r) { return r.call999; }),
                             100.0 * worst, 100.0 * cpuWorst, overByRun.joinIntoString (",").toRawUTF8(),
                             summary.medianOf ([] (const CaseRun& r) { return (double) r.late; }));

                for (const auto& name : threadNames)
                {
                    const auto share = summary.medianPerSecond (&CaseRun::cpuByThread, name);
                    const auto wakeUps = summary.medianPerSecond (&CaseRun::wakeUpsByThread, name);

                    if (share > 0.0 || wakeUps >= 1.0)
                        std::printf (" %s %.2f/%.0f", name.toRawUTF8(), 100.0 * share, wakeUps);
                }

                std::printf ("%s\n", summary.runs.front().realTime ? "" : " (audio thread not real-time)");

                juce::StringArray longest, waited;

                for (const auto& run : summary.runs)
                {
                    longest.add (run.longestCalls.joinIntoString (", "));
                    waited.add (juce::String (run.callsThatWaited));
                }

                std::printf ("    longest calls by run, %% of the period (cpu/waits/preempted/faults): %s; calls that waited: %s\n",
                             longest.joinIntoString ("; ").toRawUTF8(), waited.joinIntoString (",").toRawUTF8());

                // Each first call after a restart against the 99.9th percentile of its own run's
                // ordinary calls.
                std::vector<double> firstCalls;
                int aboveOrdinary = 0;

                for (const auto& run : summary.runs)
                {
                    firstCalls.insert (firstCalls.end(), run.firstAfterRestart.begin(), run.firstAfterRestart.end());
                    aboveOrdinary += (int) std::count_if (run.firstAfterRestart.begin(), run.firstAfterRestart.end(),
                                                          [&run] (double share) { return share > run.call999; });
                }

                if (! firstCalls.empty())
                    std::printf ("    first call after a restart, %% of the period: median %.2f, worst %.2f; %d of %d above their run's "
                                 "ordinary 99.9th percentile (median of the runs %.2f)\n",
                                 100.0 * median (firstCalls), 100.0 * *std::max_element (firstCalls.begin(), firstCalls.end()),
                                 aboveOrdinary, (int) firstCalls.size(),
                                 100.0 * summary.medianOf ([] (const CaseRun& r) { return r.call999; }));

                if (summary.runs.front().stalls >= 0)
                {
                    juce::StringArray stalls, overDuringStall;
                    double longestStall = 0.0;

                    for (const auto& run : summary.runs)
                    {
                        stalls.add (juce::String (run.stalls));
                        overDuringStall.add (juce::String (run.overDuringStall) + " of " + juce::String (run.over));
                        longestStall = juce::jmax (longestStall, run.longestStall);
                    }

                    std::printf ("    stall watch by run: stalls of the machine %s (longest %.2f ms); calls over the period during one: %s\n",
                                 stalls.joinIntoString (",").toRawUTF8(), 1000.0 * longestStall,
                                 overDuringStall.joinIntoString (", ").toRawUTF8());
                }
                std::fflush (stdout);
            }

            for (auto instances : instanceCounts)
            {
                const auto paired = pairedRatios (instances);

                if (! paired.empty())
                    std::printf ("  x peer plug-in, round by round, %d instance%s: median %.2f [%.2f to %.2f], %d of %d rounds at most 1\n",
                                 instances, instances == 1 ? "" : "s", median (paired), paired.front(), paired.back(),
                                 (int) std::count_if (paired.begin(), paired.end(), [] (double x) { return x <= 1.0; }),
                                 (int) paired.size());
            }

            std::printf ("\n");
        }
    }

    std::printf ("Load average at end: %s\n", loadAverage().toRawUTF8());
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    if (args.contains ("--help"))
    {
        std::printf ("usage: lumisca_host_bench [--bundle Lumisca.vst3] [--peer-bundle LumiscaPeer.vst3]\n"
                     "                          [--blocks 64,256,512] [--rates 48000,96000]\n"
                     "                          [--instances 1,4] [--runs 3] [--seconds 5] [--room-seconds 5.22]\n"
                     "                          [--cases host,control,control+memory,loaded,zita,peer,plugin,moving,restart]\n"
                     "                          [--control-share 0.15] [--watch-stalls]\n"
                     "       lumisca_host_bench --restore N [--repeats 5]   (the large restore through the VST3 in N fresh\n"
                     "                                                      processes, then R more times each)\n");
        return 0;
    }

    auto fileArgument = [&args] (const char* name, const char* fallback)
    {
        const auto index = args.indexOf (name);
        return juce::File (index >= 0 && index + 1 < args.size() ? args[index + 1] : juce::String (fallback));
    };
    const auto bundle = fileArgument ("--bundle", LUMISCA_VST3_BUNDLE);
    const auto peerBundle = fileArgument ("--peer-bundle", LUMISCA_PEER_VST3_BUNDLE);
    const auto caseIndex = args.indexOf ("--case");

    const auto repeatsIndex = args.indexOf ("--repeats");
    const auto repeats = repeatsIndex >= 0 ? args[repeatsIndex + 1].getIntValue() : 5;

    if (args.contains ("--restore-case"))
        return hostbench::runRestoreCase (bundle, args[args.indexOf ("--restore-case") + 1], repeats);

    if (args.contains ("--restore"))
        return hostbench::runRestores (args[args.indexOf ("--restore") + 1].getIntValue(), repeats, bundle);

    if (caseIndex < 0)
        return runAll (args, bundle, peerBundle);

    auto value = [&args] (const char* name) { return args[args.indexOf (name) + 1]; };
    CaseOptions options;
    options.kind = args[caseIndex + 1];
    options.rate = value ("--rate").getDoubleValue();
    options.block = value ("--block").getIntValue();
    options.instances = value ("--instances").getIntValue();
    options.seconds = value ("--seconds").getDoubleValue();
    options.roomSeconds = value ("--room-seconds").getDoubleValue();
    options.controlShare = value ("--control-share").getDoubleValue();
    options.bundle = bundle;
    options.watchStalls = args.contains ("--watch-stalls");
    return runCase (options);
}
