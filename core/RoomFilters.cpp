/*
 * Runs a second-order low cut and then a high cut over up to two channels in place, each with its
 * own filter state. A setter packs both cut-offs into one atomic word, and the next processed
 * block compares that word with the pair last designed and recomputes the coefficients only when
 * they differ. Preparing clears the filter memory and forces a fresh design, so it must come
 * before processing at a new sample rate.
 */
#include "core/RoomFilters.h"

#include <cmath>
#include <cstring>

namespace
{
    constexpr double inverseQ = 1.4142135623730951;   // 1 / Q with Q = 1/sqrt 2
}

RoomFilters::Biquad RoomFilters::designHighPass (double sampleRate, float frequency) noexcept
{
    // The tangent pre-warps the cut-off for the bilinear transform, so the digital corner lands on
    // the requested frequency, which must lie above 0 and below half the rate. At 48000 Hz and
    // 12000 Hz, n = 1 and c1 = 1 / 3.4142 = 0.2929, giving b = 0.2929, -0.5858, 0.2929, a1 = 0 and
    // a2 = 0.1716.
    const auto n = std::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
    const auto nSquared = n * n;
    const auto c1 = 1.0 / (1.0 + inverseQ * n + nSquared);
    return { (float) c1, (float) (-2.0 * c1), (float) c1,
             (float) (c1 * 2.0 * (nSquared - 1.0)), (float) (c1 * (1.0 - inverseQ * n + nSquared)) };
}

RoomFilters::Biquad RoomFilters::designLowPass (double sampleRate, float frequency) noexcept
{
    // Here n is the reciprocal of the high pass's tangent, which is why the sign of a1 flips; gain
    // at 0 Hz is exactly 1.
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

juce::uint64 RoomFilters::pack (float lowCutHz, float highCutHz) noexcept
{
    // The raw float bits are kept, so 20 Hz and 20000 Hz become 0x469C400041A00000 and unpack
    // without rounding.
    juce::uint32 low, high;
    std::memcpy (&low, &lowCutHz, sizeof (low));
    std::memcpy (&high, &highCutHz, sizeof (high));
    return ((juce::uint64) high << 32) | low;
}

float RoomFilters::unpack (juce::uint64 cutoffs, bool high) noexcept
{
    const auto bits = (juce::uint32) (high ? cutoffs >> 32 : cutoffs & 0xffffffffu);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

float RoomFilters::getLowCutHz() const noexcept    { return unpack (requestedCutoffs.load(), false); }
float RoomFilters::getHighCutHz() const noexcept   { return unpack (requestedCutoffs.load(), true); }

void RoomFilters::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    designedCutoffs = 0;   // no pair packs to 0: the next block designs for the new rate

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
    requestedCutoffs.store (pack (lowCutHz, highCutHz));
}

void RoomFilters::install (juce::dsp::IIR::Filter<float>& filter, const Biquad& biquad) noexcept
{
    // Second-order JUCE coefficients are stored as five values with a0 divided out, so this order
    // must match. Overwriting them in place allocates nothing and leaves the filter's running
    // state intact.
    auto* c = filter.coefficients->getRawCoefficients();
    c[0] = biquad.b0; c[1] = biquad.b1; c[2] = biquad.b2; c[3] = biquad.a1; c[4] = biquad.a2;
}

void RoomFilters::design (juce::uint64 cutoffs) noexcept
{
    designedCutoffs = cutoffs;
    activeLowCutHz = unpack (cutoffs, false);
    activeHighCutHz = unpack (cutoffs, true);

    const auto lowCut = designHighPass (sampleRate, activeLowCutHz);
    const auto highCut = designLowPass (sampleRate, activeHighCutHz);

    for (auto& filter : lowCutFilters)
        install (filter, lowCut);
    for (auto& filter : highCutFilters)
        install (filter, highCut);
}

void RoomFilters::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // Read once, so both cut-offs come from the same request even if another thread sets a new
    // pair during the block.
    const auto cutoffs = requestedCutoffs.load();

    if (cutoffs != designedCutoffs)
        design (cutoffs);

    const auto channels = juce::jmin (2, buffer.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
    {
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers() + ch, 1, 0, (size_t) numSamples);
        juce::dsp::ProcessContextReplacing<float> context (block);

        // The defaults of 20 Hz and 20000 Hz skip both filters, leaving the samples untouched.
        if (activeLowCutHz > lowCutBypassAtOrBelowHz)
            lowCutFilters[(size_t) ch].process (context);

        if (activeHighCutHz < highCutBypassAtOrAboveHz)
            highCutFilters[(size_t) ch].process (context);
    }
}
