/*
 * Checks the three steps that prepare an impulse response: resampling it, clearing what comes
 * before a reference's onset, and delaying it to a wanted onset. Each test builds a small
 * synthetic buffer, passes it to one function and compares lengths and samples with values worked
 * out by hand or by formula. Resampling and aligning return a new buffer, while clearing changes
 * its first argument in place. Where input must pass through unchanged, the comparison is exact;
 * computed gains get a small tolerance.
 */
#include "rooms/ImpulseResponsePreparation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double cyclesPerSample)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        // The channel index is added to the phase in radians, so the channels differ and a swapped
        // or duplicated channel would fail an exact comparison.
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, (float) std::sin (juce::MathConstants<double>::twoPi * cyclesPerSample * i + c));

        return buffer;
    }

    juce::AudioBuffer<float> constant (int numChannels, int numSamples, float value)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, numSamples);

        return buffer;
    }

    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // The sizes must match before the loops run, because they index both buffers with the
        // bounds of `a`.
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (c, i) != b.getSample (c, i))
                    return false;

        return true;
    }
}

//==================================================================================================
TEST (ResampleImpulseResponse, LengthsFollowTheRateRatio)
{
    struct Case { double from, to; int inputLength, expectedLength; };

    // Lengths round up, so a partly filled last sample still counts. In the last row resampling
    // would give ceil (1000.001) = 1001, so 1000 shows that the small rate difference was ignored.
    const Case cases[] =
    {
        { 48000.0, 44100.0,    1000,  919 },     // ceil (918.75)
        { 44100.0, 48000.0,    1000, 1089 },     // ceil (1088.43)
        {  8000.0, 192000.0,    400, 9600 },
        { 192000.0,  8000.0,  19200,  800 },
        { 44100.0, 44100.05,   1000, 1000 },     // within 0.1 Hz: a copy
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        const auto input = makeSine (2, c.inputLength, 0.01);
        const auto output = resampleImpulseResponse (input, c.from, c.to);
        EXPECT_EQ (output.getNumChannels(), 2);
        EXPECT_EQ (output.getNumSamples(), c.expectedLength);
    }
}

TEST (ResampleImpulseResponse, CopiesWhenTheRatesAreEqualOrUnusable)
{
    const auto input = makeSine (2, 500, 0.02);

    EXPECT_TRUE (sameSamples (resampleImpulseResponse (input, 44100.0, 44100.05), input));
    EXPECT_TRUE (sameSamples (resampleImpulseResponse (input, 0.0, 48000.0), input));
    EXPECT_TRUE (sameSamples (resampleImpulseResponse (input, 44100.0, -1.0), input));
    // NaN makes every ordered comparison false, so a check such as "rate <= 0" alone would let it
    // through.
    EXPECT_TRUE (sameSamples (resampleImpulseResponse (input, 44100.0, std::nan ("")), input));

    juce::AudioBuffer<float> empty (2, 0);
    EXPECT_EQ (resampleImpulseResponse (empty, 44100.0, 48000.0).getNumSamples(), 0);

    // 500 samples at this ratio would need 5e14 per channel, far beyond an int. The request has to
    // fail with an exception, not wrap to a small length.
    EXPECT_THROW (resampleImpulseResponse (input, 1.0, 1.0e12), std::bad_alloc);
}

TEST (ResampleImpulseResponse, KeepsASlowSineAndLeavesTheUnreachedEndSilent)
{
    // 200 Hz at 48 kHz to 44.1 kHz: the same sine, apart from the interpolator's short delay.
    const auto input = makeSine (1, 4800, 200.0 / 48000.0);
    const auto output = resampleImpulseResponse (input, 48000.0, 44100.0);
    ASSERT_EQ (output.getNumSamples(), 4410);

    // Find the delay that fits best, then compare.
    double bestError = 1.0e9;

    // The delay is counted in output samples. With steps of 0.25 the nearest candidate is at most
    // 0.125 samples off, which at 200 Hz is an error of about 0.0036, well inside the 0.01 limit
    // below.
    for (double delay = -4.0; delay <= 8.0; delay += 0.25)
    {
        double error = 0.0;

        // Both ends are skipped, since the interpolator has no full history at the start and may
        // run out of input at the end.
        for (int i = 100; i < 4300; ++i)
        {
            const auto expected = std::sin (juce::MathConstants<double>::twoPi * 200.0 * ((i - delay) / 44100.0));
            error = juce::jmax (error, std::abs (expected - output.getSample (0, i)));
        }

        bestError = juce::jmin (bestError, error);
    }

    EXPECT_LT (bestError, 0.01);
}

