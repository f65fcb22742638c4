#pragma once

// Playing audio through a processor as a host does, in blocks: shared by the unit tests, which
// hold the processor itself, and the host harness, which holds a loaded VST3.
// Threads: the caller stands for the host's audio thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace BlockPlayback
{
/** `input` through the processor in blocks of `blockSize`, stereo. */
inline juce::AudioBuffer<float> playInBlocks (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;

    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
        processor.processBlock (block, midi);
    }

    return output;
}

/** Plays a unit impulse on both channels, then silence, for `maxSamples` in blocks of 512;
    the last sample of the left output above `threshold`, or -1. */
inline int findImpulseEnd (juce::AudioProcessor& processor, int maxSamples, float threshold)
{
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    int end = -1;

    for (int start = 0; start < maxSamples; start += 512)
    {
        block.clear();
        if (start == 0)
            block.setSample (0, 0, 1.0f), block.setSample (1, 0, 1.0f);

        processor.processBlock (block, midi);

        for (int i = 0; i < 512; ++i)
            if (std::abs (block.getSample (0, i)) > threshold)
                end = start + i;
    }

    return end;
}
/** The largest sample-to-sample step of channels 0 and 1 from `first` to `end`: a delay or
    path switched without a fade shows as a step far beyond a tone's own. */
inline float largestStep (const juce::AudioBuffer<float>& signal, int first, int end)
{
    float step = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = juce::jmax (1, first); i < end; ++i)
            step = juce::jmax (step, std::abs (signal.getSample (ch, i) - signal.getSample (ch, i - 1)));

    return step;
}

} // namespace BlockPlayback
