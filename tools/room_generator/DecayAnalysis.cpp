/*
 * Measures decay times by filtering both ears to one octave, summing the energy backwards in time
 * and fitting a line to the level in decibels. The per-band function repeats this for each centre
 * frequency, and -1 marks a band without a usable result.
 */
#include "tools/room_generator/DecayAnalysis.h"

#include "tools/room_generator/DeterministicMath.h"

namespace roomgen
{
double measureT30 (const std::vector<double>& left, const std::vector<double>& right,
                   double sampleRate, double bandCentreHz)
{
    const auto length = std::min (left.size(), right.size());

    if (length < 2)
        return -1.0;

    auto bandLeft = left, bandRight = right;
    // Each ear gets a chain of its own because the sections carry state from sample to sample.
    makeOctaveAnalysisBand (bandCentreHz, sampleRate).processInPlace (bandLeft);
    makeOctaveAnalysisBand (bandCentreHz, sampleRate).processInPlace (bandRight);
    std::vector<double> remaining (length + 1, 0.0);
    std::vector<double> energy (length);

    for (size_t n = 0; n < length; ++n)
        energy[n] = bandLeft[n] * bandLeft[n] + bandRight[n] * bandRight[n];

    // Runs from the end, so each entry is the energy still to come; the extra last element is the
    // zero it starts from.
    for (size_t n = length; n-- > 0;)
        remaining[n] = remaining[n + 1] + energy[n];

    if (! (remaining[0] > 0.0))
        return -1.0;

    const auto toDb = [&] (size_t n) { return 10.0 * detmath::log (remaining[n] / remaining[0]) / detmath::ln10; };

    size_t first = length, last = length;

    for (size_t n = 0; n < length; ++n)
    {
        const auto db = toDb (n);

        if (first == length && db <= -5.0)
            first = n;

        if (db <= -35.0)
        {
            last = n;
            break;
        }
    }

    // Rejects a curve that never reaches -35 dB, and one that passes both limits in a single
    // sample, which leaves no line to fit.
    if (first >= last || last == length)
        return -1.0;

    double sumT = 0, sumD = 0, sumTT = 0, sumTD = 0;
    const auto count = (double) (last - first + 1);

    for (size_t n = first; n <= last; ++n)
    {
        const auto t = (double) n / sampleRate;
        const auto d = toDb (n);
        sumT += t; sumD += d; sumTT += t * t; sumTD += t * d;
    }

    // The slope is in dB per second: -30 gives a T30 of 2 seconds.
    const auto slope = (count * sumTD - sumT * sumD) / (count * sumTT - sumT * sumT);
    return slope < 0.0 ? -60.0 / slope : -1.0;
}

BandValues measureBandT30s (const std::vector<double>& left, const std::vector<double>& right, double sampleRate)
{
    BandValues result {};

    for (int b = 0; b < numBands; ++b)
        result[(size_t) b] = measureT30 (left, right, sampleRate, bandCentresHz[(size_t) b]);

    return result;
}

double midBandT30 (const BandValues& t30s)
{
    return 0.5 * (t30s[2] + t30s[3]);
}
}