//==================================================================================================
TEST (ClearBeforeReferenceOnset, ZeroesBeforeTheOnsetAndFadesIn)
{
    // With every sample at 1, the result is the applied gain itself.
    auto ir = constant (2, 1000, 1.0f);
    juce::AudioBuffer<float> reference (2, 1000);
    reference.clear();
    reference.setSample (1, 300, 1.0e-5f);
    reference.setSample (0, 250, 1.0e-6f);   // not above the threshold

    clearBeforeReferenceOnset (ir, reference);

    // Only channel 1 of the reference passes the threshold, at 300, yet both channels must be cut
    // there: one onset serves all channels, which keeps them in step.
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (ir.getSample (c, i), 0.0f) << i;

        // The fade is a quarter sine: k = 0 gives 0, k = 44 gives 0.707, and k = 88 would give sin
        // (pi / 2) = 1, so sample 388 is the first at full gain.
        for (int k = 0; k < 88; ++k)
            ASSERT_NEAR (ir.getSample (c, 300 + k), std::sin (juce::MathConstants<double>::pi * k / 176.0), 1.0e-6) << k;

        EXPECT_EQ (ir.getSample (c, 388), 1.0f);
        EXPECT_EQ (ir.getSample (c, 999), 1.0f);
    }
}

TEST (ClearBeforeReferenceOnset, SilentReferenceStillFadesInAndShortTailsAreLeft)
{
    auto ir = constant (1, 200, 1.0f);
    juce::AudioBuffer<float> silent (1, 200);
    silent.clear();

    // With no onset to find, the fade starts at sample 0.
    clearBeforeReferenceOnset (ir, silent);
    EXPECT_EQ (ir.getSample (0, 0), 0.0f);
    EXPECT_NEAR (ir.getSample (0, 44), std::sin (juce::MathConstants<double>::pi / 4.0), 1.0e-6);
    EXPECT_EQ (ir.getSample (0, 88), 1.0f);

    // The onset is the last sample: it is kept as is, one sample is too few to fade.
    auto shortIR = constant (1, 10, 1.0f);
    juce::AudioBuffer<float> lateReference (1, 10);
    lateReference.clear();
    lateReference.setSample (0, 9, 1.0f);
    clearBeforeReferenceOnset (shortIR, lateReference);
    EXPECT_EQ (shortIR.getSample (0, 8), 0.0f);
    EXPECT_EQ (shortIR.getSample (0, 9), 1.0f);

    juce::AudioBuffer<float> empty (2, 0);
    // The reference is longer than the response and has fewer channels, so nothing may be indexed
    // by the reference's size alone.
    clearBeforeReferenceOnset (empty, silent);
    EXPECT_EQ (empty.getNumSamples(), 0);
}

TEST (ClearBeforeReferenceOnset, MayUseTheIRAsItsOwnReference)
{
    juce::AudioBuffer<float> ir (2, 500);
    ir.clear();

    for (int i = 120; i < 500; ++i)
        ir.setSample (0, i, 0.5f);

    // Both arguments are the same buffer, so the onset has to be found before any sample is
    // changed. It is 120, which puts the middle of the fade at 164 and its end at 208.
    clearBeforeReferenceOnset (ir, ir);
    EXPECT_EQ (ir.getSample (0, 120), 0.0f);   // sin (0)
    EXPECT_NEAR (ir.getSample (0, 164), 0.5f * std::sin (juce::MathConstants<double>::pi / 4.0), 1.0e-6);
    EXPECT_EQ (ir.getSample (0, 300), 0.5f);
}

