// Convolution benchmark: what a user feels from the room path at small host blocks, beside
// zita-convolver and juce::dsp::Convolution at equal geometry, in one run.
//
// Sections (all by default):
//   callbacks  Host blocks paced like a sound card. For every rate, room length and host block:
//              our room path (RoomConvolver in the default mode, configured as the processor does
//              it) steady, during the browser's room changes (built on a worker, then queued),
//              while the source moves from another thread and while the host automates the
//              source position inside the callback; zita-convolver and
//              juce::dsp::Convolution on the room's blend, steady (JUCE also while it loads a new
//              response). Per case: the mean, 99.9th-percentile and worst call as a share of the
//              block period, calls over half the period and over the period, and the mean CPU of
//              all threads (time inside the calls plus every other thread's CPU) as a share of
//              one core.
//   loading    Building and committing a room, and one re-mix of six components (10 s room).
//   idle       Whole processors with the default room, fed silence: the CPU and wake-ups of
//              every thread of the process while nothing changes, with one and with several
//              instances, so that what the process pays once is told apart from each instance.
//   processor  Whole processors (processBlock, default parameters, the built-in Hollow room) paced
//              like a sound card at 48 kHz, beside the room path alone and zita-convolver on a
//              response of the same length: per-call mean and percentiles as a share of the
//              period, what the path around the convolution costs, and every thread's CPU by
//              name, with one and with several instances.
//   kernels    The FFT pair and the spectrum product the engines spend their time in.
//
// Usage: lumisca_convolution_bench [--quick] [--sections callbacks,loading,idle,processor,kernels]
//          [--cases steady,change,moves,automation,zita,juce] [--seconds S]
//          [--rates 44100,48000,96000] [--rooms 3,10] [--blocks 32,64,128,256,512] [--instances N]

