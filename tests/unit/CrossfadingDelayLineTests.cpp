#include "rooms/CrossfadingDelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    CrossfadingDelayLine makeLine (int channels = 2, int maxDelay = 2048, double sampleRate = 48000.0)
    {
        CrossfadingDelayLine line;
        line.prepare ({ sampleRate, 512, (juce::uint32) channels });
        line.setMaximumDelayInSamples (maxDelay);
        return line;
    }

    // Pushes 1, 2, 3, ... n into one channel: the sample d steps back from the newest is n - d.
    void pushRamp (CrossfadingDelayLine& line, int channel, int n)
    {
        for (int i = 1; i <= n; ++i)
            line.pushSample (channel, (float) i);
    }

    float lagrangeAt (float p0, float p1, float p2, float p3, float x)
    {
        return p0 * (-(x - 1) * (x - 2) * (x - 3) / 6) + p1 * (x * (x - 2) * (x - 3) / 2)
             + p2 * (-x * (x - 1) * (x - 3) / 2) + p3 * (x * (x - 1) * (x - 2) / 6);
    }
}

TEST (CrossfadingDelayLine, WholeDelaysReturnEarlierSamples)
{
    auto line = makeLine();
    pushRamp (line, 0, 100);

    EXPECT_FLOAT_EQ (line.popSample (0, 0.0f), 100.0f) << "delay 0 is the sample just pushed";
    EXPECT_FLOAT_EQ (line.popSample (0, 1.0f), 99.0f);
    EXPECT_FLOAT_EQ (line.popSample (0, 2.0f), 98.0f);
    EXPECT_FLOAT_EQ (line.popSample (0, 57.0f), 43.0f);
}

TEST (CrossfadingDelayLine, FractionalDelaysUseLagrangeWeightsOverFourTaps)
{
    auto line = makeLine();
    const float history[] = { 0.3f, -1.2f, 0.8f, 2.5f, -0.4f, 1.1f };   // oldest first

    for (auto v : history)
        line.pushSample (1, v);

    // newest, newest-1, ...
    const float n0 = 1.1f, n1 = -0.4f, n2 = 2.5f, n3 = 0.8f, n4 = -1.2f;

    // Below one sample the taps start at the newest; from one sample on they are centred, so
    // 2.25 reads newest-1 to newest-4 at position 1.25.
    EXPECT_NEAR (line.popSample (1, 0.5f), lagrangeAt (n0, n1, n2, n3, 0.5f), 1.0e-6f);
    EXPECT_NEAR (line.popSample (1, 2.25f), lagrangeAt (n1, n2, n3, n4, 1.25f), 1.0e-6f);
    EXPECT_FLOAT_EQ (line.interpolateSample (1, 0, 0.0f), 0.3f) << "ring index 0 holds the first sample pushed";
}

// A slowly varying delay read from a low sine follows the delayed sine closely: the
// interpolation is smooth across whole-sample boundaries and across the ring's wrap.
TEST (CrossfadingDelayLine, SweepingDelayTracksADelayedSine)
{
    auto line = makeLine (1, 64);
    const auto omega = 2.0 * juce::MathConstants<double>::pi * 200.0 / 48000.0;
    double worst = 0.0;

    for (int n = 0; n < 4000; ++n)
    {
        line.pushSample (0, (float) std::sin (omega * n));
        const auto delay = 10.0 + 20.0 * n / 4000.0;

        if (n > 64)
            worst = std::max (worst, std::abs (line.popSample (0, (float) delay) - std::sin (omega * (n - delay))));
    }

    EXPECT_LT (worst, 1.0e-4);
}

TEST (CrossfadingDelayLine, TwoReadsAreIndependentAndLeaveTheLineAsItWas)
{
    auto line = makeLine();
    pushRamp (line, 0, 50);

    const auto near = line.popSample (0, 3.5f);
    const auto far = line.popSample (0, 20.0f);
    EXPECT_NEAR (near, 46.5f, 1.0e-4f);
    EXPECT_FLOAT_EQ (far, 30.0f);

    // Crossfading between the two reads is a plain blend of two values that do not disturb
    // each other; reading again gives the same.
    EXPECT_FLOAT_EQ (line.popSample (0, 3.5f), near);
    EXPECT_FLOAT_EQ (0.25f * line.popSample (0, 3.5f) + 0.75f * line.popSample (0, 20.0f), 0.25f * near + 0.75f * far);

    line.pushSample (0, 51.0f);
    EXPECT_FLOAT_EQ (line.popSample (0, 21.0f), 30.0f);
}

TEST (CrossfadingDelayLine, ChannelsKeepSeparateHistories)
{
    auto line = makeLine();

    for (int i = 0; i < 10; ++i)
    {
        line.pushSample (0, (float) i);
        line.pushSample (1, (float) -i);
    }

    line.pushSample (0, 10.0f);   // channel 0 one sample ahead

    EXPECT_FLOAT_EQ (line.popSample (0, 0.0f), 10.0f);
    EXPECT_FLOAT_EQ (line.popSample (1, 0.0f), -9.0f);
    EXPECT_FLOAT_EQ (line.popSample (1, 4.0f), -5.0f);
}

