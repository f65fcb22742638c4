/*
 * Derives four responses from one stereo recording: a centre without its direct sound, and three
 * filtered variants of it. The recording is brought to the working rate, stripped of its direct
 * peak, rendered, cleared and aligned, and only then converted to the processing rate. That order
 * matters, because the trim lengths and onset delays are counted in samples of the working rate.
 */
#include "rooms/UserIRSpatialisation.h"

#include "rooms/ImpulseResponsePreparation.h"
#include "rooms/SpatialVariants.h"

#include <cmath>

namespace UserIRSpatialisation
{

namespace
{
    juce::AudioBuffer<float> toRate (const juce::AudioBuffer<float>& ir, double fromRate, double toRate)
    {
        // Rates within 0.1 Hz of each other count as equal, and the response is copied unchanged.
        if (std::abs (fromRate - toRate) > 0.1)
            return resampleImpulseResponse (ir, fromRate, toRate);

        return juce::AudioBuffer<float> (ir);
    }
}

void removeDirectSound (juce::AudioBuffer<float>& ir)
{
    const auto length = ir.getNumSamples();
    const auto searchEnd = juce::jmin (length, directSearchSamples);
    int peakIndex = 0;
    float peak = 0.0f;

    for (int i = 0; i < searchEnd; ++i)
        for (int channel = 0; channel < ir.getNumChannels(); ++channel)
        {
            const auto magnitude = std::abs (ir.getSample (channel, i));

            if (magnitude > peak)
            {
                peak = magnitude;
                peakIndex = i;
            }
        }

    if (! (peak > directPeakThreshold))
        return;

    // A peak at sample 100 clears samples 0 to 143 and fades in 144 to 231. If the response ends
    // before the fade would start, n is 0 and the whole response becomes silent.
    const auto fadeStart = juce::jmin (length, peakIndex + trimAfterDirectPeak);
    const auto n = juce::jmin (directFadeInSamples, length - fadeStart);

    for (int channel = 0; channel < ir.getNumChannels(); ++channel)
    {
        ir.clear (channel, 0, fadeStart);

        for (int k = 0; k < n; ++k)
        {
            // The gain is 0 at k = 0 and 0.5 halfway. Dividing by n lets a fade cut short by the
            // response's end still rise over what is left.
            const auto gain = (float) ((1.0 - std::cos (juce::MathConstants<double>::pi * k / n)) / 2.0);
            ir.setSample (channel, fadeStart + k, ir.getSample (channel, fadeStart + k) * gain);
        }
    }
}

std::optional<std::array<juce::AudioBuffer<float>, 4>> spatialise (const FilterFamilyTable* table,
                                                                   const juce::AudioBuffer<float>& ir,
                                                                   double irSampleRate,
                                                                   double processingRate)
{
    if (table == nullptr || ir.getNumChannels() != 2 || ir.getNumSamples() < 1 || ! (irSampleRate > 0.0))
        return std::nullopt;

    // The direct sound goes before rendering, so the variants are made from the trimmed response
    // too.
    auto centre = toRate (ir, irSampleRate, workingSampleRate);
    removeDirectSound (centre);

    auto variants = renderSpatialVariants (table, centre);

    if (! variants.valid)
        return std::nullopt;

    // One onset, measured on the centre, serves all three variants; only their entries in
    // variantOnsetDelays differ.
    const auto directOnset = findFirstSampleAbove (centre, onsetThreshold, centre.getNumSamples());
    clearBeforeReferenceOnset (centre, centre);

    for (auto& variant : variants.variants)
        clearBeforeReferenceOnset (variant, centre);

    for (size_t v = 0; v < variants.variants.size(); ++v)
        variants.variants[v] = alignImpulseOnset (variants.variants[v], variantOnsetDelays[v], directOnset,
                                                  workingSampleRate);

    return std::array<juce::AudioBuffer<float>, 4> {
        toRate (centre, workingSampleRate, processingRate),
        toRate (variants.variants[0], workingSampleRate, processingRate),
        toRate (variants.variants[1], workingSampleRate, processingRate),
        toRate (variants.variants[2], workingSampleRate, processingRate)
    };
}

} // namespace UserIRSpatialisation