#include "core/LumiscaAudioProcessor.h"
#include "core/RoomLoadResult.h"
#include "rooms/RoomConvolver.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <fftw3.h>
#include <zita-convolver.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <map>
#include <numeric>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Measures how long audio callbacks take and how much CPU they and the threads behind them use,
// then prints tables. main turns the command line into an Options and passes it to the section
// functions, which build noise rooms from fixed seeds so that compared engines get equal data. For
// the paced engine cases, a section hands a lambda doing one host block to runPaced, which times
// it on absolute deadlines and returns a CallbackResult for printing. Background activity comes
// from a Driver thread, which has to be joined before the engine it uses goes away. Whole
// processors, partly made by the factory declared here, run on an audio thread of their own while
// the calling thread runs the message loop, and their threads are compared by two samples of
// /proc.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
    using Clock = std::chrono::steady_clock;

    // Rooms, inputs, host blocks and processor layouts are all made with this count, and the mono
    // sums read channels 0 and 1 directly, so another value needs more than a change here.
    constexpr int numChannels = 2;
    // The tail start also sets JUCE's head size in benchJuce. The printed geometry labels and the
    // table text spell out 8192 and 256 as literals, so they have to be changed together with
    // these values.
    constexpr int defaultHeadBlock = 256, defaultTailStart = 8192;   // the default mode, "T8192"

    struct Options
    {
        // The idle section measures for twice this long, and for at least four seconds.
        double seconds = 2.0;   // measured audio per callback case, after a short warm-up
        std::vector<int> rates { 44100, 48000, 96000 };
        std::vector<int> roomSeconds { 3, 10 };
        std::vector<int> hostBlocks { 32, 64, 128, 256, 512 };
        // Compared token by token in runs(), so a name has to match what caseName() returns, or
        // "zita" or "juce", exactly.
        std::string cases = "steady,change,moves,automation,zita,juce";
        // Set by --processor-blocks alone; --blocks changes hostBlocks and leaves this list as it
        // is.
        std::vector<int> processorBlocks { 64, 256, 512 };
        // main keeps this at 2 or more, because benchIdle divides by instances - 1 to separate the
        // cost of one instance from what the process pays once.
        int instances = 4;
        bool callbacks = true, loading = true, idle = true, processor = true, kernels = true;

        // Matches whole, case-sensitive tokens: with cases = "steady,zita", "zita" runs and "zit"
        // does not. A space after a comma becomes part of the token and prevents a match.
        bool runs (const char* name) const   { return juce::StringArray::fromTokens (cases, ",", "").contains (name); }
    };

    // A double counts whole nanoseconds exactly up to 2^53, about 104 days of CPU time, so
    // differences of two readings lose nothing in a run of this length.
    double cpuNanos (clockid_t clock)
    {
        timespec ts {};
        clock_gettime (clock, &ts);
        return (double) ts.tv_sec * 1.0e9 + (double) ts.tv_nsec;
    }

    // CPU of every thread but the calling one.
    double otherThreadsCpuNanos()
    {
        // Take both readings of an interval on the same thread, since the subtracted clock is the
        // caller's own. The two clocks are read one after the other, so a difference of two
        // results can come out slightly below zero; runPaced clamps it.
        return cpuNanos (CLOCK_PROCESS_CPUTIME_ID) - cpuNanos (CLOCK_THREAD_CPUTIME_ID);
    }

    double millisSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    // Takes a copy, so the caller's order survives the sort. With an even count it returns the
    // upper of the two middle values: {1, 2, 3, 4} gives index 2, the 3. An empty list gives 0.
    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    }

    // Tokens that are not positive integers are dropped without a message: "32,,x,64" gives 32 and
    // 64. If nothing is left, the list is empty and the loops over it simply run no case.
    std::vector<int> parseList (const std::string& text)
    {
        std::vector<int> values;

        for (auto& token : juce::StringArray::fromTokens (juce::String (text), ",", ""))
            if (token.getIntValue() > 0)
                values.push_back (token.getIntValue());

        return values;
    }

    std::string loadAverage()
    {
        // The first three fields of the file are the averages over 1, 5 and 15 minutes. If the
        // file cannot be read, the strings stay empty and only the labels are printed.
        std::ifstream file ("/proc/loadavg");
        std::string one, five, fifteen;
        file >> one >> five >> fifteen;
        return one + " (1 min), " + five + " (5 min), " + fifteen + " (15 min)";
    }

    std::string cpuModel()
    {
        std::ifstream cpuInfo ("/proc/cpuinfo");
        std::string line;

        // The first matching line is enough, as the file repeats it for each logical CPU. The + 2
        // skips the colon and the space after it. Systems whose cpuinfo has no such line report
        // "unknown".
        while (std::getline (cpuInfo, line))
            if (line.rfind ("model name", 0) == 0)
                return line.substr (line.find (':') + 2);

        return "unknown";
    }

    // Returns the smallest power of two that is not below n: 256 stays 256, 300 gives 512, and 1
    // or less gives 1. n may be at most 2^30, the largest power of two an int can hold.
    int nextPowerOfTwo (int n)
    {
        int p = 1;

        while (p < n)
            p <<= 1;

        return p;
    }

    //==============================================================================
    // Six components of decaying noise, each with its own seed, as a loaded room hands them over.
    RoomConvolver::ComponentIRs makeRoomOfLength (int length, int seed)
    {
        RoomConvolver::ComponentIRs components;

        for (int c = 0; c < RoomConvolver::numComponents; ++c)
        {
            auto& component = components[(size_t) c];
            component.setSize (numChannels, length);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                // The step of 10 per component leaves space for the channel number, so each
                // channel of each component has a seed of its own. With six components, seed 5000
                // uses 5000 to 5051, which keeps clear of the second room's seeds from 6000 on.
                juce::Random random (seed + 10 * c + channel);
                auto* data = component.getWritePointer (channel);

                // The exponent reaches -6.9 at the end of the buffer and e^-6.9 is about 0.001, so
                // the noise falls by 60 dB over the room's length, whatever that length is. The
                // factor 0.1 keeps the peaks below 0.1.
                for (int i = 0; i < length; ++i)
                    data[i] = (random.nextFloat() * 2.0f - 1.0f) * 0.1f * std::exp (-6.9f * (float) i / (float) length);
            }
        }

        return components;
    }

    // The length is cut to whole samples: 3 s at 44100 Hz gives 132300.
    RoomConvolver::ComponentIRs makeRoom (double rate, int seconds, int seed)
    {
        return makeRoomOfLength ((int) (seconds * rate), seed);
    }

    // Every component above the mix's skipping threshold, so that a mix sums all six.
    RoomConvolver::Weights spreadWeights (int index)
    {
        // With six components the weights add up to 0.9 + 5 * 0.1 = 1.4; they are not normalised.
        // The index wraps around, so two successive indices put the peak on different components
        // and setting them in turn is a real change of the mix.
        RoomConvolver::Weights w;
        w.fill (0.1f);
        w[(size_t) (index % RoomConvolver::numComponents)] = 0.9f;
        return w;
    }

    // A source circling the stage once every two seconds: smooth weights that sum to one.
    RoomConvolver::Weights circlingWeights (double seconds)
    {
        RoomConvolver::Weights w;
        float sum = 0.0f;

        for (size_t i = 0; i < w.size(); ++i)
        {
            // Each component sits at its own angle on the circle, and the cosine is largest when
            // the source points at it. Negative values are cut to 0 before squaring. At 0 s with
            // six components the raw weights are 1.02, 0.27, 0.02, 0.02, 0.02 and 0.27.
            const auto c = std::cos (juce::MathConstants<double>::twoPi * (seconds / 2.0 - (double) i / (double) w.size()));
            // The floor of 0.02 keeps each weight above zero, and with it the sum that the weights
            // are divided by below. In the example of 0 s the sum is 1.62, so the first component
            // ends at about 0.63.
            w[i] = (float) std::max (0.0, c) * (float) std::max (0.0, c) + 0.02f;
            sum += w[i];
        }

        for (auto& v : w)
            v /= sum;

        return w;
    }

    // Adds the weighted components up into one stereo response, which gives engines that know
    // nothing of components the same sound to convolve. The length is taken from the first
    // component, so the others must be at least as long; makeRoomOfLength makes them equal.
    juce::AudioBuffer<float> blendOf (const RoomConvolver::ComponentIRs& room, const RoomConvolver::Weights& weights)
    {
        juce::AudioBuffer<float> blend (numChannels, room.front().getNumSamples());
        blend.clear();

        for (size_t c = 0; c < room.size(); ++c)
            for (int channel = 0; channel < numChannels; ++channel)
                blend.addFrom (channel, 0, room[c], channel, 0, blend.getNumSamples(), weights[c]);

        return blend;
    }

    // One second of noise between -0.25 and 0.25. The seeds are fixed, so each engine that is
    // compared gets the same samples, and different ones in the two channels.
    juce::AudioBuffer<float> makeInput (double rate)
    {
        juce::AudioBuffer<float> input (numChannels, (int) rate);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            juce::Random random (2000 + channel);

            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (channel, i, (random.nextFloat() - 0.5f) * 0.5f);
        }

        return input;
    }

    // Copies the input's call-th block into `block` (wrapping around the input).
    void fillBlock (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& input, long call)
    {
        const auto length = block.getNumSamples();
        // Only whole blocks are used: 48000 samples hold 93 blocks of 512, the last 384 samples
        // are never read, and call 93 starts again at sample 0. The input has to hold at least one
        // block, as this count is the divisor below.
        const auto blocksInInput = input.getNumSamples() / length;
        const auto start = (int) (call % blocksInInput) * length;

        for (int channel = 0; channel < numChannels; ++channel)
            block.copyFrom (channel, 0, input, channel, start, length);
    }

    //==============================================================================
    struct CallbackResult
    {
        // Stays false when an engine could not be set up; the row then shows the failure text in
        // place of figures.
        bool ran = false;
        std::string failure;
        long calls = 0;
        // Stored as fractions, 1.0 being a full block period; printing multiplies by 100.
        double meanShare = 0.0, p999Share = 0.0, worstShare = 0.0;   // of the block period
        long overHalf = 0, overPeriod = 0;
        double worstCpuShare = 0.0;   // the callback thread's own CPU in its costliest call
        long cpuOverHalf = 0;         // calls whose own CPU exceeded half the period
        double cpuShare = 0.0;        // of one core: time inside the calls plus every other thread
        double threadsShare = 0.0;    // of one core: the other threads alone
        long late = 0;                // calls whose background work was not ready (zita)

        // Ours: what the calls did (the engines' count of their work; see ConvolutionWork).
        bool counted = false;
        double slowestWork = 0.0;     // the 0.1 % slowest calls' mean work, of the most any call did
        double heavyNs50 = 0.0, heavyNs99 = 0.0;   // ns per unit of work in the heavy calls (at least half the most)
        double slowWoke = 0.0, allWoke = 0.0;       // calls that posted a wake-up: among the slowest, among all
        double slowTookUp = 0.0, allTookUp = 0.0;   // calls that made a mix live: among the slowest, among all
    };

    // Leaves ran at false, which is what makes printCallbackRow print the reason.
    CallbackResult failed (std::string why)
    {
        CallbackResult r;
        r.failure = std::move (why);
        return r;
    }

    // The callback thread ranks above zita's workers, so under SCHED_FIFO a worker that is still
    // busy cannot keep the callback off its core. main prints 70 and 60 as literal text.
    constexpr int audioPriority = 70, backgroundPriority = 60;

    // Real-time priority for the calling thread while it lives, as hosts give their audio thread
    // (when the system allows it; the header says whether it did).
    struct RealTimeScope
    {
        RealTimeScope()
        {
            // The old policy has to be read before it is replaced, since the destructor puts it
            // back. Both ends act on pthread_self(), so the object must be destroyed on the thread
            // that made it.
            pthread_getschedparam (pthread_self(), &previousPolicy, &previous);
            sched_param param {};
            param.sched_priority = audioPriority;
            // A refusal, usual without the right to real-time scheduling, is no error here: the
            // thread keeps its priority and the measurement goes on.
            granted = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
        }

        ~RealTimeScope()
        {
            if (granted)
                pthread_setschedparam (pthread_self(), previousPolicy, &previous);
        }

        // Raises and restores the calling thread once, only to learn whether it is allowed. The
        // result is copied before the probe's destructor runs.
        static bool isAvailable()
        {
            const RealTimeScope probe;
            return probe.granted;
        }

        int previousPolicy = SCHED_OTHER;
        sched_param previous {};
        bool granted = false;
    };

    // Calls `process` once per block period, as a sound card's callback thread does, for `seconds`
    // of audio after 0.3 s of warm-up. `process` returns true when it skipped late work.
    template <typename Process>
    CallbackResult runPaced (Process&& process, int hostBlock, double rate, double seconds,
                             std::vector<double>* measuredDurations = nullptr)
    {
        // Declared first so that it covers the warm-up as well as the measured calls; the old
        // priority returns when the function ends.
        const RealTimeScope realTime;

        // For a block of 64 at 48 kHz the period is 1.333 ms, so the warm-up is about 225 calls
        // and two seconds of audio about 1500. At least one call is measured, because the results
        // below index into the durations and divide by their count.
        const auto periodSeconds = hostBlock / rate;
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (periodSeconds));
        const auto periodNs = periodSeconds * 1.0e9;
        const auto warmUpCalls = (long) (0.3 / periodSeconds);
        const auto calls = std::max (1L, (long) (seconds / periodSeconds));

        // Sized before the first call, so that storing a result in the paced loop never allocates
        // memory.
        std::vector<double> durations ((size_t) calls), ownCpu ((size_t) calls);
        CallbackResult r;
        long call = 0;
        auto next = Clock::now();

        for (; call < warmUpCalls; ++call)
        {
            process (call);
            // The deadline moves by one period from the previous deadline, not from the time of
            // waking, so late wake-ups do not add up. After a call that overran, sleep_until
            // returns at once until the schedule is caught up, much as a sound card keeps its own
            // time.
            std::this_thread::sleep_until (next += period);
        }

        // Read after the warm-up, so the work other threads did until then stays out of the
        // figures. Work queued in the warm-up and done later still counts.
        const auto threadsStart = otherThreadsCpuNanos();
        const auto wallStart = Clock::now();

        // The call number runs on from the warm-up without a gap. The input position and the
        // automation time are derived from it, so starting again at 0 would make both jump at the
        // first measured call.
        for (long i = 0; i < calls; ++i, ++call)
        {
            // The CPU clock is read outside the wall-clock pair: before start here, and after the
            // duration is stored below. The duration thus holds little but the call, while the CPU
            // figure also takes in the wall-clock readings.
            const auto cpuStart = cpuNanos (CLOCK_THREAD_CPUTIME_ID);
            const auto start = Clock::now();
            r.late += process (call) ? 1 : 0;
            durations[(size_t) i] = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count();
            ownCpu[(size_t) i] = cpuNanos (CLOCK_THREAD_CPUTIME_ID) - cpuStart;
            std::this_thread::sleep_until (next += period);
        }

        // The wall time includes the sleeps between calls, which is what makes the CPU figures a
        // share of one core over real time.
        const auto wallNs = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - wallStart).count();
        const auto threadsNs = std::max (0.0, otherThreadsCpuNanos() - threadsStart);
        double inCalls = 0.0;

        for (auto d : durations)
        {
            inCalls += d;
            // The counts overlap: a call longer than the period is in both overHalf and
            // overPeriod.
            r.overHalf += d > 0.5 * periodNs ? 1 : 0;
            r.overPeriod += d > periodNs ? 1 : 0;
        }

        for (auto c : ownCpu)
        {
            // Kept apart from the wall-clock durations because the two tell different things: a
            // call can be long while using little CPU, when its thread waited or was held off the
            // core.
            r.worstCpuShare = std::max (r.worstCpuShare, c / periodNs);
            r.cpuOverHalf += c > 0.5 * periodNs ? 1 : 0;
        }

        // Copied before the sort below. describeWork pairs these values with its work records by
        // index, so they have to be in call order.
        if (measuredDurations != nullptr)
            *measuredDurations = durations;

        std::sort (durations.begin(), durations.end());
        r.ran = true;
        r.calls = calls;
        r.meanShare = inCalls / (double) calls / periodNs;
        // Index of the 99.9th percentile in ascending order, rounded down. With 1500 calls, 0.999
        // * 1499 = 1497.5 gives index 1497, the third slowest call, so short runs rest this figure
        // on very few calls.
        r.p999Share = durations[(size_t) std::floor (0.999 * (double) (calls - 1))] / periodNs;
        r.worstShare = durations.back() / periodNs;
        // Time inside the calls is wall time, so a callback that waits counts as if it were busy.
        // The pacing thread's own work between calls is in neither term.
        r.cpuShare = (inCalls + threadsNs) / wallNs;
        r.threadsShare = threadsNs / wallNs;
        return r;
    }

    // Runs `body` on its own thread every `intervalMs` until stopped: a host automating, a loader.
    class Driver
    {
    public:
        // The body runs once at once, and then again after each pause. The pause starts when the
        // body returns, so the real interval is intervalMs plus the time the body takes: a room
        // build of 300 ms with a pause of 500 ms comes round every 800 ms.
        Driver (int intervalMs, std::function<void (double secondsSinceStart)> body)
            : thread ([this, intervalMs, body = std::move (body)]
              {
                  const auto start = Clock::now();

                  while (! stop.load())
                  {
                      body (millisSince (start) / 1000.0);
                      std::this_thread::sleep_for (std::chrono::milliseconds (intervalMs));
                  }
              })
        {}

        // Waits for a body that is running and for the rest of its pause, so this can take a full
        // interval or longer. Once it returns the body will not run again, and what it captured by
        // reference may be destroyed.
        ~Driver()
        {
            stop = true;
            thread.join();
        }

    private:
        // Declared before the thread, because members are initialised in this order and the new
        // thread reads the flag straight away.
        std::atomic<bool> stop { false };
        std::thread thread;
    };

    //==============================================================================
    enum class Scenario { steady, roomChange, moving, automation };

    // The label for the table's case column; caseName gives the word used on the command line.
    const char* describe (Scenario s)
    {
        switch (s)
        {
            case Scenario::steady:      return "steady";
            case Scenario::roomChange:  return "room change";
            case Scenario::moving:      return "source moves";
            case Scenario::automation:  return "automation";
        }

        return "";
    }

    // These words are looked up in Options::cases, so they have to stay equal to the ones in its
    // default and in the usage text.
    const char* caseName (Scenario s)
    {
        switch (s)
        {
            case Scenario::steady:      return "steady";
            case Scenario::roomChange:  return "change";
            case Scenario::moving:      return "moves";
            case Scenario::automation:  return "automation";
        }

        return "";
    }

    // The room path as the processor sets it up in the default mode: the latency of the two-stage
    // engine without a head, then the head up to the start of the tail (or one stage at that
    // latency when nothing is left for it).
    std::unique_ptr<RoomConvolver> makeRoomPath (const RoomConvolver::ComponentIRs& room, double rate, int hostBlock)
    {
        using Stages = RoomConvolver::StageLayout;
        auto convolver = std::make_unique<RoomConvolver> (RoomConvolver::Config { Stages::headAndTail, defaultHeadBlock, 0 });
        convolver->prepare ({ rate, (juce::uint32) hostBlock, (juce::uint32) numChannels });
        // The same weights go to the convolver as its target and into the build of the room, so
        // the first mix already matches what is asked for. benchCallbacks blends the other
        // engines' response with these weights too.
        convolver->setTargetWeights (spreadWeights (0));
        convolver->commitRoom (convolver->buildRoom (room, spreadWeights (0)));

        // Read while the path is set up without a head, as the head has to cover just the samples
        // before the delayed tail comes in. A latency of 256, for instance, would leave 8192 - 256
        // = 7936 samples for it. Reading the latency after configuring the head would no longer
        // answer that question.
        const auto latency = convolver->getLatencySamples();
        const auto headLength = defaultTailStart - latency;

        if (headLength > 0)
            convolver->configure ({ Stages::headAndTail, defaultHeadBlock, headLength });
        else
            convolver->configure ({ Stages::single, latency, 0 });

        return convolver;
    }

    // The default mode's engine block at a host block.
    int engineBlockFor (int hostBlock)
    {
        // Host blocks of 32 to 256 give 256, 300 gives 512 and 512 stays 512. The value labels our
        // rows and is zita-convolver's smallest partition, which is what keeps the two geometries
        // equal. The 64 matters only if defaultHeadBlock is set below it.
        return nextPowerOfTwo (std::max ({ hostBlock, 64, defaultHeadBlock }));
    }

    // What one call did: its work, and whether it posted a wake-up or made a mix live.
    struct CallWork
    {
        double cost = 0.0;
        bool woke = false, tookUp = false;
    };

    // Whether the slowest calls were those with the most work or those that woke the mixing thread
    // or took up a mix, and how long a unit of work took in the heavy calls (the measured calls
    // are the last of `calls`).
    void describeWork (CallbackResult& r, const std::vector<CallWork>& calls, const std::vector<double>& durations)
    {
        // benchOurs stops recording when its reserve is full. With fewer records than timings the
        // two could not be paired by index, so the result is left uncounted and the work columns
        // stay empty.
        if (durations.empty() || calls.size() < durations.size())
            return;

        // The records also cover the warm-up and the durations do not, so the surplus is skipped
        // at the front: with 1725 records and 1500 durations, the measured calls start at record
        // 225.
        const auto* measured = calls.data() + (calls.size() - durations.size());
        const auto count = durations.size();
        const auto most = std::max_element (measured, measured + count,
                                            [] (const CallWork& a, const CallWork& b) { return a.cost < b.cost; })->cost;
        // Indices are sorted in place of the durations themselves, so that each slow call still
        // leads to its work record.
        std::vector<size_t> bySlowness (count);
        std::iota (bySlowness.begin(), bySlowness.end(), size_t { 0 });
        std::sort (bySlowness.begin(), bySlowness.end(), [&] (size_t a, size_t b) { return durations[a] > durations[b]; });

        // A thousandth of the calls, but at least one: 1500 measured calls give a single slowest
        // call, and its columns then read either 0 or 100 %.
        const auto slowest = std::max<size_t> (1, count / 1000);
        double work = 0.0;

        for (size_t i = 0; i < slowest; ++i)
        {
            const auto& call = measured[bySlowness[i]];
            work += call.cost;
            // Each matching call adds its part of the whole, so the sum is already a fraction
            // between 0 and 1.
            r.slowWoke += call.woke ? 1.0 / (double) slowest : 0.0;
            r.slowTookUp += call.tookUp ? 1.0 / (double) slowest : 0.0;
        }

        std::vector<double> perUnit;

        for (size_t i = 0; i < count; ++i)
        {
            r.allWoke += measured[i].woke ? 1.0 / (double) count : 0.0;
            r.allTookUp += measured[i].tookUp ? 1.0 / (double) count : 0.0;

            // Calls with little work are left out, as their time is largely fixed cost, such as
            // filling the block, and would swell the time per unit. The call with the most work
            // passes this test, so the list has an entry whenever any work was counted.
            if (most > 0.0 && measured[i].cost >= 0.5 * most)
                perUnit.push_back (durations[i] / measured[i].cost);
        }

        std::sort (perUnit.begin(), perUnit.end());
        r.counted = most > 0.0 && ! perUnit.empty();
        r.slowestWork = most > 0.0 ? work / (double) slowest / most : 0.0;
        r.heavyNs50 = perUnit.empty() ? 0.0 : perUnit[perUnit.size() / 2];
        // Whole-number arithmetic rounds the index down: 1500 heavy calls give 1499 * 99 / 100 =
        // 1484.
        r.heavyNs99 = perUnit.empty() ? 0.0 : perUnit[(perUnit.size() - 1) * 99 / 100];
    }

    CallbackResult benchOurs (const RoomConvolver::ComponentIRs& roomA, const RoomConvolver::ComponentIRs& roomB,
                              const juce::AudioBuffer<float>& input, double rate, int hostBlock, double seconds,
                              Scenario scenario)
    {
        auto convolver = makeRoomPath (roomA, rate, hostBlock);
        juce::AudioBuffer<float> block (numChannels, hostBlock);
        // The driver's body uses the convolver, the rooms and the counter below by reference while
        // runPaced runs on this thread, so it has to be joined before any of them goes.
        std::unique_ptr<Driver> driver;
        // Touched by the driver's thread alone. The path starts with room A, so the first room
        // queued is B and each change after that brings the other one.
        int roomsLoaded = 0;

        // The browser's room change, every half second: built on the room-loading worker, then
        // queued (the processor queues it on the message thread).
        if (scenario == Scenario::roomChange)
            driver = std::make_unique<Driver> (500, [&] (double)
            {
                RoomConvolver::lowerCallingThreadForBuilding();
                // Built with the weights wanted at that moment, so that the new room comes in at
                // the current source position. The build takes place on the driver's thread and
                // its time is not part of a call.
                convolver->queueRoom (convolver->buildRoom (roomsLoaded++ % 2 == 0 ? roomB : roomA,
                                                            convolver->getTargetWeights()));
            });

        // New target weights every 10 ms, as automation of the source position gives them.
        if (scenario == Scenario::moving)
            driver = std::make_unique<Driver> (10, [&] (double t) { convolver->setTargetWeights (circlingWeights (t)); });

        // Host automation: a new position every 10 ms of audio, applied inside the callback that
        // carries it, as a host's parameter changes reach the processor.
        const auto automationStep = (long) (0.01 * rate);
        std::vector<CallWork> calls;
        std::vector<double> durations;
        // Room for one second beyond the measured audio, while the warm-up takes 0.3 s of it: at
        // 48 kHz and a block of 64, 2250 records for about 1725 calls.
        calls.reserve ((size_t) ((seconds + 1.0) * rate / hostBlock));

        auto result = runPaced ([&] (long call)
        {
            // The engines' work count only grows, so the difference across the call is what this
            // call did. Setting the weights and filling the block lie inside the timed span as
            // well.
            const auto before = convolver->getWorkDone();

            // True when the block reaches or passes a multiple of the step. At 48 kHz the step is
            // 480 samples: with blocks of 64, call 7 covers samples 448 to 512 and carries a new
            // position. A block of 512 spans at least one step each time, and still sets the
            // weights once per call.
            if (scenario == Scenario::automation
                && (call * hostBlock) / automationStep != (call * hostBlock + hostBlock) / automationStep)
                convolver->setTargetWeights (circlingWeights ((double) (call * hostBlock) / rate));

            fillBlock (block, input, call);
            const juce::dsp::AudioBlock<float> audio (block);
            // Input and output are the same block, so the noise is overwritten by the result;
            // fillBlock writes it anew before the next call.
            convolver->process (audio, audio);
            const auto done = convolver->getWorkDone() - before;

            // Never grows past the reserve, because an allocation here would land in the timed
            // call.
            if (calls.size() < calls.capacity())
                calls.push_back ({ (double) done.cost, done.wakeUpsPosted > 0, done.mixesTakenUp > 0 });

            return false;
        }, hostBlock, rate, seconds, &durations);

        // Stops the second thread before the results are worked out and before the convolver is
        // destroyed.
        driver.reset();
        describeWork (result, calls, durations);
        return result;
    }

    // zita-convolver with its own threads, fed without waiting for them (as a host runs it); late
    // background work is skipped and counted. Each channel into its own output, or, as the
    // processor does, one input (the channels' sum) into both outputs with a response each.
    enum class ZitaInputs { perChannel, monoSum };

    CallbackResult benchZita (const juce::AudioBuffer<float>& response, const juce::AudioBuffer<float>& input,
                              double rate, int hostBlock, int minPartition, double seconds,
                              ZitaInputs inputs = ZitaInputs::perChannel)
    {
        Convproc zita;
        // OPT_LATE_CONTIN keeps the engine going when its background work is late again and again;
        // without it zita-convolver stops itself after a few late cycles, and the rest of the run
        // would measure an idle engine.
        zita.set_options (Convproc::OPT_VECTOR_MODE | Convproc::OPT_LATE_CONTIN);
        const auto length = (uint32_t) response.getNumSamples();
        const auto mono = inputs == ZitaInputs::monoSum;

        // The last argument is the density, the share of input and output pairs that carry a
        // response. One input into two outputs uses both pairs, so it is 1. Two inputs and two
        // outputs make four pairs, of which only left to left and right to right are used, so it
        // is 0.5.
        if (zita.configure (mono ? 1 : numChannels, numChannels, length, (uint32_t) hostBlock, (uint32_t) minPartition,
                            Convproc::MAXPART, mono ? 1.0f : 0.5f) != 0)
            return failed ("configure failed");

        // impdata_create asks for a pointer to writable samples, and the response is const here.
        juce::AudioBuffer<float> copy (response);

        // In the mono case both responses hang on input 0; otherwise each channel goes from its
        // own input to the output of the same number. The responses have to be set after configure
        // and before start_process, as zita-convolver takes them only in its stopped state.
        for (int channel = 0; channel < numChannels; ++channel)
            zita.impdata_create (mono ? 0 : (uint32_t) channel, (uint32_t) channel, 1, copy.getWritePointer (channel), 0, (int32_t) length);

        // Its threads below the callback thread, as hosts run it (normal priority if refused).
        if (zita.start_process (backgroundPriority, SCHED_FIFO) != 0 && zita.start_process (0, SCHED_OTHER) != 0)
        {
            zita.cleanup();
            return failed ("start_process failed");
        }

        juce::AudioBuffer<float> block (numChannels, hostBlock);

        const auto result = runPaced ([&] (long call)
        {
            fillBlock (block, input, call);

            if (mono)
            {
                auto* sum = zita.inpdata (0);

                // The channels are averaged, so equal channels keep their level. This loop is part
                // of the timed call.
                for (int i = 0; i < hostBlock; ++i)
                    sum[i] = 0.5f * (block.getSample (0, i) + block.getSample (1, i));
            }
            else
            {
                for (int channel = 0; channel < numChannels; ++channel)
                    std::copy_n (block.getReadPointer (channel), hostBlock, zita.inpdata ((uint32_t) channel));
            }

            // Passing false means that unfinished background work is not waited for. FL_LATE in
            // the returned flags then reports it, and runPaced adds the call to the late count.
            const auto flags = zita.process (false);

            for (int channel = 0; channel < numChannels; ++channel)
                std::copy_n (zita.outdata ((uint32_t) channel), hostBlock, block.getWritePointer (channel));

            return (flags & Convproc::FL_LATE) != 0;
        }, hostBlock, rate, seconds);

        // This only asks the worker threads to end. check_stop tells when they have, and the
        // engine's buffers are released after that.
        zita.stop_process();

        while (! zita.check_stop())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        zita.cleanup();
        return result;
    }

    // juce::dsp::Convolution, two stages (head at the host block without latency, tail block
    // 8192); while loading, a new response every half second, which it installs in the
    // background and crossfades to.
    CallbackResult benchJuce (const juce::AudioBuffer<float>& response, const juce::AudioBuffer<float>& other,
                              const juce::AudioBuffer<float>& input, double rate, int hostBlock, double seconds,
                              bool loading)
    {
        juce::dsp::Convolution convolution (juce::dsp::Convolution::NonUniform { defaultTailStart });
        convolution.prepare ({ rate, (juce::uint32) hostBlock, (juce::uint32) numChannels });

        // JUCE takes over the buffer it is given, so a copy is passed and the original stays for
        // later loads. The rate equals the one in prepare, so nothing is resampled; without
        // trimming or normalising, length and level stay those of the blend.
        const auto load = [&] (const juce::AudioBuffer<float>& ir)
        {
            convolution.loadImpulseResponse (juce::AudioBuffer<float> (ir), rate, juce::dsp::Convolution::Stereo::yes,
                                             juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        };

        load (response);
        juce::AudioBuffer<float> block (numChannels, hostBlock);

        const auto processOnce = [&] (long call)
        {
            fillBlock (block, input, call);
            juce::dsp::AudioBlock<float> audio (block);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (audio));
            return false;
        };

        const auto deadline = Clock::now() + std::chrono::seconds (60);

        // A load is finished in the background and the new engine is taken up by a later process
        // call, so the loop has to keep processing while it waits. The test for equal length
        // relies on the response being neither trimmed nor resampled.
        while (convolution.getCurrentIRSize() != response.getNumSamples())
        {
            if (Clock::now() > deadline)
                return failed ("the impulse response was not installed within 60 s");

            processOnce (0);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        std::unique_ptr<Driver> driver;
        int loads = 0;

        // Started only once the first response is in place. The first load brings the other
        // response, so each load is a real change.
        if (loading)
            driver = std::make_unique<Driver> (500, [&] (double) { load (loads++ % 2 == 0 ? other : response); });

        auto result = runPaced (processOnce, hostBlock, rate, seconds);
        // The driver's body calls load, which uses the convolution, so it is joined before both go
        // out of scope.
        driver.reset();
        return result;
    }

    // Widths and order follow the heading printed by benchCallbacks, so a new column has to be
    // added in both places.
    void printCallbackRow (int rate, int hostBlock, int roomSeconds, const std::string& engine, const std::string& geometry,
                           const char* scenario, const CallbackResult& r)
    {
        std::printf ("%5.1fk %5d %4d s  %-20s %-16s %-13s", rate / 1000.0, hostBlock, roomSeconds, engine.c_str(),
                     geometry.c_str(), scenario);

        if (! r.ran)
            std::printf ("  not measured: %s\n", r.failure.c_str());
        else
        {
            std::printf (" %6ld %7.1f %% %7.1f %% %7.1f %% %6ld %6ld %7.1f %% %5ld %7.1f %% %7.1f %% %5ld", r.calls,
                         100.0 * r.meanShare, 100.0 * r.p999Share, 100.0 * r.worstShare, r.overHalf, r.overPeriod,
                         100.0 * r.worstCpuShare, r.cpuOverHalf, 100.0 * r.cpuShare, 100.0 * r.threadsShare, r.late);

            // Only benchOurs fills these figures in; rows of the other engines end after the late
            // column.
            if (r.counted)
                std::printf (" %7.0f %% %8.4f %8.4f %4.0f/%2.0f %% %4.0f/%2.0f %%", 100.0 * r.slowestWork, r.heavyNs50,
                             r.heavyNs99, 100.0 * r.slowWoke, 100.0 * r.allWoke, 100.0 * r.slowTookUp, 100.0 * r.allTookUp);

            std::printf ("\n");
        }

        // A full table takes many minutes, and flushing lets each row appear when its case is
        // done, also when the output goes to a pipe or a file.
        std::fflush (stdout);
    }

    void benchCallbacks (const Options& options)
    {
        std::printf ("Callbacks paced like a sound card, stereo, %.1f s of audio per case. Ours: the room path in the\n"
                     "default mode (head block max(host block, 256), tail block 8192 from sample 8192 with the latency),\n"
                     "six components of decaying noise; room change = the browser's room change, a new room every 0.5 s\n"
                     "(built on the loading worker, then queued: hand-over and 2048-sample crossfade); source moves = new\n"
                     "target weights every 10 ms from another thread, the source circling once per 2 s; automation = the\n"
                     "same circle as host automation, a new position every 10 ms of audio set inside the callback.\n"
                     "zita-convolver and JUCE convolve the same blend. Shares of the\n"
                     "block period: mean, 99.9th percentile, worst call; calls over half the period and over the period;\n"
                     "worstCPU, c>1/2 = the callback thread's own CPU time in its costliest call, and calls whose own\n"
                     "CPU exceeded half the period (a call slower than its CPU time waited or was held off the core);\n"
                     "CPU as a share of one core: all threads (time in calls + other threads), other threads alone;\n"
                     "late = calls whose background work was not ready (zita skips it: output incomplete); ours also:\n"
                     "slowWork = the work the 0.1 %% slowest calls did (mean), of the most any call did; ns/u 50th, 99th =\n"
                     "the time per unit of work (a product of N-point spectra is N units, an N-point transform N log2 N)\n"
                     "of the heavy calls (at least half the most work), median and 99th percentile; woke, tookUp = the\n"
                     "calls that posted a wake-up to the mixing thread, and that made a new mix live: their share of the\n"
                     "0.1 %% slowest calls / of all calls\n\n",
                     options.seconds);
        std::printf ("%6s %5s %6s  %-20s %-16s %-13s %6s %9s %9s %9s %6s %6s %9s %5s %9s %9s %5s %9s %8s %8s %9s %9s\n", "rate", "block", "room",
                     "engine", "geometry", "case", "calls", "mean", "99.9th", "worst", ">1/2", ">1", "worstCPU", "c>1/2",
                     "CPU all", "threads", "late", "slowWork", "ns/u 50", "ns/u 99", "woke", "tookUp");

        // With the defaults this makes 3 rates * 2 rooms * 5 host blocks * 7 rows = 210 cases. At
        // 2.3 s each with the warm-up, that is about eight minutes of paced calls, with building
        // rooms and loading responses on top.
        for (auto rate : options.rates)
        {
            const auto input = makeInput (rate);

            for (auto seconds : options.roomSeconds)
            {
                // Both rooms are made once per rate and length and shared by the cases below,
                // which only read them.
                const auto roomA = makeRoom (rate, seconds, 5000);
                const auto roomB = makeRoom (rate, seconds, 6000);
                // Blended with the weights makeRoomPath starts from, so in the steady case our
                // path and the other engines convolve the same response.
                const auto blendA = blendOf (roomA, spreadWeights (0));
                const auto blendB = blendOf (roomB, spreadWeights (0));

                for (auto hostBlock : options.hostBlocks)
                {
                    const auto c = engineBlockFor (hostBlock);
                    const auto ours = std::to_string (c) + " / 8192";

                    for (auto scenario : { Scenario::steady, Scenario::roomChange, Scenario::moving, Scenario::automation })
                        if (options.runs (caseName (scenario)))
                            printCallbackRow (rate, hostBlock, seconds, "Lumisca", ours, describe (scenario),
                                              benchOurs (roomA, roomB, input, rate, hostBlock, options.seconds, scenario));

                    if (options.runs ("zita"))
                        printCallbackRow (rate, hostBlock, seconds, "zita-convolver", std::to_string (c) + " .. 8192", "steady",
                                          benchZita (blendA, input, rate, hostBlock, c, options.seconds));

                    const auto juceGeometry = std::to_string (hostBlock) + " / 8192";

                    // One word covers both JUCE rows, steady and loading; zita-convolver has a
                    // steady row only.
                    if (options.runs ("juce"))
                    {
                        printCallbackRow (rate, hostBlock, seconds, "juce Convolution", juceGeometry, "steady",
                                          benchJuce (blendA, blendB, input, rate, hostBlock, options.seconds, false));
                        printCallbackRow (rate, hostBlock, seconds, "juce Convolution", juceGeometry, "room change",
                                          benchJuce (blendA, blendB, input, rate, hostBlock, options.seconds, true));
                    }
                }
            }
        }

        std::printf ("\n");
    }

    //==============================================================================
    // Building, committing and re-mixing a 10 s room.

    constexpr int remixTrials = 5;

    // Feeds the convolver as the audio thread would until its mixing thread has done all it was asked.
    void settle (RoomConvolver& convolver, juce::AudioBuffer<float>& block, double rate)
    {
        const auto hostBlock = block.getNumSamples();
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (hostBlock / rate));
        auto next = Clock::now();

        // Both conditions are needed: the mixing thread may have finished while the result is
        // still being faded in, and a fade moves on only when process is called. Pacing the calls
        // leaves the mixing thread the time it would have beside a real sound card.
        while (! convolver.hasSettled() || convolver.isCrossfading())
        {
            const juce::dsp::AudioBlock<float> audio (block);
            convolver.process (audio, audio);
            std::this_thread::sleep_until (next += period);
        }
    }

    void benchLoading (const Options& options)
    {
        // Length and block are fixed here; of the list options only --rates affects this section.
        constexpr int roomSeconds = 10;
        constexpr int hostBlock = 64;

        std::printf ("Loading and mixing a %d s room at host block %d (ms): build = buildRoom (transforms and\n"
                     "first mix, on a thread of its own below the audio and mixing threads), commit = commitRoom\n"
                     "(processing suspended), medians of 3; re-mix of all six components = from setTargetWeights to\n"
                     "the next mix generation on the mixing thread (wake-up included; the tail written in paced pieces),\n"
                     "median / min / max of %d, and its CPU time (median)\n\n",
                     roomSeconds, hostBlock, remixTrials);
        std::printf ("%6s  %9s  %9s  %26s  %11s\n", "rate", "build", "commit", "re-mix wall med/min/max", "re-mix CPU");

        for (auto rate : options.rates)
        {
            const auto roomA = makeRoom (rate, roomSeconds, 5000);
            const auto roomB = makeRoom (rate, roomSeconds, 6000);
            auto convolver = makeRoomPath (roomA, rate, hostBlock);

            std::vector<double> buildMs, commitMs, remixWallMs, remixCpuMs;

            // The path starts with room A, so the trials build B, A and B, and each one replaces a
            // different room.
            for (int trial = 0; trial < 3; ++trial)
            {
                auto start = Clock::now();
                auto room = convolver->buildRoom (trial % 2 == 0 ? roomB : roomA, spreadWeights (0));
                buildMs.push_back (millisSince (start));

                start = Clock::now();
                // The built room is handed over by move and no other thread is processing here, so
                // the time is that of the commit alone.
                convolver->commitRoom (std::move (room));
                commitMs.push_back (millisSince (start));
            }

            juce::AudioBuffer<float> block (numChannels, hostBlock);
            block.clear();
            // The commits may leave a mix or a fade under way. Waiting for them keeps that work
            // out of the first re-mix measured below.
            settle (*convolver, block, rate);

            const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (hostBlock / rate));

            // Starts at 1 because the room was built with the weights of index 0. Trials 1 to 5
            // each move the peak to another component, so each one really asks for a new mix.
            for (int trial = 1; trial <= remixTrials; ++trial)
            {
                // Read before the new weights are set. Read afterwards, it might already be the
                // new generation, and the loop below would wait for a change that had already
                // happened.
                const auto generation = convolver->getMixGeneration();
                const auto cpuStart = otherThreadsCpuNanos();
                const auto start = Clock::now();
                convolver->setTargetWeights (spreadWeights (trial));
                auto nextFeed = Clock::now() + period;

                while (convolver->getMixGeneration() == generation)
                {
                    if (Clock::now() >= nextFeed)
                    {
                        nextFeed += period;
                    }

                    // Wall times are accurate to about this pause. The polling runs on the calling
                    // thread, whose CPU otherThreadsCpuNanos leaves out, so it does not raise the
                    // re-mix's CPU figure.
                    std::this_thread::sleep_for (std::chrono::microseconds (20));
                }

                remixWallMs.push_back (millisSince (start));
                remixCpuMs.push_back ((otherThreadsCpuNanos() - cpuStart) / 1.0e6);
                // Lets the new mix be taken up and faded in, so that the next trial starts from
                // rest.
                settle (*convolver, block, rate);
            }

            const auto minmax = std::minmax_element (remixWallMs.begin(), remixWallMs.end());
            char wall[64];
            std::snprintf (wall, sizeof (wall), "%.1f / %.1f / %.1f", median (remixWallMs), *minmax.first, *minmax.second);
            std::printf ("%5.1fk  %9.1f  %9.1f  %26s  %11.1f\n", rate / 1000.0, median (buildMs), median (commitMs), wall,
                         median (remixCpuMs));
            std::fflush (stdout);
        }

        std::printf ("\n");
    }

    //==============================================================================
    // A whole processor left alone: which threads still work, and how often they wake.

    struct ThreadSample
    {
        std::string name;
        // This and the wake-up count run from the thread's start, so only the difference between
        // two samples of the same thread tells what happened in a window.
        double cpuNs = 0.0;
        long wakeUps = 0;
    };

    // A file that cannot be opened reads as empty text. That matters in sampleThreads, where a
    // thread can end between the listing of the folder and the reading of its files; its figures
    // then stay 0.
    std::string readFile (const std::string& path)
    {
        std::ifstream file (path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Bytes allocated and not freed (heap and large mappings), as the allocator counts them.
    double heapInUse()
    {
        const auto info = mallinfo2();
        return (double) info.uordblks + (double) info.hblkhd;
    }

    std::map<int, ThreadSample> sampleThreads()
    {
        std::map<int, ThreadSample> threads;

        if (auto* dir = opendir ("/proc/self/task"))
        {
            while (auto* entry = readdir (dir))
            {
                // Each entry is named after a thread id. atoi turns "." and ".." into 0, which the
                // next test drops.
                const auto tid = std::atoi (entry->d_name);

                if (tid <= 0)
                    continue;

                const auto base = std::string ("/proc/self/task/") + entry->d_name;
                ThreadSample sample;
                sample.name = readFile (base + "/comm");
                // Cuts the newline that ends the name. For empty text find_last_not_of gives npos,
                // npos + 1 wraps to 0, and the erase has nothing to remove.
                sample.name.erase (sample.name.find_last_not_of ("\n") + 1);

                // schedstat: nanoseconds on the CPU first.
                std::istringstream (readFile (base + "/schedstat")) >> sample.cpuNs;

                std::istringstream status (readFile (base + "/status"));
                std::string line;

                // The match is tied to the start of the line, so the line for nonvoluntary
                // switches is not taken. A voluntary switch means that the thread went to sleep or
                // waited, which makes the count a measure of how often it woke.
                while (std::getline (status, line))
                    if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                        sample.wakeUps = std::atol (line.substr (line.find (':') + 1).c_str());

                threads[tid] = sample;
            }

            closedir (dir);
        }

        return threads;
    }

    struct IdleThread
    {
        std::string name;
        double cpuMsPerSecond = 0.0, wakeUpsPerSecond = 0.0;
    };

    struct IdleMeasurement
    {
        std::map<int, IdleThread> threads;   // by thread id, the audio and measuring threads left out
        double audioCpuMsPerSecond = 0.0;
        // Per processor: measureIdle has already divided by the number of instances.
        double heapBytes = 0.0;

        double othersMsPerSecond() const
        {
            double total = 0.0;

            for (const auto& entry : threads)
                total += entry.second.cpuMsPerSecond;

            return total;
        }

        // Adds up threads of the same name. Ids differ from run to run and each instance may have
        // threads of its own, so only the names can be compared between one instance and several.
        std::map<std::string, double> msPerSecondByName() const
        {
            std::map<std::string, double> byName;

            for (const auto& entry : threads)
                byName[entry.second.name] += entry.second.cpuMsPerSecond;

            return byName;
        }
    };

    // `instances` processors with the default room, fed silence by one audio thread (as a host
    // runs every plug-in of a project on one), the message loop running as a host's does.
    IdleMeasurement measureIdle (int instances, double rate, int hostBlock, double seconds)
    {
        // Declared first so that it is destroyed last: the processors need JUCE's message manager
        // for as long as they live.
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        // Taken after JUCE has started, so that its own start-up allocations are not charged to
        // the processors.
        const auto heapBefore = heapInUse();
        std::vector<std::unique_ptr<juce::AudioProcessor>> processors;

        for (int i = 0; i < instances; ++i)
        {
            processors.emplace_back (createPluginFilter());
            processors.back()->setPlayConfigDetails (numChannels, numChannels, rate, hostBlock);
            processors.back()->prepareToPlay (rate, hostBlock);
        }

        std::atomic<bool> stop { false };
        // Atomic because the audio thread writes it while this thread goes on running; it picks
        // the audio thread out of the samples later.
        std::atomic<int> audioThreadId { 0 };

        std::thread audio ([&]
        {
            audioThreadId = (int) gettid();
            juce::AudioBuffer<float> block (numChannels, hostBlock);
            juce::MidiBuffer midi;
            const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (hostBlock / rate));
            auto next = Clock::now();

            while (! stop.load())
            {
                // One thread serves the instances in turn within each period. The block is cleared
                // before each of them because processBlock writes its output into it, and the next
                // processor would otherwise get sound where it should get silence.
                for (auto& processor : processors)
                {
                    block.clear();
                    processor->processBlock (block, midi);
                }

                std::this_thread::sleep_until (next += period);
            }
        });

        // A sampler thread lets everything settle (the first room's mix, start-up notices),
        // measures, and stops the message loop.
        std::map<int, ThreadSample> before, after;
        // A plain int is enough: the sampler writes it, and this thread reads it only after the
        // join. The same holds for the two maps above.
        int samplerThreadId = 0;

        std::thread sampler ([&]
        {
            samplerThreadId = (int) gettid();
            std::this_thread::sleep_for (std::chrono::seconds (2));
            before = sampleThreads();
            std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
            after = sampleThreads();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });

        // Holds this thread, which acts as the message thread, until the sampler calls
        // stopDispatchLoop. The sampler sleeps in a thread of its own because the message loop has
        // to keep running during the window.
        juce::MessageManager::getInstance()->runDispatchLoop();
        sampler.join();

        IdleMeasurement result;
        // Taken while the processors are still alive and playing, so their rooms are counted.
        result.heapBytes = (heapInUse() - heapBefore) / instances;

        for (const auto& [tid, sample] : after)
        {
            const auto found = before.find (tid);

            // Leaves out the sampler itself and threads that started within the window, which have
            // no first reading to subtract. Threads that ended within it are missing from the
            // second sample.
            if (tid == samplerThreadId || found == before.end())
                continue;

            // Nanoseconds over the window become milliseconds per second: 4,000,000 ns in 4 s is 1
            // ms/s, a thousandth of a core.
            const auto cpu = (sample.cpuNs - found->second.cpuNs) / 1.0e6 / seconds;

            if (tid == audioThreadId.load())
            {
                result.audioCpuMsPerSecond = cpu;
                continue;
            }

            IdleThread thread;
            // On Linux the main thread's id equals the process id, and it is the thread that runs
            // the message loop here.
            thread.name = tid == (int) getpid() ? "main (message)" : sample.name;
            thread.cpuMsPerSecond = cpu;
            thread.wakeUpsPerSecond = (double) (sample.wakeUps - found->second.wakeUps) / seconds;
            result.threads[tid] = thread;
        }

        // The audio thread must have left processBlock for good before releaseResources is called
        // and the processors are destroyed, so it is stopped and joined first.
        stop = true;
        audio.join();

        for (auto& processor : processors)
            processor->releaseResources();

        processors.clear();
        return result;
    }

    // The processor reads and writes its settings under HOME: keep them out of the user's.
    struct ScratchHome
    {
        ScratchHome()
        {
            // mkdtemp replaces the six X characters in the array itself and creates the folder, so
            // afterwards folder holds the real path. If that fails, made stays false, and the
            // sections return before creating a processor.
            if (mkdtemp (folder) == nullptr)
                return;

            ::setenv ("HOME", folder, 1);
            ::setenv ("XDG_CONFIG_HOME", (std::string (folder) + "/.config").c_str(), 1);
            made = true;
        }

        ~ScratchHome()
        {
            if (made)
                juce::File (folder).deleteRecursively();
        }

        char folder[32] = "/tmp/lumisca-bench-XXXXXX";
        bool made = false;
    };

    void benchIdle (const Options& options)
    {
        // Made before the first processor, as the settings path has to be in place by then, and
        // removed when the section returns.
        const ScratchHome home;

        if (! home.made)
            return;

        constexpr double rate = 48000.0;
        constexpr int hostBlock = 64;
        // Twice the time per case, but at least 4 s even with --quick, as threads that wake only
        // now and then need a longer window to show up.
        const auto seconds = std::max (4.0, options.seconds * 2.0);
        const auto several = options.instances;

        const auto one = measureIdle (1, rate, hostBlock, seconds);
        const auto many = measureIdle (several, rate, hostBlock, seconds);

        std::printf ("Idle: processors with the default room at %.0f Hz, host block %d, fed silence for %.1f s by one\n"
                     "audio thread with a still source and no parameter change (no editor), after 2 s to settle; first\n"
                     "one instance, then %d. Every thread but the audio and the measuring thread: CPU in ms per second\n"
                     "and wake-ups per second (voluntary context switches). JUCE's VST3 client adds its own message\n"
                     "thread, paid once per process, which this processor-level measurement leaves out\n\n",
                     rate, hostBlock, seconds, several);
        std::printf ("%9s  %8s  %-18s  %12s  %14s\n", "instances", "thread", "name", "CPU ms/s", "wake-ups/s");

        // The address tells the two runs apart: rows from one are labelled 1, the others with the
        // larger count.
        for (const auto* m : { &one, &many })
            for (const auto& [tid, thread] : m->threads)
                std::printf ("%9d  %8d  %-18s  %12.3f  %14.1f\n", m == &one ? 1 : several, tid, thread.name.c_str(),
                             thread.cpuMsPerSecond, thread.wakeUpsPerSecond);

        // Two runs separate two unknowns. If one instance costs 3 ms/s and four cost 9 ms/s, each
        // further one costs (9 - 3) / 3 = 2 ms/s, and 3 - 2 = 1 ms/s is paid once by the process.
        const auto perInstance = (many.othersMsPerSecond() - one.othersMsPerSecond()) / (several - 1);
        const auto once = one.othersMsPerSecond() - perInstance;

        std::printf ("\nAll threads but audio: %.3f ms/s with 1 instance, %.3f ms/s with %d; the audio thread %.3f and %.3f ms/s\n",
                     one.othersMsPerSecond(), many.othersMsPerSecond(), several, one.audioCpuMsPerSecond, many.audioCpuMsPerSecond);
        std::printf ("Floor per instance outside the callback: %.3f ms/s (%.4f of a core); paid once by the process: %.3f ms/s\n",
                     perInstance, perInstance / 1000.0, once);
        std::printf ("Each further instance, by thread:");

        const auto byNameOne = one.msPerSecondByName();

        // A thread name that appears only with several instances is counted from 0. Names seen
        // only with one instance are not listed.
        for (const auto& [name, ms] : many.msPerSecondByName())
        {
            const auto found = byNameOne.find (name);
            std::printf ("  %s %+.3f", name.c_str(), (ms - (found != byNameOne.end() ? found->second : 0.0)) / (several - 1));
        }

        std::printf (" ms/s\nHeap in use per processor with the default room: %.1f MB\n\n", many.heapBytes / 1.0e6);
        std::fflush (stdout);
    }


    //==============================================================================
    // Whole processors as a host runs them, beside the room path alone and zita-convolver.

    constexpr const char* processorRoom = "works:Hollow";

    struct ProcessorRun
    {
        std::vector<double> callNs;                 // each processBlock call
        std::vector<double> periodNs;               // all instances' calls of one period
        double convolutionNs = 0.0;                 // the processors' own timing of the convolver, mean
        std::map<std::string, double> cpuByThread;  // share of one core over the window, by thread name
        double inCalls = 0.0;                       // share of one core: time inside the calls
        double otherThreads = 0.0;                  // share of one core: every thread but the audio thread
    };

    // Rounds down to an existing value and does not interpolate: p = 1 gives the largest, and p =
    // 0.5 of four values the second smallest, where median() would take the third. It works on a
    // copy, so the lists stay in call order.
    double percentile (std::vector<double> values, double p)
    {
        std::sort (values.begin(), values.end());
        return values.empty() ? 0.0 : values[(size_t) std::floor (p * (double) (values.size() - 1))];
    }

    double mean (const std::vector<double>& values)
    {
        double sum = 0.0;

        for (auto v : values)
            sum += v;

        return values.empty() ? 0.0 : sum / (double) values.size();
    }

    // `instances` processors with the Hollow room and default parameters, fed noise by one audio
    // thread paced like a sound card (at real-time priority when allowed), the message loop
    // running as a host's does. The window starts after 1.5 s, once the rooms' first mixes are done.
    ProcessorRun runProcessors (int instances, double rate, int hostBlock, double seconds)
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        // The concrete class is used here, where measureIdle goes through the factory, because
        // selectRoom and averageConvolutionNanos are needed below.
        std::vector<std::unique_ptr<LumiscaAudioProcessor>> processors;

        for (int i = 0; i < instances; ++i)
        {
            processors.push_back (std::make_unique<LumiscaAudioProcessor>());
            processors.back()->setPlayConfigDetails (numChannels, numChannels, rate, hostBlock);
            processors.back()->prepareToPlay (rate, hostBlock);
            processors.back()->selectRoom (processorRoom);
        }

        const auto input = makeInput (rate);
        const auto periodSeconds = hostBlock / rate;
        const auto warmUpCalls = (long) (1.5 / periodSeconds);
        const auto calls = std::max (1L, (long) (seconds / periodSeconds));

        ProcessorRun run;
        // Reserved in full, so that recording a result does not reallocate on the audio thread:
        // about 6000 entries for 4 instances and 1500 periods.
        run.callNs.reserve ((size_t) (calls * instances));
        run.periodNs.reserve ((size_t) calls);
        // Written by the audio thread and read here only after it is joined, so these variables
        // need no lock.
        std::map<int, ThreadSample> before, after;
        int audioThreadId = 0;
        double wallNs = 0.0;

        std::thread audio ([&]
        {
            audioThreadId = (int) gettid();
            pthread_setname_np (pthread_self(), "Bench audio");   // for profilers
            const RealTimeScope realTime;
            juce::AudioBuffer<float> block (numChannels, hostBlock);
            juce::MidiBuffer midi;
            const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (periodSeconds));
            auto next = Clock::now();
            auto windowStart = next;
            double convolution = 0.0;

            for (long call = 0; call < warmUpCalls + calls; ++call)
            {
                const auto measured = call >= warmUpCalls;

                // The window opens on the audio thread itself, just before its first measured
                // call. Reading /proc takes time, so the window's wall clock starts after it.
                if (call == warmUpCalls)
                {
                    before = sampleThreads();
                    windowStart = Clock::now();
                }

                double periodTotal = 0.0;

                for (auto& processor : processors)
                {
                    // Each instance gets a fresh copy of the input, since processBlock overwrites
                    // the block. The copy is made before the clock is read; in benchOurs and
                    // benchZita it falls inside the timed call.
                    fillBlock (block, input, call);
                    const auto start = Clock::now();
                    processor->processBlock (block, midi);
                    const auto ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count();
                    periodTotal += ns;

                    if (measured)
                    {
                        run.callNs.push_back (ns);
                        // The processor keeps a running average, which is read after each call.
                        // Dividing the total by the number of calls gives the mean of these
                        // averages, not of single timings.
                        convolution += processor->averageConvolutionNanos;
                    }
                }

                if (measured)
                    run.periodNs.push_back (periodTotal);

                std::this_thread::sleep_until (next += period);
            }

            // Sampled while this thread still runs, since its entry in /proc goes away when it
            // ends. The threads of the processors are still alive at this point too.
            after = sampleThreads();
            wallNs = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - windowStart).count();
            run.convolutionNs = convolution / (double) run.callNs.size();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });

        juce::MessageManager::getInstance()->runDispatchLoop();
        audio.join();

        for (const auto& [tid, sample] : after)
        {
            const auto found = before.find (tid);

            if (found == before.end())
                continue;

            // CPU time over wall time, so 1.0 is one core fully used; the sum over several threads
            // can be above 1.
            const auto share = (sample.cpuNs - found->second.cpuNs) / wallNs;
            const auto name = tid == audioThreadId ? std::string ("audio thread")
                            : tid == (int) getpid() ? std::string ("message (JUCE)")
                            : sample.name;
            // Threads of the same name in different instances are added together, so the printed
            // value per instance divides this sum by the number of processors.
            run.cpuByThread[name] += share;

            if (tid != audioThreadId)
                run.otherThreads += share;
        }

        for (auto ns : run.callNs)
            run.inCalls += ns / wallNs;

        // The audio thread has been joined, so no processBlock call can overlap this. The
        // processors are destroyed when the function returns, before the JUCE initialiser declared
        // ahead of them.
        for (auto& processor : processors)
            processor->releaseResources();

        return run;
    }

    void benchProcessor (const Options& options)
    {
        const ScratchHome home;

        if (! home.made)
            return;

        constexpr double rate = 48000.0;
        // Loaded only to learn its length. The engines run alone get noise of the same number of
        // samples, so they have the same amount of convolution to do as the processor.
        const auto roomLength = LumiscaAudioProcessor::loadRoom (processorRoom, rate).impulseResponses.getLongestLength();

        if (roomLength <= 0)
        {
            std::printf ("Whole processor: the room %s did not load\n\n", processorRoom);
            return;
        }

        const auto input = makeInput (rate);
        const auto room = makeRoomOfLength (roomLength, 5000);
        const auto blend = blendOf (room, spreadWeights (0));

        std::printf ("Whole processor at %.0f Hz: processBlock with default parameters and the room %s (%d samples,\n"
                     "%.2f s), paced like a sound card, %.1f s measured after 1.5 s; one audio thread calls every\n"
                     "instance in turn each period. Beside it the room path alone (RoomConvolver in the default mode,\n"
                     "six components of that length) and zita-convolver doing the processor's work on a response of\n"
                     "that length: one input (the channels' sum) into two outputs, density 1; both steady.\n"
                     "Per call: processBlock of one instance as a share of the block period (mean, percentiles, worst);\n"
                     "period: all instances' calls of one period; conv = the processor's own timing of the convolver\n"
                     "(mean of its running average), path = call mean - conv: everything around the convolution.\n"
                     "CPU as a share of one core over the window: the time inside the processBlock calls, then every\n"
                     "thread by name from its scheduler statistics (the audio thread's own figure also holds feeding\n"
                     "the blocks and waking each period, and on a virtual machine time its core was held off); all =\n"
                     "time in the calls plus every other thread, per instance, against zita-convolver's calls and\n"
                     "threads for one stereo convolution (measured the same way).\n\n",
                     rate, processorRoom, roomLength, roomLength / rate, options.seconds);

        for (auto hostBlock : options.processorBlocks)
        {
            const auto periodNs = hostBlock / rate * 1.0e9;
            const auto c = engineBlockFor (hostBlock);
            // The steady case never loads a second room, so the same one is passed twice.
            const auto alone = benchOurs (room, room, input, rate, hostBlock, options.seconds, Scenario::steady);
            // One summed input into two outputs, the processor's own routing, so the ratio printed
            // at the end compares equal work.
            const auto zita = benchZita (blend, input, rate, hostBlock, c, options.seconds, ZitaInputs::monoSum);

            std::printf ("block %d (period %.3f ms)\n", hostBlock, periodNs / 1.0e6);
            std::printf ("  room path alone: mean %.2f %%, 99.9th %.2f %%, all threads %.2f %% of a core;"
                         " zita-convolver: mean %.2f %%, 99.9th %.2f %%, all threads %.2f %% of a core (late %ld)\n",
                         100.0 * alone.meanShare, 100.0 * alone.p999Share, 100.0 * alone.cpuShare,
                         100.0 * zita.meanShare, 100.0 * zita.p999Share, 100.0 * zita.cpuShare, zita.late);
            std::printf ("  %9s  %8s %8s %8s %8s %8s  %8s %8s %8s  %8s %8s %9s\n", "instances", "mean", "50th", "99th",
                         "99.9th", "worst", "period", "p 99.9th", "p worst", "conv", "path", "path/conv");

            // With one instance the columns for a call and for a period show the same calls; with
            // several, the period columns tell whether all instances together still fit into one
            // block period.
            for (auto instances : { 1, options.instances })
            {
                const auto run = runProcessors (instances, rate, hostBlock, options.seconds);
                const auto callMean = mean (run.callNs);
                const auto share = [periodNs] (double ns) { return 100.0 * ns / periodNs; };

                // The path column is the mean call less the processor's own timing of its
                // convolver. The ratio prints as 0 when no convolver time was reported, which
                // avoids a division by zero.
                std::printf ("  %9d  %7.2f%% %7.2f%% %7.2f%% %7.2f%% %7.2f%%  %7.2f%% %7.2f%% %7.2f%%  %7.2f%% %7.2f%% %9.2f\n",
                             instances, share (callMean), share (percentile (run.callNs, 0.5)),
                             share (percentile (run.callNs, 0.99)), share (percentile (run.callNs, 0.999)),
                             share (percentile (run.callNs, 1.0)), share (mean (run.periodNs)),
                             share (percentile (run.periodNs, 0.999)), share (percentile (run.periodNs, 1.0)),
                             share (run.convolutionNs), share (callMean - run.convolutionNs),
                             run.convolutionNs > 0.0 ? (callMean - run.convolutionNs) / run.convolutionNs : 0.0);

                std::printf ("             %% of a core (per instance): processBlock calls %.3f (%.3f);",
                             100.0 * run.inCalls, 100.0 * run.inCalls / instances);

                for (const auto& [name, cpu] : run.cpuByThread)
                    std::printf ("  %s %.3f (%.3f)", name.c_str(), 100.0 * cpu, 100.0 * cpu / instances);

                // Uses the time inside the calls, not the audio thread's scheduler figure, because
                // runPaced works out zita-convolver's cpuShare in the same way. Only then is the
                // ratio below a fair one.
                const auto perInstance = (run.inCalls + run.otherThreads) / instances;
                std::printf ("\n             all threads per instance %.2f %% of a core = %.2f x zita-convolver's\n",
                             100.0 * perInstance, zita.cpuShare > 0.0 ? perInstance / zita.cpuShare : 0.0);
                std::fflush (stdout);
            }
        }

        std::printf ("\n");
    }

    //==============================================================================
    template <typename Body>
    double nanosPerCall (Body&& body, int minimumCalls = 200)
    {
        // Twenty calls outside the timing bring code and data into the caches first.
        for (int i = 0; i < 20; ++i)
            body();

        int calls = 0;
        const auto start = Clock::now();
        auto elapsed = Clock::duration {};

        // Goes on until both limits are met: a body of 2 ms runs 200 times and takes 400 ms, a
        // body of 1 µs runs for the full 200 ms. The clock is read after each call, and that cost
        // is part of the result, which shows most in the shortest bodies.
        while (calls < minimumCalls || elapsed < std::chrono::milliseconds (200))
        {
            body();
            ++calls;
            elapsed = Clock::now() - start;
        }

        return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (elapsed).count() / calls;
    }

    void benchKernels()
    {
        std::printf ("Kernels (ns per call)\n");
        std::printf ("%8s  %22s  %22s  %22s  %22s\n", "FFT size", "juce FFT fwd+inv",
                     "FFTW measured fwd+inv", "MAC 4 vector passes", "MAC 1 fused pass");

        for (auto order : { 8, 9, 10, 11, 12, 14 })
        {
            const auto n = 1 << order;
            const auto half = n / 2;

            juce::dsp::FFT juceFft (order);
            // JUCE's real-only transforms work in place in a buffer of twice the FFT size, since
            // the spectrum needs more space than the samples.
            std::vector<float> work ((size_t) (2 * n));
            juce::Random random (3);

            for (auto& v : work)
                v = random.nextFloat();

            const auto juceNs = nanosPerCall ([&]
            {
                // The forward transform leaves spectrum values in the upper half, so it is cleared
                // before each round. The cost of clearing is part of JUCE's figure.
                std::fill (work.begin() + n, work.end(), 0.0f);
                juceFft.performRealOnlyForwardTransform (work.data());
                juceFft.performRealOnlyInverseTransform (work.data());
            });

            auto* timeData = fftwf_alloc_real ((size_t) n);
            // A real input of n samples has n / 2 + 1 distinct complex bins, from 0 Hz up to half
            // the sample rate.
            auto* freqData = fftwf_alloc_complex ((size_t) half + 1);
            auto forward = fftwf_plan_dft_r2c_1d (n, timeData, freqData, FFTW_MEASURE);
            auto inverse = fftwf_plan_dft_c2r_1d (n, freqData, timeData, FFTW_MEASURE);
            // Planning with FFTW_MEASURE tries out transforms on these arrays and overwrites them,
            // so they are filled only after both plans exist.
            std::fill (timeData, timeData + n, 0.5f);

            const auto fftwNs = nanosPerCall ([&]
            {
                fftwf_execute (forward);
                fftwf_execute (inverse);
            });

            // The plans refer to the two arrays, so they are destroyed first. Memory from
            // fftwf_alloc has to go back through fftwf_free.
            fftwf_destroy_plan (forward);
            fftwf_destroy_plan (inverse);
            fftwf_free (timeData);
            fftwf_free (freqData);

            // One segment's product on the prepared half-spectrum layout: N + 1 floats.
            std::vector<float> x ((size_t) n + 1, 0.25f), h ((size_t) n + 1, 0.5f), y ((size_t) n + 1, 0.0f);
            using FVO = juce::FloatVectorOperations;

            // A complex multiply and add in four sweeps, with the real parts in the first half of
            // each array and the imaginary parts in the second: real += xr * hr, then real -= xi *
            // hi, imaginary += xr * hi, then imaginary += xi * hr. Each half of y is loaded and
            // stored twice.
            const auto fourPassNs = nanosPerCall ([&]
            {
                FVO::addWithMultiply      (y.data(), x.data(), h.data(), half);
                FVO::subtractWithMultiply (y.data(), x.data() + half, h.data() + half, half);
                FVO::addWithMultiply      (y.data() + half, x.data(), h.data() + half, half);
                FVO::addWithMultiply      (y.data() + half, x.data() + half, h.data(), half);
                // The extra value at index n is a real one with no imaginary partner, so a plain
                // product is enough and the sweeps leave it out.
                y[(size_t) n] += x[(size_t) n] * h[(size_t) n];
            }, 20000);

            const auto fusedNs = nanosPerCall ([&]
            {
                // The same sum as the four sweeps, but y is loaded and stored once per bin.
                // __restrict promises the compiler that the six ranges do not overlap, which lets
                // it vectorise the loop without checking; the halves of separate vectors keep that
                // promise.
                const auto* __restrict xr = x.data();
                const auto* __restrict xi = x.data() + half;
                const auto* __restrict hr = h.data();
                const auto* __restrict hi = h.data() + half;
                auto* __restrict yr = y.data();
                auto* __restrict yi = y.data() + half;

                for (int k = 0; k < half; ++k)
                {
                    yr[k] += xr[k] * hr[k] - xi[k] * hi[k];
                    yi[k] += xr[k] * hi[k] + xi[k] * hr[k];
                }

                y[(size_t) n] += x[(size_t) n] * h[(size_t) n];
            }, 20000);

            std::printf ("%8d  %22.0f  %22.0f  %22.0f  %22.0f\n", n, juceNs, fftwNs, fourPassNs, fusedNs);
        }

        std::printf ("\n");
        std::fflush (stdout);
    }

}

