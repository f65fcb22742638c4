// Convolution benchmark: our StereoConvolutionEngine against juce::dsp::Convolution (same FFT)
// and zita-convolver, on one noise impulse response with an exponential decay, at 48 kHz.
//
// Per case it prints the mean cost in nanoseconds per sample per channel (time inside the
// processing calls, plus the CPU time of the engine's own threads) and the worst single call as
// a share of the block period. zita-convolver computes its long partitions on its own threads,
// so it is fed in real time (without waiting for those threads, as a host would run it), and
// also free-running with process (true), which waits for them so that no work is skipped; the
// others run free, and our default mode is also shown fed in real time for comparison.
//
// A second table times the two kernels the engines spend their time in, to explain the
// differences: the FFT pair (JUCE's FFT over FFTW with estimated plans, as the engine uses it,
// against FFTW with measured plans on aligned memory) and the spectrum multiply-accumulate
// (four vector passes, as the engine does it, against one fused pass).
//
// A third section runs the room path (RoomConvolver) on a 10 s room of six stereo components in
// the default mode, as the processor configures it: how long building a room, committing it and
// one re-mix of the six components into the engine's impulse arrays take, and the processing
// calls while the audio thread crossfades to a newly queued room.
//
// Usage: lumisca_convolution_bench [--seconds S] [--paced-seconds S] [--ir 3,10] [--blocks 64,256,512]
//                                  [--room-rates 44100,96000] [--room-blocks 64,512]
//                                  [--sections kernels,engines,room]

#include "rooms/RoomConvolver.h"
#include "rooms/StereoConvolutionEngine.h"

