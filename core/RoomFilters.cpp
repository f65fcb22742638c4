#include "core/RoomFilters.h"

#include <cmath>

namespace
{
    constexpr double inverseQ = 1.4142135623730951;   // 1 / Q with Q = 1/sqrt 2
}

RoomFilters::Biquad RoomFilters::designHighPass (double sampleRate, float frequency) noexcept
{
    const auto n = std::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
    const auto nSquared = n * n;
    const auto c1 = 1.0 / (1.0 + inverseQ * n + nSquared);
    return { (float) c1, (float) (-2.0 * c1), (float) c1,
             (float) (c1 * 2.0 * (nSquared - 1.0)), (float) (c1 * (1.0 - inverseQ * n + nSquared)) };
}

RoomFilters::Biquad RoomFilters::designLowPass (double sampleRate, float frequency) noexcept
{
    const auto n = 1.0 / std::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
    const auto nSquared = n * n;
    const auto c1 = 1.0 / (1.0 + inverseQ * n + nSquared);
    return { (float) c1, (float) (2.0 * c1), (float) c1,
             (float) (c1 * 2.0 * (1.0 - nSquared)), (float) (c1 * (1.0 - inverseQ * n + nSquared)) };
}

RoomFilters::RoomFilters()
{
    // Each filter owns its coefficient set from the start, so later designs only overwrite values.
    for (auto* filters : { &lowCutFilters, &highCutFilters })
        for (auto& filter : *filters)
            filter.coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
}

void RoomFilters::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto lowCut = designedLowCut.load(), highCut = designedHighCut.load();
    designedLowCut = -1.0f;   // forces a new design for the new rate
    designedHighCut = -1.0f;
    setCutoffs (lowCut, highCut);

    juce::dsp::ProcessSpec spec { newSampleRate, 4096, 1 };
    for (auto* filters : { &lowCutFilters, &highCutFilters })
        for (auto& filter : *filters)
            filter.prepare (spec);

    reset();
}

void RoomFilters::reset() noexcept
{
    for (auto* filters : { &lowCutFilters, &highCutFilters })
        for (auto& filter : *filters)
            filter.reset();
}

void RoomFilters::setCutoffs (float lowCutHz, float highCutHz) noexcept
{
    const auto rate = sampleRate.load();

    if (rate <= 0.0 || (lowCutHz == designedLowCut.load() && highCutHz == designedHighCut.load()))
        return;

    Design design;
    design.lowCutHz = lowCutHz;
    design.highCutHz = highCutHz;
    design.lowCut = designHighPass (rate, lowCutHz);
    design.highCut = designLowPass (rate, highCutHz);
    designedLowCut = lowCutHz;
    designedHighCut = highCutHz;
    designs.publish (design);
}

void RoomFilters::install (juce::dsp::IIR::Filter<float>& filter, const Biquad& biquad) noexcept
{
    auto* c = filter.coefficients->getRawCoefficients();
    c[0] = biquad.b0; c[1] = biquad.b1; c[2] = biquad.b2; c[3] = biquad.a1; c[4] = biquad.a2;
}

void RoomFilters::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (designs.takeLatest (active))
    {
        for (auto& filter : lowCutFilters)
            install (filter, active.lowCut);
        for (auto& filter : highCutFilters)
            install (filter, active.highCut);
    }

    const auto channels = juce::jmin (2, buffer.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
    {
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers() + ch, 1, 0, (size_t) numSamples);
        juce::dsp::ProcessContextReplacing<float> context (block);

        if (active.lowCutHz > lowCutBypassAtOrBelowHz)
            lowCutFilters[(size_t) ch].process (context);

        if (active.highCutHz < highCutBypassAtOrAboveHz)
            highCutFilters[(size_t) ch].process (context);
    }
}
