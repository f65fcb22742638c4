/*
 * Keeps the recent input in a ring buffer per channel and blends it, delayed, with the processed
 * signal. Each block must go through pushInput before crossfade, because readDelayed counts back
 * from the write position that pushInput has just advanced. The blend position survives between
 * blocks in mix, so a fade can span several of them.
 */
#include "core/LatencyCompensatedBypass.h"

void LatencyCompensatedBypass::prepare (double sampleRate, int numChannels, int maxDelay, int maxBlockSize)
{
    maxBlockSize = juce::jmax (1, maxBlockSize);
    // A full block at the longest delay needs both lengths at once: 1000 samples of delay and
    // blocks of 512 take 1512.
    history.setSize (juce::jmax (1, numChannels), juce::jmax (0, maxDelay) + maxBlockSize);
    history.clear();
    delayedBlock.setSize (history.getNumChannels(), maxBlockSize);
    delayedBlock.clear();
    writePosition = 0;
    mix = 0.0f;
    wasBypassed = false;
    holdRemaining = 0;
    step = 1.0f / (float) juce::jmax (1, (int) (switchFadeSeconds * sampleRate));
}

void LatencyCompensatedBypass::pushInput (const juce::AudioBuffer<float>& block, int numSamples) noexcept
{
    const auto size = history.getNumSamples();
    numSamples = juce::jmin (numSamples, delayedBlock.getNumSamples());

    for (int ch = 0; ch < history.getNumChannels(); ++ch)
    {
        // A block with fewer channels than the ring repeats its last one.
        const auto* in = block.getReadPointer (juce::jmin (ch, block.getNumChannels() - 1));
        auto* ring = history.getWritePointer (ch);
        const auto first = juce::jmin (numSamples, size - writePosition);
        std::copy (in, in + first, ring + writePosition);
        std::copy (in + first, in + numSamples, ring);
    }

    writePosition = (writePosition + numSamples) % size;
}

void LatencyCompensatedBypass::readDelayed (juce::AudioBuffer<float>& destination, int numSamples, int delay) const noexcept
{
    const auto size = history.getNumSamples();
    numSamples = juce::jmin (numSamples, delayedBlock.getNumSamples());
    // Reading further back would run into samples already overwritten. The start below then wraps:
    // with size 10, write position 2, 4 samples and delay 3, it is -5, which becomes 5.
    delay = juce::jlimit (0, size - numSamples, delay);

    // The block's first sample was written numSamples before the write position.
    const auto start = ((writePosition - numSamples - delay) % size + size) % size;

    for (int ch = 0; ch < juce::jmin (destination.getNumChannels(), history.getNumChannels()); ++ch)
    {
        const auto* ring = history.getReadPointer (ch);
        auto* out = destination.getWritePointer (ch);
        const auto first = juce::jmin (numSamples, size - start);
        std::copy (ring + start, ring + start + first, out);
        std::copy (ring, ring + (numSamples - first), out + first);
    }
}

void LatencyCompensatedBypass::crossfade (juce::AudioBuffer<float>& processed, int numSamples, int delay, bool bypassedNow, int resumeHold) noexcept
{
    numSamples = juce::jmin (numSamples, delayedBlock.getNumSamples());
    readDelayed (delayedBlock, numSamples, delay);

    // Only the switch from bypassed to active arms the hold; it must be tested before wasBypassed
    // is overwritten.
    if (wasBypassed && ! bypassedNow)
        holdRemaining = juce::jmax (0, resumeHold);

    wasBypassed = bypassedNow;

    const auto target = bypassedNow ? 1.0f : 0.0f;
    const auto channels = juce::jmin (processed.getNumChannels(), delayedBlock.getNumChannels());
    auto g = mix;

    for (int i = 0; i < numSamples; ++i)
    {
        // Bypassing again cancels a hold, so the fade back starts at once.
        if (bypassedNow)
            holdRemaining = 0;

        // A hold freezes the blend where it stands. Clamping to the target makes it land exactly
        // on 0 or 1, which isSettled compares for.
        if (holdRemaining > 0)
            --holdRemaining;
        else
            g = g < target ? juce::jmin (target, g + step) : juce::jmax (target, g - step);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = processed.getWritePointer (ch);
            out[i] = (1.0f - g) * out[i] + g * delayedBlock.getSample (ch, i);
        }
    }

    mix = g;
}
