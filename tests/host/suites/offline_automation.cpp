// A moving source rendered as a DAW bounces it: the same input and the same automation of the
// source, played in real time (paced like a sound card) and rendered offline as fast as the host
// can call (the VST3 process mode kOffline) or slower than real time, in calls of any size, come
// out the same; and a bounce after playback (the host stops, switches to offline and starts
// again) sounds as a freshly loaded instance's, as does a second bounce in a row. The room's
// blend follows the samples, never the host's speed or call sizes, nor what played before.

#include "../HostSuite.h"

#include <chrono>
#include <functional>
#include <random>
#include <thread>

using namespace host;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;                 // the size the host prepares
    constexpr int renderSamples = (int) sampleRate * 2;
    constexpr int moveAtSample = blockSize * 47;   // about half a second in, where every run's call begins
    constexpr int sourceXIndex = 6, sourceYIndex = 7;

    enum class Pace { realTime, offlineFast, offlineSlow };

    std::function<int()> callsOf (int size)
    {
        return [size] { return size; };
    }

    /** Calls of 1 to 512 samples, the same sequence in every run. */
    std::function<int()> varyingCalls()
    {
        auto random = std::make_shared<std::mt19937> (11u);
        return [random] { return std::uniform_int_distribution<int> (1, blockSize) (*random); };
    }

    void placeSource (juce::AudioPluginInstance& instance, float x01, float y01)
    {
        instance.getParameters()[sourceXIndex]->setValueNotifyingHost (x01);
        instance.getParameters()[sourceYIndex]->setValueNotifyingHost (y01);
    }

    /** Prepares the instance as a host starting a render does, then renders noise with the
        source at the centre from the first sample and automated to (1, 1) half a second in
        (or held still), in calls that `nextCall` sizes. */
    juce::AudioBuffer<float> renderOn (juce::AudioPluginInstance& instance, Pace pace,
                                       const std::function<int()>& nextCall, bool moves = true)
    {
        juce::AudioBuffer<float> output (2, renderSamples);
        juce::Random random (7);
        fillNoise (output, random);

        instance.setNonRealtime (pace != Pace::realTime);
        instance.prepareToPlay (sampleRate, blockSize);
        placeSource (instance, 0.5f, 0.0f);

        juce::MidiBuffer midi;
        auto due = std::chrono::steady_clock::now();
        int calls = 0;

        for (int start = 0; start < renderSamples;)
        {
            if (start == moveAtSample && moves)
                placeSource (instance, 1.0f, 1.0f);

            auto n = juce::jmin (nextCall(), renderSamples - start);
            if (start < moveAtSample)
                n = juce::jmin (n, moveAtSample - start);

            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
            instance.processBlock (block, midi);
            start += n;

            if (pace == Pace::realTime)
                std::this_thread::sleep_until (due += std::chrono::microseconds ((juce::int64) (1.0e6 * n / sampleRate)));
            else if (pace == Pace::offlineSlow && ++calls % 16 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        instance.releaseResources();
        return output;
    }

    juce::AudioBuffer<float> renderMovingSource (HostContext& context, Pace pace,
                                                 const std::function<int()>& nextCall, bool moves = true)
    {
        auto instance = context.createInstance (sampleRate, blockSize);
        if (instance == nullptr)
            return juce::AudioBuffer<float> (2, renderSamples);

        return renderOn (*instance, pace, nextCall, moves);
    }

    /** The largest relative RMS difference over windows of 0.1 s. */
    double worstWindowDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        constexpr int window = (int) sampleRate / 10;
        double worst = 0.0;

        for (int start = 0; start + window <= a.getNumSamples(); start += window)
        {
            double difference = 0.0, level = 0.0;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = start; i < start + window; ++i)
                {
                    const double x = a.getSample (ch, i), y = b.getSample (ch, i);
                    difference += (x - y) * (x - y);
                    level += x * x;
                }

            worst = juce::jmax (worst, std::sqrt (difference / juce::jmax (level, 1.0e-20)));
        }

        return worst;
    }
}

HOST_SUITE (offline_automation)
{
    auto& checks = context.checks;

    const auto offline = renderMovingSource (context, Pace::offlineFast, callsOf (256));
    const auto still = renderMovingSource (context, Pace::offlineFast, callsOf (256), false);

    const auto moveHeard = worstWindowDifference (offline, still);
    checks.expect (moveHeard > 0.1, "the move is heard (worst window against the source held still: "
                                    + juce::String (moveHeard) + ")");

    const auto expectSame = [&checks, &offline] (const juce::AudioBuffer<float>& output, const juce::String& what)
    {
        const auto worst = worstWindowDifference (output, offline);
        checks.expect (worst <= 1.0e-4, what + " against offline in calls of 256: at most 1e-4 relative RMS in every "
                                        "0.1 s window (worst " + juce::String (worst) + ")");
    };

    expectSame (renderMovingSource (context, Pace::offlineSlow, callsOf (256)), "offline, slower than real time");
    expectSame (renderMovingSource (context, Pace::offlineFast, callsOf (512)), "offline in calls of 512");
    expectSame (renderMovingSource (context, Pace::offlineFast, callsOf (64)), "offline in calls of 64");
    expectSame (renderMovingSource (context, Pace::offlineFast, varyingCalls()), "offline in calls of 1 to 512");

    // A bounce after playback with the source elsewhere, and a second bounce in a row.
    if (auto instance = context.createInstance (sampleRate, blockSize))
    {
        instance->setNonRealtime (false);
        instance->prepareToPlay (sampleRate, blockSize);
        placeSource (*instance, 0.0f, 0.6f);
        juce::AudioBuffer<float> played (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (9);

        for (int b = 0; b < 60; ++b)
        {
            fillNoise (played, random);
            instance->processBlock (played, midi);

            if (b == 40)
                placeSource (*instance, 1.0f, 0.2f);   // mid-glide when the host stops
        }

        instance->releaseResources();
        expectSame (renderOn (*instance, Pace::offlineFast, callsOf (256)), "a bounce after playback");
        expectSame (renderOn (*instance, Pace::offlineFast, callsOf (256)), "a second bounce in a row");
    }
    else
    {
        checks.expect (false, "an instance for the bounce after playback");
    }

    // The thread sanitizer slows every thread several times over: the mixing thread cannot keep
    // real time there, and its mixes come late by design. Its run checks the threads' sharing.
   #if defined (__SANITIZE_THREAD__)
    checks.note ("real time against offline: not compared under the thread sanitizer");
    return;
   #endif

    // In real time a mix the machine made late (a stalled or overloaded machine, as a test run
    // beside others can be) is taken up late and heard late, and the host cannot tell: a render
    // that differs is tried again, and one of three must agree, in calls of 256 and of 64.
    for (int size : { 256, 64 })
    {
        auto worst = worstWindowDifference (renderMovingSource (context, Pace::realTime, callsOf (size)), offline);

        for (int attempt = 2; attempt <= 3 && worst > 1.0e-4; ++attempt)
        {
            checks.note ("real time render in calls of " + juce::String (size) + ", try " + juce::String (attempt - 1)
                         + ", differed by " + juce::String (worst) + " (a mix late on a busy machine?): rendering again");
            worst = worstWindowDifference (renderMovingSource (context, Pace::realTime, callsOf (size)), offline);
        }

        checks.expect (worst <= 1.0e-4, "real time in calls of " + juce::String (size) + " against offline: at most 1e-4 "
                                        "relative RMS in every 0.1 s window (worst " + juce::String (worst) + ")");
    }
}
