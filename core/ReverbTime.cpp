/*
 * Converts reverb length between a fraction of the impulse response, beat units and samples. The
 * sample functions return 0 for the full length.
 */
#include "core/ReverbTime.h"

#include <algorithm>
#include <cmath>

namespace ReverbTime
{
    int fractionToSamples (float fraction, int irLength, double sampleRate) noexcept
    {
        if (irLength <= 0 || fraction >= fullFraction)
            return 0;

        return std::max ((int) ((double) irLength * fraction), (int) (sampleRate * minimumSeconds));
    }

    int beatsToSamples (float units, double bpm, int irLength, double sampleRate) noexcept
    {
        // Written as a negation so that a NaN tempo is caught too.
        if (units >= fullBeatUnits || irLength <= 0 || ! (bpm > 0.0))
            return 0;

        // One unit lasts 30 / bpm seconds, half a beat: at 120 bpm and 48000 Hz, 4 units are 48000
        // samples.
        return std::max (1, (int) (30.0 / bpm * units * sampleRate));
    }

    float fractionToBeatUnits (float fraction, int irLength, double sampleRate, double bpm) noexcept
    {
        if (fraction >= fullFraction)
            return fullBeatUnits;

        const auto seconds = std::max (0.0, (double) irLength / sampleRate * fraction);
        // Half of 96000 samples at 48000 Hz is 1 s; at 120 bpm that is 16 quarters, so 4 units.
        const auto quarterUnits = std::round (seconds / (30.0 / bpm) * 4.0);   // halves away from zero
        return std::clamp ((float) (quarterUnits * 0.25), 0.25f, fullBeatUnits);
    }

    float beatUnitsToFraction (float units, double bpm, int irLength, double sampleRate) noexcept
    {
        const auto n = beatsToSamples (units, bpm, irLength, sampleRate);

        if (n <= 0 || irLength <= 0)
            return fullFraction;

        return std::clamp ((float) n / (float) irLength, 0.01f, fullFraction);
    }
}
