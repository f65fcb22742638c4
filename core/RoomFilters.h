#pragma once

#include "core/LatestValue.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/**
    The room signal's low-cut and high-cut filters (second order, Q = 1/sqrt 2), one per channel.

    New cut-offs may be set from any thread, also under automation on the audio thread: the
    coefficients are computed without allocation and handed to the audio thread lock-free, which
    copies them into its filters at the start of its next block.

    Threads: prepare and reset on the message thread while the audio thread is kept out;
    setCutoffs from one thread at a time (any); process on the audio thread.
*/
class RoomFilters
{
public:
    static constexpr float lowCutBypassAtOrBelowHz = 21.0f;
    static constexpr float highCutBypassAtOrAboveHz = 19900.0f;

    struct Biquad { float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0; };

    static Biquad designHighPass (double sampleRate, float frequency) noexcept;
    static Biquad designLowPass (double sampleRate, float frequency) noexcept;

    RoomFilters();

    void prepare (double sampleRate);
    void reset() noexcept;

    /** Designs new filters when a cut-off differs from the one last designed. */
    void setCutoffs (float lowCutHz, float highCutHz) noexcept;

    float getAppliedLowCutHz() const noexcept     { return designedLowCut.load(); }
    float getAppliedHighCutHz() const noexcept    { return designedHighCut.load(); }

    /** Filters channels 0 and 1 of the first numSamples samples in place. */
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

private:
    struct Design
    {
        float lowCutHz = 20.0f, highCutHz = 20000.0f;
        Biquad lowCut, highCut;
    };

    static void install (juce::dsp::IIR::Filter<float>& filter, const Biquad& biquad) noexcept;

    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<float> designedLowCut { 20.0f }, designedHighCut { 20000.0f };
    LatestValue<Design> designs;
    Design active;

    std::array<juce::dsp::IIR::Filter<float>, 2> lowCutFilters, highCutFilters;
};
