#pragma once

#include "rooms/FilterFamilyTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>

/** Turns one stereo user impulse response into a positional set: the IR without its direct
    sound (the centre) and three variants rendered with the filter families, each starting where
    a measured room's response from its virtual source position would.

    All of it runs at the families' working rate of 44.1 kHz, whatever the processing rate: the
    IR is resampled to it first and the four finished responses to the processing rate last.
    Runs on the thread that loads the room. */
namespace UserIRSpatialisation
{
    inline constexpr double workingSampleRate = 44100.0;
    inline constexpr int directSearchSamples = 882;         // 20 ms
    inline constexpr int trimAfterDirectPeak = 44;          // 1 ms
    inline constexpr int directFadeInSamples = 88;          // 2 ms
    inline constexpr float directPeakThreshold = 1.0e-12f;
    inline constexpr float onsetThreshold = 1.0e-6f;
    inline constexpr std::array<int, 3> variantOnsetDelays { 494, 290, 641 };

    /** Finds the direct-sound peak in the first 20 ms (first index of the largest magnitude over
        both channels) and, unless that is silent, zeroes everything before 1 ms after it and
        fades the next 2 ms in with a raised cosine. In place, at the working rate. */
    void removeDirectSound (juce::AudioBuffer<float>& ir);

    /** Impulse responses 0 to 3 of a positional set (the direct-removed IR, then variants 0, 1
        and 2) at `processingRate`; nothing when the table is missing, the IR is not stereo or
        has no samples, its rate is not positive, or no variants could be rendered.
        Throws std::bad_alloc when memory runs out. */
    std::optional<std::array<juce::AudioBuffer<float>, 4>> spatialise (const FilterFamilyTable* table,
                                                                       const juce::AudioBuffer<float>& ir,
                                                                       double irSampleRate,
                                                                       double processingRate);
}