TEST (CrossfadingDelayLine, DelaysBeyondTheMaximumReadTheOldestSample)
{
    auto line = makeLine (2, 8192);
    EXPECT_EQ (line.getMaximumDelayInSamples(), 8192);
    pushRamp (line, 0, 20000);

    EXPECT_FLOAT_EQ (line.popSample (0, 9000.0f), 20000.0f - 8192.0f);
    EXPECT_FLOAT_EQ (line.popSample (0, 8192.0f), 20000.0f - 8192.0f);
    EXPECT_FLOAT_EQ (line.popSample (0, std::numeric_limits<float>::max()), 20000.0f - 8192.0f);
}

TEST (CrossfadingDelayLine, DelaysThatAreNotFiniteNonNegativeNumbersReadAsZero)
{
    auto line = makeLine();
    pushRamp (line, 0, 30);

    for (auto delay : { -1.0f, -0.25f, -1.0e30f, std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        EXPECT_FLOAT_EQ (line.popSample (0, delay), 30.0f) << "delay " << delay;
}

TEST (CrossfadingDelayLine, ChannelsThatWereNotPreparedAreIgnored)
{
    auto line = makeLine (2);
    pushRamp (line, 0, 5);

    line.pushSample (2, 99.0f);
    line.pushSample (-1, 99.0f);
    EXPECT_EQ (line.popSample (2, 0.0f), 0.0f);
    EXPECT_EQ (line.popSample (-1, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ (line.popSample (0, 0.0f), 5.0f);

    CrossfadingDelayLine unprepared;
    unprepared.pushSample (0, 1.0f);
    EXPECT_EQ (unprepared.popSample (0, 0.0f), 0.0f);
}

TEST (CrossfadingDelayLine, PreparingAndResizingClearTheHistory)
{
    auto line = makeLine (2, 100, 44100.0);
    EXPECT_EQ (line.getSampleRate(), 44100.0);
    EXPECT_EQ (line.getNumChannels(), 2);

    pushRamp (line, 0, 10);
    line.setMaximumDelayInSamples (200);
    EXPECT_EQ (line.popSample (0, 3.0f), 0.0f);

    pushRamp (line, 1, 10);
    line.prepare ({ 96000.0, 256, 2 });
    EXPECT_EQ (line.popSample (1, 3.0f), 0.0f);
    EXPECT_EQ (line.getSampleRate(), 96000.0);

    pushRamp (line, 0, 10);
    line.reset();
    EXPECT_EQ (line.popSample (0, 0.0f), 0.0f);

    // The ring never gets shorter than four samples.
    line.setMaximumDelayInSamples (-5);
    EXPECT_EQ (line.getMaximumDelayInSamples(), 3);
    pushRamp (line, 0, 10);
    EXPECT_FLOAT_EQ (line.popSample (0, 3.0f), 7.0f);
}

// A block read at a delay that holds still gives, to the bit, what pushing and reading each
// sample gives: at whole and fractional delays, at and beyond the maximum, across the ring's
// wrap, in blocks longer than the line was prepared for, with single reads (a glide) between.
TEST (CrossfadingDelayLine, ABlockAtAStillDelayEqualsPushingAndReadingEachSample)
{
    struct Case { float delay; int block; };

    for (auto c : { Case { 0.0f, 64 }, Case { 0.5f, 64 }, Case { 1.0f, 37 }, Case { 2.25f, 64 }, Case { 17.73f, 64 },
                    Case { 299.5f, 64 }, Case { 300.0f, 64 }, Case { 1000.0f, 64 }, Case { 5.5f, 200 }, Case { 3.0f, 1 } })
    {
        // Prepared for blocks of 64: longer ones go through in pieces.
        auto prepared = []
        {
            CrossfadingDelayLine line;
            line.prepare ({ 48000.0, 64, 2 });
            line.setMaximumDelayInSamples (300);
            return line;
        };

        auto blocks = prepared(), samples = prepared();
        juce::Random random (7);
        int mismatches = 0;

        for (int round = 0; round < 20; ++round)
        {
            std::vector<float> input ((size_t) c.block);

            for (auto& x : input)
                x = random.nextFloat() - 0.5f;

            auto output = input;
            blocks.process (1, output.data(), c.block, c.delay);

            for (int i = 0; i < c.block; ++i)
            {
                samples.pushSample (1, input[(size_t) i]);
                mismatches += output[(size_t) i] != samples.popSample (1, c.delay) ? 1 : 0;
            }

            // A glide between the blocks, read sample by sample on both lines.
            for (int i = 0; i < 13; ++i)
            {
                const auto x = random.nextFloat() - 0.5f;
                const auto glide = c.delay + 0.37f * (float) i;
                blocks.pushSample (1, x);
                samples.pushSample (1, x);
                mismatches += blocks.popSample (1, glide) != samples.popSample (1, glide) ? 1 : 0;
            }
        }

        EXPECT_EQ (mismatches, 0) << "delay " << c.delay << ", blocks of " << c.block;
    }
}