// Returns 0 after a run or --help, and 2 for an unknown option or a missing value, before anything
// has been measured.
int main (int argc, char** argv)
{
    Options options;
    const char* usage =
        "Usage: lumisca_convolution_bench [options]\n"
        "  --quick              short cases (0.75 s each) and no kernel table: a few minutes in all\n"
        "  --sections LIST      any of callbacks,loading,idle,processor,kernels (default: all)\n"
        "  --cases LIST         callback cases: any of steady,change,moves,automation,zita,juce (default: all)\n"
        "  --instances N        processors in the idle and processor sections' second measurement (default 4)\n"
        "  --seconds S          audio per callback case (default 2)\n"
        "  --rates LIST         sample rates (default 44100,48000,96000)\n"
        "  --rooms LIST         room lengths in seconds (default 3,10)\n"
        "  --blocks LIST        host blocks (default 32,64,128,256,512)\n"
        "  --processor-blocks LIST  host blocks of the processor section (default 64,256,512)\n"
        "  --help               this text\n";

    // Options take effect from left to right and a later one wins: "--quick --seconds 5" measures
    // 5 s per case, while "--seconds 5 --quick" goes back to 0.75 s.
    for (int i = 1; i < argc; ++i)
    {
        const std::string name (argv[i]);

        if (name == "--help" || name == "-h")
        {
            std::printf ("%s", usage);
            return 0;
        }

        if (name == "--quick")
        {
            options.seconds = 0.75;
            options.kernels = false;
            continue;
        }

        // Each option that gets this far takes a value, so the next argument is consumed as it
        // stands. An unknown word at the very end is therefore reported as needing a value.
        if (i + 1 >= argc)
        {
            std::fprintf (stderr, "%s needs a value\n%s", name.c_str(), usage);
            return 2;
        }

        const std::string value (argv[++i]);

        // Text that is not a number reads as 0 and is raised to 0.1 s.
        if (name == "--seconds")       options.seconds = std::max (0.1, std::atof (value.c_str()));
        else if (name == "--rates")    options.rates = parseList (value);
        else if (name == "--rooms")    options.roomSeconds = parseList (value);
        else if (name == "--blocks")   options.hostBlocks = parseList (value);
        else if (name == "--processor-blocks") options.processorBlocks = parseList (value);
        else if (name == "--cases")    options.cases = value;
        else if (name == "--instances") options.instances = std::max (2, std::atoi (value.c_str()));
        else if (name == "--sections")
        {
            // Sets all five flags, so a section that is not named is switched off. "--quick
            // --sections kernels" turns the kernel table back on, and the reverse order leaves it
            // off. The names are searched as substrings, so a list that contains none of them runs
            // nothing.
            options.callbacks = value.find ("callbacks") != std::string::npos;
            options.loading = value.find ("loading") != std::string::npos;
            options.idle = value.find ("idle") != std::string::npos;
            options.processor = value.find ("processor") != std::string::npos;
            options.kernels = value.find ("kernels") != std::string::npos;
        }
        else
        {
            std::fprintf (stderr, "unknown option %s\n%s", name.c_str(), usage);
            return 2;
        }
    }

    std::printf ("Convolution benchmark\n");
    std::printf ("CPU: %s, %u threads\n", cpuModel().c_str(), std::thread::hardware_concurrency());
    std::printf ("Load average at start: %s\n", loadAverage().c_str());
    // Tested on the main thread, the one runPaced also runs on. The text repeats the priorities,
    // so it has to follow audioPriority and backgroundPriority.
    std::printf ("Callback thread: %s\n\n", RealTimeScope::isAvailable() ? "SCHED_FIFO priority 70 (zita's threads SCHED_FIFO 60)"
                                                                          : "normal priority (real-time refused)");

    if (options.callbacks)
        benchCallbacks (options);

    if (options.loading)
        benchLoading (options);

    if (options.idle)
        benchIdle (options);

    if (options.processor)
        benchProcessor (options);

    if (options.kernels)
        benchKernels();

    // Printed again so that it can be set beside the value at the start; this benchmark's own
    // threads are part of it.
    std::printf ("Load average at end: %s\n", loadAverage().c_str());
    return 0;
}
