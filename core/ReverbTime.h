#pragma once

/** Conversions of the reverb-time controls into truncation points, in samples.

    The reverb time is either a fraction of the impulse response (reverbTime, 1 = all of it) or,
    locked to the host tempo, a count of units of 30 / tempo seconds (bpmReverbTime, 64 = all).
*/
namespace ReverbTime
{
    inline constexpr float fullFraction = 1.0f;
    inline constexpr float fullBeatUnits = 64.0f;
    inline constexpr double minimumSeconds = 0.08;   // no reverb time is shorter than 80 ms

    /** Samples kept for a fraction of an impulse response of irLength samples; 0 means "keep all". */
    int fractionToSamples (float fraction, int irLength, double sampleRate) noexcept;

    /** Samples kept for `units` at `bpm`; 0 means "keep all" (or no tempo known). */
    int beatsToSamples (float units, double bpm, int irLength, double sampleRate) noexcept;

    /** The beat units that keep the audible reverb time of `fraction` when the lock goes on. */
    float fractionToBeatUnits (float fraction, int irLength, double sampleRate, double bpm) noexcept;

    /** The fraction that keeps the audible reverb time of `units` when the lock goes off. */
    float beatUnitsToFraction (float units, double bpm, int irLength, double sampleRate) noexcept;
}
