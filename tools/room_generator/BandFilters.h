#pragma once

#include <array>
#include <vector>

namespace roomgen
{
    /** The octave bands the rooms are designed and measured in. */
    constexpr int numBands = 7;
    constexpr std::array<double, numBands> bandCentresHz { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };

    using BandValues = std::array<double, numBands>;

    /** One second-order section, transposed direct form II, in double precision. */
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;

        double process (double x)
        {
            const auto y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }

        void reset()  { z1 = z2 = 0.0; }
    };

    Biquad makeLowPass  (double cutoffHz, double q, double sampleRate);
    Biquad makeHighPass (double cutoffHz, double q, double sampleRate);
    Biquad makeAllPass  (double cutoffHz, double q, double sampleRate);

    /** A cascade of sections, run sample by sample from silence (so it is causal and a
        signal that starts at sample n gives nothing before n). */
    class FilterChain
    {
    public:
        void add (const Biquad& section)  { sections.push_back (section); }
        void reset()                      { for (auto& s : sections) s.reset(); }

        double process (double x)
        {
            for (auto& s : sections)
                x = s.process (x);

            return x;
        }

        void processInPlace (std::vector<double>& signal)
        {
            for (auto& x : signal)
                x = process (x);
        }

    private:
        std::vector<Biquad> sections;
    };

    /** Band `band` of a crossover tree at the geometric midpoints between the band centres,
        eighth-order Linkwitz-Riley slopes, with all-pass compensation so the seven bands of
        one input add up to an all-pass of it (flat magnitude, nothing lost or doubled). */
    FilterChain makeCrossoverBand (int band, double sampleRate);

    /** An octave-band analysis filter around `centreHz`: at centre / sqrt 2 and centre * sqrt 2,
        a fourth-order Butterworth high-pass and low-pass, each applied four times (96 dB per
        octave), so that a neighbouring band with a much longer decay does not leak into the
        measurement. */
    FilterChain makeOctaveAnalysisBand (double centreHz, double sampleRate);
}