//==================================================================================================
TEST (AlignImpulseOnset, DelaysAnEarlyOnsetAndFadesTheEndOut)
{
    juce::AudioBuffer<float> ir (2, 1000);
    ir.clear();

    // Even samples go to channel 0 and odd ones to channel 1, so the onset at 100 is in channel 0
    // and each later check must pick the channel by parity.
    for (int i = 100; i < 1000; ++i)
        ir.setSample (i % 2, i, 0.5f);

    // The onset moves from 100 to 494, a delay of 394 samples, and the buffer grows by as much so
    // that no tail is lost.
    const auto aligned = alignImpulseOnset (ir, 494, 0, 44100.0);
    ASSERT_EQ (aligned.getNumChannels(), 2);
    ASSERT_EQ (aligned.getNumSamples(), 1000 + 394);

    for (int i = 0; i < 494; ++i)
        ASSERT_TRUE (aligned.getSample (0, i) == 0.0f && aligned.getSample (1, i) == 0.0f) << i;

    EXPECT_EQ (aligned.getSample (0, 494), 0.5f);      // the old sample 100
    // Index 1305 comes from old sample 911, which is odd and so silent in channel 0; 1304 comes
    // from 910 and lies just before the fade, which starts at 1306.
    EXPECT_EQ (aligned.getSample (0, 1394 - 89), 0.0f);
    EXPECT_EQ (aligned.getSample (0, 1394 - 90), 0.5f);

    // Last 88 samples: (1 + cos (pi k / 88)) / 2, reaching almost 0 at the very end.
    for (int k = 0; k < 88; ++k)
    {
        // The delay of 394 is even, so an index and its source share parity and `index % 2`
        // selects the channel that holds 0.5.
        const auto index = 1394 - 88 + k;
        const auto original = ir.getSample (index % 2, index - 394);
        ASSERT_NEAR (aligned.getSample (index % 2, index), original * (1.0 + std::cos (juce::MathConstants<double>::pi * k / 88.0)) / 2.0, 1.0e-6) << k;
    }
}

TEST (AlignImpulseOnset, CountsTheExtraDelayAndTheRelativeThreshold)
{
    juce::AudioBuffer<float> ir (1, 2000);
    ir.clear();
    ir.setSample (0, 50, 0.9e-4f);    // below peak x 1e-4 (the peak is 1)...
    ir.setSample (0, 60, 1.1e-4f);    // ...and the first one above it
    ir.setSample (0, 300, 1.0f);

    // The target is 290 + 100 = 390 and the onset is 60, so everything moves by 330. Taking sample
    // 50 as the onset would give 340 and a longer result.
    const auto aligned = alignImpulseOnset (ir, 290, 100, 44100.0);
    EXPECT_EQ (aligned.getNumSamples(), 2000 + 290 + 100 - 60);
    EXPECT_EQ (aligned.getSample (0, 390), 1.1e-4f);
}

TEST (AlignImpulseOnset, LeavesLateSilentOrUndelayedIRsAlone)
{
    juce::AudioBuffer<float> late (2, 1000);
    late.clear();
    late.setSample (0, 600, 1.0f);

    juce::AudioBuffer<float> silent (2, 1000);
    silent.clear();

    juce::AudioBuffer<float> early (2, 1000);
    early.clear();
    early.setSample (1, 10, 1.0f);

    // An onset at 600 is already past 494; the response is only ever delayed, never moved earlier.
    EXPECT_TRUE (sameSamples (alignImpulseOnset (late, 494, 0, 44100.0), late));
    EXPECT_TRUE (sameSamples (alignImpulseOnset (late, 494, 106, 44100.0), late));   // exactly on time
    EXPECT_TRUE (sameSamples (alignImpulseOnset (silent, 494, 0, 44100.0), silent));
    // A first delay of 0 turns alignment off altogether: the extra 500 alone would otherwise move
    // the onset from 10 to 500.
    EXPECT_TRUE (sameSamples (alignImpulseOnset (early, 0, 500, 44100.0), early));

    juce::AudioBuffer<float> empty;
    EXPECT_EQ (alignImpulseOnset (empty, 494, 0, 44100.0).getNumChannels(), 0);
}
