/*
 * Prepares room impulse responses held in audio buffers: converts their sample rate, silences what
 * lies before the onset and delays them so that the onset falls on a chosen sample. Resampling and
 * alignment return a new buffer and leave their input alone, while the clearing step works in
 * place. The functions share no state. Both buffer-building functions return a plain copy when
 * there is nothing to do, and throw std::bad_alloc rather than let a length overflow.
 */
#include "rooms/ImpulseResponsePreparation.h"

#include "rooms/LargeBlock.h"

#include <cmath>
#include <limits>
#include <new>

namespace
{
    // round (x) for positive x, as integer part of x + 0.5.
    int roundPositive (double x) noexcept    { return (int) (x + 0.5); }

    constexpr int onsetFadeInSamples = 88;   // 2 ms at the 44.1 kHz working rate, not rescaled
}

juce::AudioBuffer<float> resampleImpulseResponse (const juce::AudioBuffer<float>& ir,
                                                  double sourceRate, double targetRate)
{
    const auto numChannels = ir.getNumChannels();
    const auto numSamples = ir.getNumSamples();

    const auto ratesUsable = std::isfinite (sourceRate) && std::isfinite (targetRate)
                          && sourceRate > 0.0 && targetRate > 0.0;

    // Rates less than 0.1 Hz apart count as equal, so the samples pass through without
    // interpolation.
    if (! ratesUsable || std::abs (sourceRate - targetRate) < 0.1 || numChannels == 0 || numSamples == 0)
        return juce::AudioBuffer<float> (ir);

    // Rounding up keeps the last fraction of a sample: 1000 samples from 48000 to 44100 Hz give
    // 918.75, hence 919.
    const auto exactLength = std::ceil ((double) numSamples * (targetRate / sourceRate));

    // An absurd rate must not wrap the length round or ask for more than a buffer can hold.
    if (exactLength > (double) (std::numeric_limits<int>::max() / 2))
        throw std::bad_alloc();

    const auto outputLength = (int) exactLength;
    auto output = LargeBlock::makeBuffer (numChannels, outputLength);
    // The loop below can stop before the buffer is full, so the remaining tail must already be
    // silent.
    output.clear();

    const auto speedRatio = sourceRate / targetRate;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // The interpolator carries sample history, so a fresh one per channel keeps one channel's
        // end out of the next one's start.
        juce::LagrangeInterpolator interpolator;
        interpolator.reset();

        const auto* input = ir.getReadPointer (channel);
        auto* out = output.getWritePointer (channel);
        int consumed = 0, produced = 0;

        while (produced < outputLength)
        {
            const auto toProduce = juce::jmin (512, outputLength - produced);
            consumed += interpolator.process (speedRatio, input + consumed, out + produced, toProduce,
                                              numSamples - consumed, 0);
            produced += toProduce;

            // With the input used up, another round would start reading past its end.
            if (consumed >= numSamples)
                break;
        }
    }

    return output;
}

// Scans frame by frame, so the result is the earliest hit in any channel. 0 means either a hit on
// the first sample or no hit at all.
int findFirstSampleAbove (const juce::AudioBuffer<float>& ir, float threshold, int limit)
{
    const auto end = juce::jmin (limit, ir.getNumSamples());

    for (int i = 0; i < end; ++i)
        for (int channel = 0; channel < ir.getNumChannels(); ++channel)
            if (std::abs (ir.getSample (channel, i)) > threshold)
                return i;

    return 0;
}

// All channels share one onset, which keeps their relative timing. A silent or empty reference
// gives onset 0: nothing is cleared, but the fade-in still applies.
void clearBeforeReferenceOnset (juce::AudioBuffer<float>& ir, const juce::AudioBuffer<float>& reference)
{
    const auto length = ir.getNumSamples();

    if (length == 0)
        return;

    // Found before anything is written, so the reference may be `ir` itself.
    const auto onset = findFirstSampleAbove (reference, 1.0e-6f, juce::jmin (reference.getNumSamples(), length));

    for (int channel = 0; channel < ir.getNumChannels(); ++channel)
        juce::FloatVectorOperations::clear (ir.getWritePointer (channel), onset);

    const auto n = juce::jmin (length - onset, onsetFadeInSamples);

    // A one-sample fade would consist of gain 0 alone and wipe that sample.
    if (n < 2)
        return;

    for (int k = 0; k < n; ++k)
    {
        // Quarter sine: with n = 88 the gain is 0 at k = 0, about 0.707 at k = 44 and just under 1
        // at k = 87.
        const auto gain = (float) std::sin (juce::MathConstants<double>::pi * k / (2.0 * n));

        for (int channel = 0; channel < ir.getNumChannels(); ++channel)
            ir.setSample (channel, onset + k, ir.getSample (channel, onset + k) * gain);
    }
}

juce::AudioBuffer<float> alignImpulseOnset (const juce::AudioBuffer<float>& ir, int targetDelay,
                                            int extraDelay, double sampleRate)
{
    const auto numChannels = ir.getNumChannels();
    const auto length = ir.getNumSamples();

    if (numChannels == 0 || length == 0 || targetDelay < 1)
        return juce::AudioBuffer<float> (ir);

    float peak = 0.0f;

    for (int channel = 0; channel < numChannels; ++channel)
        peak = juce::jmax (peak, ir.getMagnitude (channel, 0, length));

    // Written as a negated comparison so that a NaN peak also takes this exit.
    if (! (peak > 1.0e-12f))
        return juce::AudioBuffer<float> (ir);

    // Relative to the peak (80 dB below it), so the response's overall level doesn't move the
    // onset.
    const auto threshold = peak * 1.0e-4f;
    auto onset = length;

    for (int i = 0; i < length && onset == length; ++i)
        for (int channel = 0; channel < numChannels; ++channel)
            if (std::abs (ir.getSample (channel, i)) > threshold)
            {
                onset = i;
                break;
            }

    // Target 100, extra 20 and onset 30 give a shift of 90. The 64-bit sum can't overflow, and a
    // response that is already late enough is never moved earlier.
    const auto shift = (juce::int64) targetDelay + extraDelay - onset;

    if (shift <= 0)
        return juce::AudioBuffer<float> (ir);

    if (shift > std::numeric_limits<int>::max() / 2 - length)
        throw std::bad_alloc();

    const auto resultLength = length + (int) shift;
    auto result = LargeBlock::makeBuffer (numChannels, resultLength);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        result.clear (channel, 0, (int) shift);
        result.copyFrom (channel, (int) shift, ir, channel, 0, length);
    }

    // The cap keeps the conversion to int in range; 48000 Hz gives 96 samples.
    const auto fadeLength = (std::isfinite (sampleRate) && sampleRate > 0.0)
                                ? roundPositive (juce::jmin (0.002 * sampleRate, 1.0e9)) : 0;
    const auto m = juce::jmin (resultLength, fadeLength);

    if (m > 1)
    {
        for (int k = 0; k < m; ++k)
        {
            // Half cosine falling from 1 at k = 0 through 0.5 at m / 2 to just above 0 on the last
            // sample.
            const auto gain = (float) ((1.0 + std::cos (juce::MathConstants<double>::pi * k / m)) / 2.0);

            for (int channel = 0; channel < numChannels; ++channel)
                result.setSample (channel, resultLength - m + k, result.getSample (channel, resultLength - m + k) * gain);
        }
    }

    return result;
}
