#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

/**
    Multichannel fractional delay line for the direct path. Each sample one value per channel is
    pushed and read back at a delay that may change every sample, interpolated by third-order
    Lagrange over four neighbouring samples. Reads do not move the line, so a channel may be read
    several times per sample (the processor reads twice while it fades between two delays).
    A block whose delay holds still goes through process(), which works out the interpolation
    once for the block and gives what pushSample and popSample per sample give, to the bit.

    Out-of-range input never reaches memory: a delay that is negative or not finite reads as 0,
    one beyond the maximum reads as the maximum, and a channel that was not prepared is ignored
    on push and reads as silence.

    Threads: prepare and setMaximumDelayInSamples allocate and belong to the message thread
    while the audio thread is kept out; reset, pushSample, popSample, interpolateSample and
    process are allocation-free, for the audio thread.
*/
class CrossfadingDelayLine
{
public:
    CrossfadingDelayLine() = default;

    /** Sizes the line for spec.numChannels channels and blocks of up to
        spec.maximumBlockSize samples through process(), and clears it. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** The longest delay becomes max(maxDelay, 3) samples; clears the line. */
    void setMaximumDelayInSamples (int maxDelay);

    /** Clears the history and rewinds every channel. */
    void reset() noexcept;

    void pushSample (int channel, float sample) noexcept;

    /** The sample `delay` samples before the newest one (0 gives the newest). */
    float popSample (int channel, float delay) const noexcept;

    /** Third-order Lagrange value at fractional position x (0..3) after ring index `index`. */
    float interpolateSample (int channel, int index, float x) const noexcept;

    /** Pushes a channel's block and replaces each sample with the value `delay` samples before
        it: the same as pushSample then popSample (channel, delay) for every sample in turn. */
    void process (int channel, float* samples, int numSamples, float delay) noexcept;

    int getMaximumDelayInSamples() const noexcept   { return maximumDelay; }
    int getNumChannels() const noexcept             { return (int) writePos.size(); }
    double getSampleRate() const noexcept           { return sampleRate; }

private:
    // Where a delay's four taps start, counted back from the newest sample, and the fractional
    // position among them.
    struct Taps
    {
        int offset = 0;
        float x = 0;
    };

    Taps tapsFor (float delay) const noexcept;
    void resize (int channels);

    bool hasChannel (int channel) const noexcept
    {
        return channel >= 0 && channel < (int) writePos.size() && channel < buffer.getNumChannels();
    }

    double sampleRate = 44100.0;

    // Each channel is a ring of ringLength samples written backwards (the newest sample sits just
    // after the write position), followed by copies of its first three samples, so that four taps
    // are always contiguous. The ring holds a whole block beyond the longest delay, so that
    // process() can push its block before reading it.
    juce::AudioBuffer<float> buffer;
    std::vector<int> writePos;
    int maximumDelay = 3, blockCapacity = 1, ringLength = 6;

    JUCE_LEAK_DETECTOR (CrossfadingDelayLine)
};
