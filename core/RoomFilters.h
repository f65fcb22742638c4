#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

/**
    The room signal's low-cut and high-cut filters (second order, Q = 1/sqrt 2), one per channel.

    New cut-offs may be set from any number of threads at once (the window and host automation,
    perhaps on the audio thread): setting them is one atomic store of the pair, and the audio
    thread designs the filters for the newest pair at the start of its next block, without
    allocating.

    Threads: prepare and reset while the audio thread is kept out; setCutoffs and the queries
    from any thread; process on the audio thread.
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

    void setCutoffs (float lowCutHz, float highCutHz) noexcept;

    float getLowCutHz() const noexcept;
    float getHighCutHz() const noexcept;

    /** Filters channels 0 and 1 of the first numSamples samples in place. */
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

private:
    static juce::uint64 pack (float lowCutHz, float highCutHz) noexcept;
    static float unpack (juce::uint64 cutoffs, bool high) noexcept;
    static void install (juce::dsp::IIR::Filter<float>& filter, const Biquad& biquad) noexcept;
    void design (juce::uint64 cutoffs) noexcept;

    double sampleRate = 44100.0;                  // changed only while the audio thread is kept out
    std::atomic<juce::uint64> requestedCutoffs { pack (20.0f, 20000.0f) };
    juce::uint64 designedCutoffs = 0;             // audio thread
    float activeLowCutHz = 20.0f, activeHighCutHz = 20000.0f;

    std::array<juce::dsp::IIR::Filter<float>, 2> lowCutFilters, highCutFilters;
};
