#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/**
    The early/late mix: room × sqrt (m) + direct × sqrt (1 - m), each gain gliding linearly over
    50 ms when the proportion m changes. The result equals juce::dsp::DryWetMixer's with the
    squareRoot3dB rule and no wet latency, sample for sample, but in one pass over the room
    channels, without copying the direct signal into a buffer of its own first; with the room
    alone (m = 1) nothing is touched, and with the direct path alone (m = 0) it is copied.

    Threads: prepare while the audio thread is kept out; the rest on the audio thread, without
    allocating.
*/
class EarlyLateMixer
{
public:
    static constexpr double glideSeconds = 0.05;

    /** Starts at `proportion`, without a glide. */
    void prepare (double sampleRate, float proportion) noexcept;

    /** Glides toward a new proportion (clamped to 0..1). */
    void setProportion (float proportion) noexcept;

    /** Mixes `direct` into `room` in place, channel by channel (`numChannels` of each). */
    void process (float* const* room, const float* const* direct, int numChannels, int numSamples) noexcept;

private:
    void setTargets (float proportion) noexcept;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> roomGain, directGain;
};