#include <juce_dsp/juce_dsp.h>
#include <fftw3.h>
#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr double sampleRate = 48000.0;
    constexpr int numChannels = 2;

    struct Options
    {
        double measureSeconds = 8.0;   // audio per free-running case, after one second of warm-up
        double pacedSeconds = 4.0;     // audio per real-time case
        std::vector<int> irSeconds { 3, 10 };
        std::vector<int> hostBlocks { 64, 256, 512 };
        std::vector<int> roomRates { 44100, 96000 };
        std::vector<int> roomBlocks { 64, 512 };
        bool kernels = true, engines = true, room = true;
    };

    enum class Pacing { freeRunning, realTime };

    struct Measurement
    {
        bool ran = false;
        std::string failure;
        // Per sample per channel:
        double callNsPerSample = 0.0;    // wall time inside the processing calls
        double callerNsPerSample = 0.0;  // CPU of the calling thread over the whole loop
        double helperNsPerSample = 0.0;  // CPU of the engine's own threads
        Pacing pacing = Pacing::freeRunning;

        // A free-running loop's caller CPU is the engine's (a waiting call does not count); a
        // real-time loop's caller CPU also holds its sleeping and waking, so there the time in
        // the calls counts instead.
        double totalNsPerSample() const
        {
            return (pacing == Pacing::freeRunning ? callerNsPerSample : callNsPerSample) + helperNsPerSample;
        }
        double worstShare = 0.0;        // worst call / block period
        long lateCalls = 0;
    };

    double cpuNanos (clockid_t clock)
    {
        timespec ts {};
        clock_gettime (clock, &ts);
        return (double) ts.tv_sec * 1.0e9 + (double) ts.tv_nsec;
    }

    // CPU of every thread but the calling one: the engine's helper threads.
    double helperCpuNanos()
    {
        return cpuNanos (CLOCK_PROCESS_CPUTIME_ID) - cpuNanos (CLOCK_THREAD_CPUTIME_ID);
    }

    juce::AudioBuffer<float> makeImpulseResponse (int seconds)
    {
        const auto length = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> response (numChannels, length);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            juce::Random random (1000 + channel);
            auto* data = response.getWritePointer (channel);

            // Falls by 60 dB over the length, like a room's tail.
            for (int i = 0; i < length; ++i)
                data[i] = (random.nextFloat() * 2.0f - 1.0f) * std::exp (-6.9f * (float) i / (float) length);
        }

        return response;
    }

    juce::AudioBuffer<float> makeInput()
    {
        juce::AudioBuffer<float> input (numChannels, (int) sampleRate);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            juce::Random random (2000 + channel);

            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (channel, i, (random.nextFloat() - 0.5f) * 0.5f);
        }

        return input;
    }

    // Copies the input's call-th block into `block` (wrapping around the one-second input).
    void fillBlock (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& input, long call)
    {
        const auto length = block.getNumSamples();
        const auto blocksInInput = input.getNumSamples() / length;
        const auto start = (int) (call % blocksInInput) * length;

        for (int channel = 0; channel < numChannels; ++channel)
            block.copyFrom (channel, 0, input, channel, start, length);
    }

    template <typename Process>
    Measurement measure (Process&& process, int hostBlock, double seconds, Pacing pacing)
    {
        const auto period = std::chrono::duration<double> (hostBlock / sampleRate);
        const auto periodNs = period.count() * 1.0e9;
        const auto warmUpCalls = (long) (sampleRate / hostBlock);
        const auto calls = std::max (1L, (long) (seconds * sampleRate / hostBlock));

        Measurement m;
        auto next = Clock::now();

        for (long call = 0; call < warmUpCalls; ++call)
        {
            process (call);

            if (pacing == Pacing::realTime)
                std::this_thread::sleep_until (next += std::chrono::duration_cast<Clock::duration> (period));
        }

        double totalNs = 0.0, worstNs = 0.0;
        const auto helperStart = helperCpuNanos();
        const auto callerStart = cpuNanos (CLOCK_THREAD_CPUTIME_ID);

        for (long call = 0; call < calls; ++call)
        {
            const auto start = Clock::now();
            m.lateCalls += process (warmUpCalls + call) ? 1 : 0;
            const auto ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count();

            totalNs += ns;
            worstNs = std::max (worstNs, ns);

            if (pacing == Pacing::realTime)
                std::this_thread::sleep_until (next += std::chrono::duration_cast<Clock::duration> (period));
        }

        const auto samples = (double) calls * hostBlock * numChannels;
        m.ran = true;
        m.callNsPerSample = totalNs / samples;
        m.callerNsPerSample = (cpuNanos (CLOCK_THREAD_CPUTIME_ID) - callerStart) / samples;
        m.helperNsPerSample = std::max (0.0, (helperCpuNanos() - helperStart) / samples);
        m.pacing = pacing;
        m.worstShare = worstNs / periodNs;
        return m;
    }

    //==============================================================================
    Measurement benchOurs (const juce::AudioBuffer<float>& response, const juce::AudioBuffer<float>& input,
                           int hostBlock, int engineBlock, int headLength, double seconds, Pacing pacing)
    {
        StereoConvolutionEngine engine (response, hostBlock, engineBlock, headLength, StereoConvolutionEngine::ZeroDelay::no);
        juce::AudioBuffer<float> block (numChannels, hostBlock);

        return measure ([&] (long call)
        {
            fillBlock (block, input, call);
            const juce::dsp::AudioBlock<float> audio (block);
            engine.processSamples (audio, audio);
            return false;
        }, hostBlock, seconds, pacing);
    }

    template <typename Config>
    Measurement benchJuce (const juce::AudioBuffer<float>& response, const juce::AudioBuffer<float>& input,
                           int hostBlock, Config config, double seconds)
    {
        juce::dsp::Convolution convolution (config);
        convolution.prepare ({ sampleRate, (juce::uint32) hostBlock, (juce::uint32) numChannels });
        convolution.loadImpulseResponse (juce::AudioBuffer<float> (response), sampleRate,
                                         juce::dsp::Convolution::Stereo::yes, juce::dsp::Convolution::Trim::no,
                                         juce::dsp::Convolution::Normalise::no);

        juce::AudioBuffer<float> block (numChannels, hostBlock);

        const auto processOnce = [&] (long call)
        {
            fillBlock (block, input, call);
            juce::dsp::AudioBlock<float> audio (block);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (audio));
            return false;
        };

        // The response is installed from a background thread; the warm-up covers the crossfade.
        const auto deadline = Clock::now() + std::chrono::seconds (60);

        while (convolution.getCurrentIRSize() != response.getNumSamples())
        {
            if (Clock::now() > deadline)
            {
                Measurement failed;
                failed.failure = "the impulse response was not installed within 60 s";
                return failed;
            }

            processOnce (0);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return measure (processOnce, hostBlock, seconds, Pacing::freeRunning);
    }

    // Fed in real time, process (false) never waits and late background work is skipped (and
    // counted); fed free-running, process (true) waits for it, so that all the work is done.
    Measurement benchZita (const juce::AudioBuffer<float>& response, const juce::AudioBuffer<float>& input,
                           int hostBlock, int minPartition, double seconds, Pacing pacing)
    {
        Measurement failed;
        Convproc zita;
        zita.set_options (Convproc::OPT_VECTOR_MODE);

        const auto length = (uint32_t) response.getNumSamples();

        if (zita.configure (numChannels, numChannels, length, (uint32_t) hostBlock, (uint32_t) minPartition,
                            Convproc::MAXPART, 0.5f) != 0)
        {
            failed.failure = "configure failed";
            return failed;
        }

        juce::AudioBuffer<float> copy (response);

        for (int channel = 0; channel < numChannels; ++channel)
            zita.impdata_create ((uint32_t) channel, (uint32_t) channel, 1, copy.getWritePointer (channel), 0, (int32_t) length);

        if (zita.start_process (0, SCHED_OTHER) != 0)
        {
            failed.failure = "start_process failed";
            zita.cleanup();
            return failed;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (200));

        juce::AudioBuffer<float> block (numChannels, hostBlock);

        const auto result = measure ([&] (long call)
        {
            fillBlock (block, input, call);

            for (int channel = 0; channel < numChannels; ++channel)
                std::copy_n (block.getReadPointer (channel), hostBlock, zita.inpdata ((uint32_t) channel));

            const auto flags = zita.process (pacing == Pacing::freeRunning);

            for (int channel = 0; channel < numChannels; ++channel)
                std::copy_n (zita.outdata ((uint32_t) channel), hostBlock, block.getWritePointer (channel));

            return (flags & Convproc::FL_LATE) != 0;
        }, hostBlock, seconds, pacing);

        zita.stop_process();

        while (! zita.check_stop())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        zita.cleanup();
        return result;
    }

    //==============================================================================
    int nextPowerOfTwo (int n)
    {
        int p = 1;

        while (p < n)
            p <<= 1;

        return p;
    }

    // The engine block and head length the convolver modes give at a host block.
    struct Geometry { const char* name; int engineBlock; int headLength; };

    Geometry modeGeometry (const char* name, int headBlockRequest, int tailStart, int hostBlock)
    {
        const auto engineBlock = nextPowerOfTwo (std::max ({ hostBlock, 64, nextPowerOfTwo (headBlockRequest) }));
        return { name, engineBlock, tailStart > engineBlock ? tailStart - engineBlock : 0 };
    }

    void printRow (int irSeconds, int hostBlock, const std::string& engine, const std::string& geometry,
                   int latency, const char* feed, const Measurement& m)
    {
        if (! m.ran)
        {
            std::printf ("%4d s %6d  %-24s %-22s %7d  %-9s  not measured: %s\n", irSeconds, hostBlock, engine.c_str(),
                         geometry.c_str(), latency, feed, m.failure.c_str());
        }
        else
        {
            std::printf ("%4d s %6d  %-24s %-22s %7d  %-9s  %9.1f  %9.1f  %9.1f  %9.1f  %9.1f %%  %5ld\n", irSeconds,
                         hostBlock, engine.c_str(), geometry.c_str(), latency, feed, m.callNsPerSample,
                         m.callerNsPerSample, m.helperNsPerSample, m.totalNsPerSample(), 100.0 * m.worstShare,
                         m.lateCalls);
        }

        std::fflush (stdout);
    }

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
        std::ifstream file ("/proc/loadavg");
        std::string one, five;
        file >> one >> five;
        return one + " (1 min), " + five + " (5 min)";
    }

    std::string cpuModel()
    {
        std::ifstream cpuInfo ("/proc/cpuinfo");
        std::string line;

        while (std::getline (cpuInfo, line))
            if (line.rfind ("model name", 0) == 0)
                return line.substr (line.find (':') + 2);

        return "unknown";
    }

    //==============================================================================
    template <typename Body>
    double nanosPerCall (Body&& body, int minimumCalls = 200)
    {
        for (int i = 0; i < 20; ++i)
            body();

        int calls = 0;
        const auto start = Clock::now();
        auto elapsed = Clock::duration {};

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
            std::vector<float> work ((size_t) (2 * n));
            juce::Random random (3);

            for (auto& v : work)
                v = random.nextFloat();

            const auto juceNs = nanosPerCall ([&]
            {
                std::fill (work.begin() + n, work.end(), 0.0f);
                juceFft.performRealOnlyForwardTransform (work.data());
                juceFft.performRealOnlyInverseTransform (work.data());
            });

            auto* timeData = fftwf_alloc_real ((size_t) n);
            auto* freqData = fftwf_alloc_complex ((size_t) half + 1);
            auto forward = fftwf_plan_dft_r2c_1d (n, timeData, freqData, FFTW_MEASURE);
            auto inverse = fftwf_plan_dft_c2r_1d (n, freqData, timeData, FFTW_MEASURE);
            std::fill (timeData, timeData + n, 0.5f);

            const auto fftwNs = nanosPerCall ([&]
            {
                fftwf_execute (forward);
                fftwf_execute (inverse);
            });

            fftwf_destroy_plan (forward);
            fftwf_destroy_plan (inverse);
            fftwf_free (timeData);
            fftwf_free (freqData);

            // One segment's product on the prepared half-spectrum layout: N + 1 floats.
            std::vector<float> x ((size_t) n + 1, 0.25f), h ((size_t) n + 1, 0.5f), y ((size_t) n + 1, 0.0f);
            using FVO = juce::FloatVectorOperations;

            const auto fourPassNs = nanosPerCall ([&]
            {
                FVO::addWithMultiply      (y.data(), x.data(), h.data(), half);
                FVO::subtractWithMultiply (y.data(), x.data() + half, h.data() + half, half);
                FVO::addWithMultiply      (y.data() + half, x.data(), h.data() + half, half);
                FVO::addWithMultiply      (y.data() + half, x.data() + half, h.data(), half);
                y[(size_t) n] += x[(size_t) n] * h[(size_t) n];
            }, 20000);

            const auto fusedNs = nanosPerCall ([&]
            {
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

    //==============================================================================
    // The room path. Six components of decaying noise, each with its own seed, as a loaded room
    // would hand them over; the default mode's geometry is derived as the processor does it.

    constexpr int roomSeconds = 10;
    constexpr int defaultHeadBlock = 256, defaultTailStart = 8192;
    constexpr int remixTrials = 5;
    constexpr int crossfadePhases = 4;   // crossfades started at quarters of the 8192-sample tail cycle

    RoomConvolver::ComponentIRs makeRoom (double rate, int seed)
    {
        RoomConvolver::ComponentIRs components;
        const auto length = (int) (roomSeconds * rate);

        for (int c = 0; c < RoomConvolver::numComponents; ++c)
        {
            auto& component = components[(size_t) c];
            component.setSize (numChannels, length);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                juce::Random random (seed + 10 * c + channel);
                auto* data = component.getWritePointer (channel);

                for (int i = 0; i < length; ++i)
                    data[i] = (random.nextFloat() * 2.0f - 1.0f) * 0.1f * std::exp (-6.9f * (float) i / (float) length);
            }
        }

        return components;
    }

    // Every component well above the mix's skipping threshold, so that a mix sums all six; one
    // of them dominates, and moving it makes the next step exceed the re-mix threshold.
    RoomConvolver::Weights spreadWeights (int index)
    {
        RoomConvolver::Weights w;
        w.fill (0.1f);
        w[(size_t) (index % RoomConvolver::numComponents)] = 0.9f;
        return w;
    }

    double millisSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    }

    // Feeds the convolver as the audio thread would (a processed block and the sample count per
    // block period) until no mix has happened for `quietMs`.
    void settle (RoomConvolver& convolver, juce::AudioBuffer<float>& block, double rate, double quietMs)
    {
        const auto hostBlock = block.getNumSamples();
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (hostBlock / rate));
        auto generation = convolver.getMixGeneration();
        auto lastChange = Clock::now();
        auto next = Clock::now();

        while (millisSince (lastChange) < quietMs)
        {
            const juce::dsp::AudioBlock<float> audio (block);
            convolver.process (audio, audio);
            convolver.advanceSamples (hostBlock);

            if (convolver.getMixGeneration() != generation)
            {
                generation = convolver.getMixGeneration();
                lastChange = Clock::now();
            }

            std::this_thread::sleep_until (next += period);
        }
    }

    struct RoomCase
    {
        int latency = 0, headLength = 0;
        double buildMs = 0.0, commitMs = 0.0;
        std::vector<double> remixWallMs, remixCpuMs;

        struct Calls { double meanShare = 0.0, worstShare = 0.0, nsPerSample = 0.0; long calls = 0; };
        Calls steady, crossfade;
    };

    // Times `calls` processing calls (in place, noise input), paced in real time, from the
    // current position of the input.
    RoomCase::Calls timeCalls (RoomConvolver& convolver, juce::AudioBuffer<float>& block,
                               const juce::AudioBuffer<float>& input, long& position, double rate, int calls)
    {
        const auto hostBlock = block.getNumSamples();
        const auto periodNs = hostBlock / rate * 1.0e9;
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (hostBlock / rate));
        auto next = Clock::now();
        RoomCase::Calls result;
        double totalNs = 0.0;

        for (int i = 0; i < calls; ++i)
        {
            fillBlock (block, input, position++);
            const juce::dsp::AudioBlock<float> audio (block);

            const auto start = Clock::now();
            convolver.process (audio, audio);
            const auto ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count();
            convolver.advanceSamples (hostBlock);

            totalNs += ns;
            result.worstShare = std::max (result.worstShare, ns / periodNs);
            std::this_thread::sleep_until (next += period);
        }

        result.calls = calls;
        result.meanShare = totalNs / calls / periodNs;
        result.nsPerSample = totalNs / ((double) calls * hostBlock * numChannels);
        return result;
    }

    // Paced processing up to the given phase of the tail cycle (plus at least `minimumSamples`).
    void runToPhase (RoomConvolver& convolver, juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& input,
                     long& position, double rate, long phaseSamples, long minimumSamples)
    {
        const auto hostBlock = block.getNumSamples();
        auto target = position * hostBlock + minimumSamples;
        target += ((phaseSamples - target) % defaultTailStart + defaultTailStart) % defaultTailStart;
        timeCalls (convolver, block, input, position, rate, (int) ((target - position * hostBlock) / hostBlock));
    }

    RoomCase benchRoom (const RoomConvolver::ComponentIRs& roomA, const RoomConvolver::ComponentIRs& roomB,
                        const juce::AudioBuffer<float>& input, double rate, int hostBlock)
    {
        RoomCase result;
        using Stages = RoomConvolver::StageLayout;
        RoomConvolver convolver ({ Stages::headAndTail, defaultHeadBlock, 0 });
        convolver.prepare ({ rate, (juce::uint32) hostBlock, (juce::uint32) numChannels });
        convolver.setTargetWeights (spreadWeights (0));

        convolver.commitRoom (convolver.buildRoom (roomA, spreadWeights (0)));

        // The default mode: the latency of the two-stage engine without a head, then the head up
        // to the start of the tail (or one stage at that latency when nothing is left for it).
        const auto latency = convolver.getLatencySamples();
        const auto headLength = defaultTailStart - latency;

        if (headLength > 0)
            convolver.configure ({ Stages::headAndTail, defaultHeadBlock, headLength });
        else
            convolver.configure ({ Stages::single, latency, 0 });

        result.latency = convolver.getLatencySamples();
        result.headLength = std::max (0, headLength);

        // Loading a room on the message thread: the build (transforms of the six components and
        // the first mix) and the commit (state transfer and exchange, processing suspended).
        std::vector<double> buildMs, commitMs;
        auto start = Clock::now();

        for (int trial = 0; trial < 3; ++trial)
        {
            start = Clock::now();
            auto room = convolver.buildRoom (trial % 2 == 0 ? roomB : roomA, spreadWeights (0));
            buildMs.push_back (millisSince (start));

            start = Clock::now();
            convolver.commitRoom (std::move (room));
            commitMs.push_back (millisSince (start));
        }

        result.buildMs = median (buildMs);
        result.commitMs = median (commitMs);

        juce::AudioBuffer<float> block (numChannels, hostBlock);
        block.clear();
        settle (convolver, block, rate, 300.0);

        // One re-mix on the mixing thread, from a jump of the target weights to the first mix it
        // publishes. The thread is idle beforehand, so the CPU of the other threads in between is
        // the mix's.
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (hostBlock / rate));

        for (int trial = 1; trial <= remixTrials; ++trial)
        {
            const auto generation = convolver.getMixGeneration();
            const auto cpuStart = helperCpuNanos();
            start = Clock::now();
            convolver.setTargetWeights (spreadWeights (trial));

            auto nextFeed = Clock::now() + period;

            while (convolver.getMixGeneration() == generation)
            {
                if (Clock::now() >= nextFeed)
                {
                    convolver.advanceSamples (hostBlock);
                    nextFeed += period;
                }

                std::this_thread::sleep_for (std::chrono::microseconds (20));
            }

            result.remixWallMs.push_back (millisSince (start));
            result.remixCpuMs.push_back ((helperCpuNanos() - cpuStart) / 1.0e6);
            settle (convolver, block, rate, 300.0);
        }

        // Processing calls through a crossfade, started at several phases of the tail cycle so
        // that one of them meets the tail stage's block; the same windows without a new room
        // for comparison. The windows cover the crossfade and 512 samples after it.
        const auto windowCalls = (RoomConvolver::crossfadeLength + 512 + hostBlock - 1) / hostBlock;
        long position = 0;
        double steadyTotal = 0.0, fadeTotal = 0.0;

        for (int phase = 0; phase < crossfadePhases; ++phase)
        {
            const auto phaseSamples = (long) phase * defaultTailStart / crossfadePhases;

            runToPhase (convolver, block, input, position, rate, phaseSamples, (long) rate / 2);
            const auto steady = timeCalls (convolver, block, input, position, rate, windowCalls);

            auto room = convolver.buildRoom (phase % 2 == 0 ? roomA : roomB, convolver.getTargetWeights());
            runToPhase (convolver, block, input, position, rate, phaseSamples, (long) rate / 4);
            convolver.queueRoom (std::move (room));
            const auto fade = timeCalls (convolver, block, input, position, rate, windowCalls);

            steadyTotal += steady.meanShare;
            fadeTotal += fade.meanShare;
            result.steady.worstShare = std::max (result.steady.worstShare, steady.worstShare);
            result.crossfade.worstShare = std::max (result.crossfade.worstShare, fade.worstShare);
            result.steady.nsPerSample += steady.nsPerSample / crossfadePhases;
            result.crossfade.nsPerSample += fade.nsPerSample / crossfadePhases;
            result.steady.calls += steady.calls;
            result.crossfade.calls += fade.calls;
        }

        result.steady.meanShare = steadyTotal / crossfadePhases;
        result.crossfade.meanShare = fadeTotal / crossfadePhases;
        return result;
    }

    void benchRoomPath (const Options& options)
    {
        std::printf ("Room convolver: %d s room of six stereo components (decaying noise), default mode (two stages,\n"
                     "head block 256, tail from sample 8192), stereo, host blocks paced in real time\n\n", roomSeconds);
        std::printf ("Loading and mixing (ms): build = buildRoom (transforms and first mix, message thread),\n"
                     "commit = commitRoom, medians of 3; re-mix of all six components = from setTargetWeights\n"
                     "to the next mix generation on the mixing thread (wake-up included), median / min / max of %d,\n"
                     "and its CPU time (median)\n\n", remixTrials);
        std::printf ("%6s %6s  %7s  %6s  %9s  %9s  %26s  %11s\n", "rate", "block", "latency", "head",
                     "build", "commit", "re-mix wall med/min/max", "re-mix CPU");

        const auto input = makeInput();
        std::vector<std::pair<std::string, RoomCase>> cases;

        for (auto rate : options.roomRates)
        {
            const auto roomA = makeRoom (rate, 5000);
            const auto roomB = makeRoom (rate, 6000);

            for (auto hostBlock : options.roomBlocks)
            {
                auto r = benchRoom (roomA, roomB, input, (double) rate, hostBlock);
                const auto minmax = std::minmax_element (r.remixWallMs.begin(), r.remixWallMs.end());
                char wall[64];
                std::snprintf (wall, sizeof (wall), "%.1f / %.1f / %.1f", median (r.remixWallMs), *minmax.first, *minmax.second);

                std::printf ("%5.1fk %6d  %7d  %6d  %9.1f  %9.1f  %26s  %11.1f\n", rate / 1000.0, hostBlock, r.latency,
                             r.headLength, r.buildMs, r.commitMs, wall, median (r.remixCpuMs));
                std::fflush (stdout);

                char label[32];
                std::snprintf (label, sizeof (label), "%5.1fk %6d  %7d", rate / 1000.0, hostBlock, r.latency);
                cases.emplace_back (label, r);
            }
        }

        std::printf ("\nProcessing calls around a room change: each window is the %d-sample crossfade and 512 samples\n"
                     "after it, from the call that takes the queued room over (%d windows at quarters of the tail\n"
                     "cycle); steady = the same windows without a room change. Mean cost in ns per sample per\n"
                     "channel, mean call and worst call as a share of the block period\n\n",
                     RoomConvolver::crossfadeLength, crossfadePhases);
        std::printf ("%6s %6s  %7s  %-10s  %6s  %9s  %10s  %11s\n", "rate", "block", "latency", "window", "calls",
                     "ns/sample", "mean call", "worst call");

        for (auto& [label, r] : cases)
        {
            for (auto* calls : { &r.steady, &r.crossfade })
                std::printf ("%s  %-10s  %6ld  %9.1f  %8.1f %%  %9.1f %%\n", label.c_str(),
                             calls == &r.steady ? "steady" : "crossfade", calls->calls, calls->nsPerSample,
                             100.0 * calls->meanShare, 100.0 * calls->worstShare);
        }

        std::printf ("\n");
        std::fflush (stdout);
    }
}

