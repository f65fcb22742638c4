#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

/**
    Multichannel fractional delay line for the direct path. Each sample one value per channel is
    pushed and read back at a delay that may change every sample, interpolated by third-order
    Lagrange over four neighbouring samples. Reads do not move the line, so a channel may be read
    several times per sample (the processor reads twice while it fades between two delays).

    Out-of-range input never reaches memory: a delay that is negative or not finite reads as 0,
    one beyond the maximum reads as the maximum, and a channel that was not prepared is ignored
    on push and reads as silence.

    Threads: prepare and setMaximumDelayInSamples allocate and belong to the message thread
    while the audio thread is kept out; reset, pushSample, popSample and interpolateSample are
    constant-time and allocation-free, for the audio thread.
*/
class CrossfadingDelayLine
{
public:
    CrossfadingDelayLine() = default;

    /** Sizes the line for spec.numChannels channels and clears it. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Ring length becomes max(maxDelay + 1, 4); clears the line. */
    void setMaximumDelayInSamples (int maxDelay);

    /** Clears the history and rewinds every channel. */
    void reset() noexcept;

    void pushSample (int channel, float sample) noexcept;

    /** The sample `delay` samples before the newest one (0 gives the newest). */
    float popSample (int channel, float delay) const noexcept;

    /** Third-order Lagrange value at fractional position x (0..3) after ring index `index`. */
    float interpolateSample (int channel, int index, float x) const noexcept;

    int getMaximumDelayInSamples() const noexcept   { return totalSize - 1; }
    int getNumChannels() const noexcept             { return (int) writePos.size(); }
    double getSampleRate() const noexcept           { return sampleRate; }

private:
    bool hasChannel (int channel) const noexcept
    {
        return channel >= 0 && channel < (int) writePos.size() && channel < buffer.getNumChannels();
    }

    double sampleRate = 44100.0;
    juce::AudioBuffer<float> buffer;
    std::vector<int> writePos;
    int totalSize = 4;

    JUCE_LEAK_DETECTOR (CrossfadingDelayLine)
};
