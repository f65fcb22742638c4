/*
 * Designs second-order filter sections with the bilinear transform and chains them into crossover
 * bands and steep octave filters. The section makers share one prewarping step, small helpers
 * append the sections of one slope, and the two chain builders choose slopes and cutoffs. The
 * tangent comes from detmath, which keeps the coefficients independent of the C library.
 */
#include "tools/room_generator/BandFilters.h"

#include "tools/room_generator/DeterministicMath.h"

namespace roomgen
{
namespace
{
    // The two sections of a fourth-order Butterworth; squared they give an eighth-order
    // Linkwitz-Riley slope whose low and high halves add up to a fourth-order all-pass.
    constexpr double butterworthQs[2] = { 0.54119610014619698440, 1.30656296487637652786 };

    struct Prewarped
    {
        double k, norm, q;
    };

    // The cutoff must lie below half the sample rate, where the tangent has its pole. At a quarter
    // of the sample rate k is tan (pi / 4) = 1. The norm divides every coefficient by the leading
    // denominator term, so a section needs no a0.
    Prewarped prewarp (double cutoffHz, double q, double sampleRate)
    {
        const auto k = detmath::tan (detmath::pi * cutoffHz / sampleRate);
        return { k, 1.0 / (1.0 + k / q + k * k), q };
    }

    void addLinkwitzRileyLowPass (FilterChain& chain, double cutoffHz, double sampleRate)
    {
        for (int repeat = 0; repeat < 2; ++repeat)
            for (auto q : butterworthQs)
                chain.add (makeLowPass (cutoffHz, q, sampleRate));
    }

    void addLinkwitzRileyHighPass (FilterChain& chain, double cutoffHz, double sampleRate)
    {
        for (int repeat = 0; repeat < 2; ++repeat)
            for (auto q : butterworthQs)
                chain.add (makeHighPass (cutoffHz, q, sampleRate));
    }

    void addLinkwitzRileyAllPass (FilterChain& chain, double cutoffHz, double sampleRate)
    {
        for (auto q : butterworthQs)
            chain.add (makeAllPass (cutoffHz, q, sampleRate));
    }

    double crossoverHz (int index)  // between band index and index + 1
    {
        return bandCentresHz[(size_t) index] * 1.41421356237309504880;
    }
}

Biquad makeLowPass (double cutoffHz, double q, double sampleRate)
{
    const auto p = prewarp (cutoffHz, q, sampleRate);
    Biquad b;
    b.b0 = p.k * p.k * p.norm;
    b.b1 = 2.0 * b.b0;
    b.b2 = b.b0;
    // Biquad::process subtracts a1 and a2, so they keep the sign they have in the denominator.
    b.a1 = 2.0 * (p.k * p.k - 1.0) * p.norm;
    b.a2 = (1.0 - p.k / q + p.k * p.k) * p.norm;
    return b;
}

Biquad makeHighPass (double cutoffHz, double q, double sampleRate)
{
    const auto p = prewarp (cutoffHz, q, sampleRate);
    Biquad b;
    b.b0 = p.norm;
    b.b1 = -2.0 * b.b0;
    b.b2 = b.b0;
    b.a1 = 2.0 * (p.k * p.k - 1.0) * p.norm;
    b.a2 = (1.0 - p.k / q + p.k * p.k) * p.norm;
    return b;
}

Biquad makeAllPass (double cutoffHz, double q, double sampleRate)
{
    const auto p = prewarp (cutoffHz, q, sampleRate);
    Biquad b;
    // The numerator is the denominator in reverse order, which gives unit gain at every frequency
    // and changes only the phase.
    b.b0 = (1.0 - p.k / q + p.k * p.k) * p.norm;
    b.b1 = 2.0 * (p.k * p.k - 1.0) * p.norm;
    b.b2 = 1.0;
    b.a1 = b.b1;
    b.a2 = b.b0;
    return b;
}

FilterChain makeCrossoverBand (int band, double sampleRate)
{
    FilterChain chain;

    for (int i = 0; i < band; ++i)
        addLinkwitzRileyHighPass (chain, crossoverHz (i), sampleRate);

    if (band < numBands - 1)
        addLinkwitzRileyLowPass (chain, crossoverHz (band), sampleRate);

    // Band 2, for example, gets high-passes at about 177 and 354 Hz, a low-pass at 707 Hz and
    // all-passes at 1414, 2828 and 5657 Hz. The all-passes supply the phase shift that the higher
    // bands pick up at those splits.
    for (int i = band + 1; i < numBands - 1; ++i)
        addLinkwitzRileyAllPass (chain, crossoverHz (i), sampleRate);

    return chain;
}

FilterChain makeOctaveAnalysisBand (double centreHz, double sampleRate)
{
    FilterChain chain;

    for (int repeat = 0; repeat < 2; ++repeat)
    {
        addLinkwitzRileyHighPass (chain, centreHz / 1.41421356237309504880, sampleRate);
        addLinkwitzRileyLowPass (chain, centreHz * 1.41421356237309504880, sampleRate);
    }

    return chain;
}
}