int main (int argc, char** argv)
{
    Options options;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument == "--help" || argument == "-h")
        {
            std::printf ("Usage: lumisca_convolution_bench [--seconds S] [--paced-seconds S] [--ir 3,10] [--blocks 64,256,512]\n"
                         "                                 [--room-rates 44100,96000] [--room-blocks 64,512]\n"
                         "                                 [--sections kernels,engines,room]\n"
                         "Times the convolution engines and the room path; see bench/README.md.\n");
            return 0;
        }
    }

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name (argv[i]), value (argv[i + 1]);

        if (name == "--seconds")             options.measureSeconds = std::max (0.1, std::atof (value.c_str()));
        else if (name == "--paced-seconds")  options.pacedSeconds = std::max (0.1, std::atof (value.c_str()));
        else if (name == "--ir")             options.irSeconds = parseList (value);
        else if (name == "--blocks")         options.hostBlocks = parseList (value);
        else if (name == "--room-rates")     options.roomRates = parseList (value);
        else if (name == "--room-blocks")    options.roomBlocks = parseList (value);
        else if (name == "--sections")
        {
            options.kernels = value.find ("kernels") != std::string::npos;
            options.engines = value.find ("engines") != std::string::npos;
            options.room = value.find ("room") != std::string::npos;
        }
        else
        {
            std::fprintf (stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }

    std::printf ("Convolution benchmark, 48 kHz stereo, noise impulse response with exponential decay\n");
    std::printf ("CPU: %s, %u threads; free-running cases %.1f s of audio, real-time cases %.1f s\n",
                 cpuModel().c_str(), std::thread::hardware_concurrency(), options.measureSeconds, options.pacedSeconds);
    std::printf ("Load average at start: %s\n\n", loadAverage().c_str());

    if (options.kernels)
        benchKernels();

    if (options.room)
        benchRoomPath (options);

    if (! options.engines)
        return 0;

    std::printf ("Cost in ns per sample per channel: wall time in the processing calls, CPU of the calling thread,\n"
                 "CPU of the engine's own threads, and the total (free: caller CPU + threads; real time: time in\n"
                 "calls + threads); worst call as a share of the block period; late = calls whose background work\n"
                 "was not ready\n\n");
    std::printf ("%6s %6s  %-24s %-22s %7s  %-9s  %9s  %9s  %9s  %9s  %11s  %5s\n", "IR", "block", "engine", "geometry",
                 "latency", "feed", "in calls", "caller", "threads", "total", "worst call", "late");

    const auto input = makeInput();

    for (auto irSeconds : options.irSeconds)
    {
        const auto response = makeImpulseResponse (irSeconds);

        for (auto hostBlock : options.hostBlocks)
        {
            const Geometry geometries[] = {
                modeGeometry ("U512", 512, 0, hostBlock),
                modeGeometry ("T8192", 256, 8192, hostBlock),
                modeGeometry ("T8192LL64", 64, 8192, hostBlock),
            };

            for (const auto& g : geometries)
            {
                const auto description = "block " + std::to_string (g.engineBlock)
                                       + (g.headLength > 0 ? ", tail 8192" : "");
                printRow (irSeconds, hostBlock, std::string ("Lumisca ") + g.name, description, g.engineBlock, "free",
                          benchOurs (response, input, hostBlock, g.engineBlock, g.headLength,
                                     options.measureSeconds, Pacing::freeRunning));
            }

            const auto uniformLatency = nextPowerOfTwo (std::max (hostBlock, 512));
            printRow (irSeconds, hostBlock, "juce Convolution uniform", "block " + std::to_string (uniformLatency),
                      uniformLatency, "free",
                      benchJuce (response, input, hostBlock, juce::dsp::Convolution::Latency { 512 }, options.measureSeconds));

            printRow (irSeconds, hostBlock, "juce Convolution 2-stage", "block " + std::to_string (hostBlock) + ", tail 8192",
                      0, "free",
                      benchJuce (response, input, hostBlock, juce::dsp::Convolution::NonUniform { 8192 }, options.measureSeconds));

            const auto& defaultMode = geometries[1];
            printRow (irSeconds, hostBlock, "Lumisca T8192", "block " + std::to_string (defaultMode.engineBlock) + ", tail 8192",
                      defaultMode.engineBlock, "real time",
                      benchOurs (response, input, hostBlock, defaultMode.engineBlock, defaultMode.headLength,
                                 options.pacedSeconds, Pacing::realTime));

            // zita-convolver as it is usually set up (smallest partition = the host block), and, when
            // that differs, with the smallest partition of our default mode's head.
            const auto usualPartition = std::max (hostBlock, (int) Convproc::MINPART);

            const auto zitaGeometry = std::to_string (usualPartition) + " .. 8192, vector";

            printRow (irSeconds, hostBlock, "zita-convolver", zitaGeometry, 0, "real time",
                      benchZita (response, input, hostBlock, usualPartition, options.pacedSeconds, Pacing::realTime));

            if (defaultMode.engineBlock != usualPartition)
                printRow (irSeconds, hostBlock, "zita-convolver", std::to_string (defaultMode.engineBlock) + " .. 8192, vector",
                          2 * defaultMode.engineBlock - hostBlock, "real time",   // an impulse comes out that late
                          benchZita (response, input, hostBlock, defaultMode.engineBlock, options.pacedSeconds, Pacing::realTime));

            printRow (irSeconds, hostBlock, "zita-convolver (sync)", zitaGeometry, 0, "free",
                      benchZita (response, input, hostBlock, usualPartition, options.measureSeconds, Pacing::freeRunning));
        }
    }

    return 0;
}
