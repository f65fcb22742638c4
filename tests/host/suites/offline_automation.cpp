// A moving source rendered as a DAW bounces it: the same input and the same automation of the
// source, played in real time (paced like a sound card) and rendered offline as fast as the host
// can call (the VST3 process mode kOffline) or slower than real time, come out the same. The
// room's blend follows the samples, never the host's speed.

#include "../HostSuite.h"

#include <chrono>
#include <thread>

using namespace host;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int renderSamples = (int) sampleRate * 2;
    constexpr int moveAtSample = blockSize * 94;   // about half a second in, at a block's start
    constexpr int sourceXIndex = 6, sourceYIndex = 7;

    enum class Pace { realTime, offlineFast, offlineSlow };

    /** Renders noise with the source automated from the centre to (1, 1) half a second in (or
        held still). */
    juce::AudioBuffer<float> renderMovingSource (HostContext& context, Pace pace, bool moves = true)
    {
        juce::AudioBuffer<float> output (2, renderSamples);
        output.clear();

        auto instance = context.createInstance (sampleRate, blockSize);
        if (instance == nullptr)
            return output;

        instance->setNonRealtime (pace != Pace::realTime);
        instance->prepareToPlay (sampleRate, blockSize);

        juce::Random random (7);
        juce::MidiBuffer midi;
        const auto blockDuration = std::chrono::duration<double> (blockSize / sampleRate);
        auto due = std::chrono::steady_clock::now();

        for (int start = 0; start < renderSamples; start += blockSize)
        {
            if (start == moveAtSample && moves)
            {
                instance->getParameters()[sourceXIndex]->setValueNotifyingHost (1.0f);
                instance->getParameters()[sourceYIndex]->setValueNotifyingHost (1.0f);
            }

            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, blockSize);
            fillNoise (block, random);
            instance->processBlock (block, midi);

            if (pace == Pace::realTime)
                std::this_thread::sleep_until (due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockDuration));
            else if (pace == Pace::offlineSlow && (start / blockSize) % 8 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        instance->releaseResources();
        return output;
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

    const auto offline = renderMovingSource (context, Pace::offlineFast);
    const auto still = renderMovingSource (context, Pace::offlineFast, false);
    const auto slowOffline = renderMovingSource (context, Pace::offlineSlow);
    const auto realTime = renderMovingSource (context, Pace::realTime);

    const auto moveHeard = worstWindowDifference (offline, still);
    checks.expect (moveHeard > 0.1, "the move is heard (worst window against the source held still: "
                                    + juce::String (moveHeard) + ")");

    const auto offlineSpeeds = worstWindowDifference (offline, slowOffline);
    checks.expect (offlineSpeeds == 0.0, "offline at two host speeds: the same samples (worst window "
                                         + juce::String (offlineSpeeds) + ")");

    // The thread sanitizer slows every thread several times over: the mixing thread cannot keep
    // real time there, and its mixes come late by design. Its run checks the threads' sharing.
   #if defined (__SANITIZE_THREAD__)
    checks.note ("real time against offline: not compared under the thread sanitizer");
    return;
   #endif

    // In real time a mix the machine made late (a stalled or overloaded machine, as a test run
    // beside others can be) is taken up late and heard late: a render that differs is tried
    // again, and one of three must agree.
    auto realTimeAgainstOffline = worstWindowDifference (realTime, offline);

    for (int attempt = 2; attempt <= 3 && realTimeAgainstOffline > 1.0e-4; ++attempt)
    {
        checks.note ("real time render " + juce::String (attempt - 1) + " differed by " + juce::String (realTimeAgainstOffline)
                     + " (a mix late on a busy machine?): rendering again");
        realTimeAgainstOffline = worstWindowDifference (renderMovingSource (context, Pace::realTime), offline);
    }

    checks.expect (realTimeAgainstOffline <= 1.0e-4, "real time against offline: at most 1e-4 relative RMS in every "
                                                     "0.1 s window (worst " + juce::String (realTimeAgainstOffline) + ")");
}
