#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/**
    The bypassed signal: the input delayed by the latency the host was told, so that a bypassed
    instance stays in time with the rest of its track, bit for bit. When bypass switches, the
    outgoing and incoming signals are crossfaded over a few milliseconds.

    The input of every block, bypassed or not, goes through here, so the delayed input is ready
    the moment bypass switches on. Switching back, the processed path has missed the bypassed
    blocks: its output joins old and new input as late as its longest delay after it resumes,
    so the bypassed signal holds for that long before the fade begins.

    Threads: prepare on the host's thread while no block runs (it allocates); everything else on
    the audio thread, without allocating.
*/
class LatencyCompensatedBypass
{
public:
    static constexpr double switchFadeSeconds = 0.01;

    /** Room for delays up to `maxDelay` samples and blocks up to `maxBlockSize`; starts active. */
    void prepare (double sampleRate, int numChannels, int maxDelay, int maxBlockSize);

    /** Remembers the block's input (its first numSamples samples). */
    void pushInput (const juce::AudioBuffer<float>& block, int numSamples) noexcept;

    /** Writes the input of `delay` samples before the last pushed block's samples into
        `destination` (at most the prepared delay; blocks of at most the prepared size). */
    void readDelayed (juce::AudioBuffer<float>& destination, int numSamples, int delay) const noexcept;

    /** True when the last switch's fade has ended and the path is fully `bypassedNow`. */
    bool isSettled (bool bypassedNow) const noexcept   { return mix == (bypassedNow ? 1.0f : 0.0f); }

    /** Blends the processed block toward (or away from) the delayed input of the same block,
        moving the fade by numSamples. `resumeHold`: samples the processed path needs, once it
        resumes, before its output holds only new input. */
    void crossfade (juce::AudioBuffer<float>& processed, int numSamples, int delay, bool bypassedNow, int resumeHold) noexcept;

private:
    juce::AudioBuffer<float> history, delayedBlock;
    int writePosition = 0;
    float mix = 0.0f;       // 0: processed, 1: bypassed
    float step = 1.0f;
    bool wasBypassed = false;
    int holdRemaining = 0;  // samples the bypassed signal still holds before fading out
};
