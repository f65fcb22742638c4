#include "tools/room_generator/RoomSynthesiser.h"

#include "tools/room_generator/DecayAnalysis.h"
#include "tools/room_generator/DeterministicMath.h"
#include "tools/room_generator/Fft.h"
#include "tools/room_generator/NoiseSource.h"

#include <algorithm>
#include <cstdlib>

namespace roomgen
{
namespace
{
    constexpr double peakLimit = 0.5;         // -6 dBFS
    constexpr double endFadeSeconds = 0.05;
    constexpr double tailDepthDb = 65.0;      // responses end when the slowest band is this far down
    constexpr int calibrationPasses = 4;
    constexpr double tailLowestHz = 30.0;     // no rumble below the lowest band
    constexpr double sqrtTwo = 1.41421356237309504880;

    double integerPower (double base, int exponent)
    {
        double result = 1.0;

        for (int i = 0; i < exponent; ++i)
            result *= base;

        return result;
    }

    /** Where the early part hands over to the tail: a power-complementary crossfade. */
    struct Crossfade
    {
        int start = 0, end = 0;

        double progress (int n) const
        {
            if (n <= start) return 0.0;
            if (n >= end)   return 1.0;
            return (double) (n - start) / (double) (end - start);
        }

        double tailGain (int n) const   { return detmath::sin (0.5 * detmath::pi * progress (n)); }
        double earlyGain (int n) const  { return detmath::cos (0.5 * detmath::pi * progress (n)); }
    };

    /** Interaural coherence of a diffuse field at two points 0.2 m apart, per band. */
    double diffuseCoherence (int band)
    {
        const auto kd = 2.0 * detmath::pi * bandCentresHz[(size_t) band] / speedOfSound * (2.0 * earOffset);
        return std::max (0.0, detmath::sin (kd) / kd);
    }

    struct Tail
    {
        std::vector<double> left, right;
    };

    Tail renderTail (const RoomDesign& room, const BandValues& times, double sampleRate, int length, const Crossfade& fade)
    {
        // Two independent noises in one complex signal; stationary, so the FFT's circular
        // filtering is harmless. Each band is cut with ideal edges at the octave boundaries:
        // the envelope is applied after filtering, so each band decays at exactly its own
        // rate, and nothing of the tail exists before its fade-in (the envelope is causal).
        NoiseSource noise (room.seed);
        const auto size = nextPowerOfTwo ((size_t) length);
        std::vector<Complex> spectrum (size);

        for (auto& value : spectrum)
        {
            value.re = noise.nextNoise();
            value.im = noise.nextNoise();
        }

        fft (spectrum, false);

        // Energy arriving per sample at time 0 from a unit source in a diffuse room.
        const auto level = std::sqrt (4.0 * detmath::pi * speedOfSound / (room.volume() * sampleRate));

        Tail tail;
        tail.left.assign ((size_t) length, 0.0);
        tail.right.assign ((size_t) length, 0.0);
        std::vector<Complex> band (size);

        for (int b = 0; b < numBands; ++b)
        {
            const auto lowHz = b == 0 ? tailLowestHz : bandCentresHz[(size_t) b] / sqrtTwo;
            const auto highHz = b == numBands - 1 ? sampleRate : bandCentresHz[(size_t) b] * sqrtTwo;

            for (size_t k = 0; k < size; ++k)
            {
                const auto bin = k <= size / 2 ? k : size - k;
                const auto frequency = (double) bin * sampleRate / (double) size;
                band[k] = frequency >= lowHz && frequency < highHz ? spectrum[k] : Complex {};
            }

            fft (band, true);

            // Each band carries its share of a white noise of unit variance, so at time 0 the
            // bands add up to that noise: a flat spectrum at the level of the image sources.
            const auto coherence = diffuseCoherence (b);
            const auto independent = std::sqrt (1.0 - coherence * coherence);
            const auto decayPerSample = 3.0 * detmath::ln10 / (times[(size_t) b] * sampleRate);

            for (int n = 0; n < length; ++n)
            {
                const auto a = band[(size_t) n].re, c = band[(size_t) n].im;
                const auto envelope = level * detmath::exp (-decayPerSample * (double) n);
                tail.left[(size_t) n]  += envelope * a;
                tail.right[(size_t) n] += envelope * (coherence * a + independent * c);
            }
        }

        for (int n = 0; n < length; ++n)
        {
            const auto gain = fade.tailGain (n);
            tail.left[(size_t) n] *= gain;
            tail.right[(size_t) n] *= gain;
        }

        return tail;
    }

    /** Image sources of one source at one ear, band by band, faded out by the crossfade. */
    std::vector<double> renderEarlyPart (const RoomDesign& room, const Point3& source, const Point3& ear,
                                         double sampleRate, const Crossfade& fade)
    {
        const auto length = fade.end + 2;
        const auto maxDistance = (double) fade.end / sampleRate * speedOfSound;
        const auto& air = airAttenuationPerMetre();

        BandValues sideReflection {}, rearReflection {}, stageReflection {}, floorReflection {}, ceilingReflection {};

        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            sideReflection[b]    = std::sqrt (1.0 - room.sideWalls[b]);
            rearReflection[b]    = std::sqrt (1.0 - room.rearWall[b]);
            stageReflection[b]   = std::sqrt (1.0 - room.stageWall[b]);
            floorReflection[b]   = std::sqrt (1.0 - room.floor[b]);
            ceilingReflection[b] = std::sqrt (1.0 - room.ceiling[b]);
        }

        std::vector<std::vector<double>> bands ((size_t) numBands, std::vector<double> ((size_t) length, 0.0));

        const auto range = [maxDistance] (double size) { return (int) (maxDistance / (2.0 * size)) + 2; };
        const int nxMax = range (room.width), nyMax = range (room.length), nzMax = range (room.height);

        for (int px = 0; px < 2; ++px)
        for (int nx = -nxMax; nx <= nxMax; ++nx)
        for (int py = 0; py < 2; ++py)
        for (int ny = -nyMax; ny <= nyMax; ++ny)
        for (int pz = 0; pz < 2; ++pz)
        for (int nz = -nzMax; nz <= nzMax; ++nz)
        {
            if (px == 0 && nx == 0 && py == 0 && ny == 0 && pz == 0 && nz == 0)
                continue;   // the direct sound

            const auto ix = (1 - 2 * px) * source.x + 2.0 * nx * room.width;
            const auto iy = (1 - 2 * py) * source.y + 2.0 * ny * room.length;
            const auto iz = (1 - 2 * pz) * source.z + 2.0 * nz * room.height;
            const auto dx = ix - ear.x, dy = iy - ear.y, dz = iz - ear.z;
            const auto distance = std::sqrt (dx * dx + dy * dy + dz * dz);

            if (distance >= maxDistance)
                continue;

            const auto arrival = distance / speedOfSound * sampleRate;
            const auto index = (int) std::floor (arrival);
            const auto fraction = arrival - index;

            if (index + 1 >= length)
                continue;

            const int sideHits = std::abs (nx - px) + std::abs (nx);
            const int rearHits = std::abs (ny - py), stageHits = std::abs (ny);
            const int floorHits = std::abs (nz - pz), ceilingHits = std::abs (nz);

            for (size_t b = 0; b < (size_t) numBands; ++b)
            {
                const auto reflection = integerPower (sideReflection[b], sideHits)
                                      * integerPower (rearReflection[b], rearHits)
                                      * integerPower (stageReflection[b], stageHits)
                                      * integerPower (floorReflection[b], floorHits)
                                      * integerPower (ceilingReflection[b], ceilingHits);
                const auto amplitude = reflection * detmath::exp (-0.5 * air[b] * distance) / distance;

                // Linear interpolation between two samples: never earlier than the arrival.
                bands[b][(size_t) index]     += amplitude * (1.0 - fraction);
                bands[b][(size_t) index + 1] += amplitude * fraction;
            }
        }

        std::vector<double> early ((size_t) length, 0.0);

        for (int b = 0; b < numBands; ++b)
        {
            auto filter = makeCrossoverBand (b, sampleRate);

            // Hundreds of positive pulses add up to a large gain at DC; the tail has nothing
            // below tailLowestHz, and neither should the early part.
            if (b == 0)
                for (double q : { 0.54119610014619698440, 1.30656296487637652786 })
                    filter.add (makeHighPass (tailLowestHz, q, sampleRate));

            for (int n = 0; n < length; ++n)
                early[(size_t) n] += filter.process (bands[(size_t) b][(size_t) n]);
        }

        for (int n = 0; n < length; ++n)
            early[(size_t) n] *= fade.earlyGain (n);

        return early;
    }
}

SynthesisedRoom synthesiseRoom (const RoomDesign& room, double sampleRate)
{
    SynthesisedRoom result;
    result.sampleRate = sampleRate;
    result.designTimes = designReverbTimes (room);

    const auto longest = *std::max_element (result.designTimes.begin(), result.designTimes.end());
    const auto length = (int) std::ceil ((longest * tailDepthDb / 60.0 + endFadeSeconds) * sampleRate);

    const auto crossfadeLength = 0.5 * room.mixingTime;
    Crossfade fade;
    fade.start = (int) std::floor ((room.mixingTime - 0.5 * crossfadeLength) * sampleRate);
    fade.end   = (int) std::ceil  ((room.mixingTime + 0.5 * crossfadeLength) * sampleRate);

    const auto listener = listenerPosition (room);
    const Point3 leftEar  { listener.x - earOffset, listener.y, listener.z };
    const Point3 rightEar { listener.x + earOffset, listener.y, listener.z };

    for (auto& position : sourcePositions (room))
    {
        SynthesisedImpulseResponse ir;
        ir.sourcePosition = position;
        ir.left = renderEarlyPart (room, position, leftEar, sampleRate, fade);
        ir.right = renderEarlyPart (room, position, rightEar, sampleRate, fade);
        ir.left.resize ((size_t) length, 0.0);
        ir.right.resize ((size_t) length, 0.0);
        result.impulseResponses.push_back (std::move (ir));
    }

    // The late field is statistically the same wherever the source stands, so all four
    // positions share one tail: blending positions then keeps the tail's level.
    // The tail's band decays are calibrated against the mean octave-band T30 of the four
    // responses, so that the early part and what an octave filter lets through from the
    // neighbouring bands do not pull the measured decay away from the design.
    auto tailTimes = result.designTimes;
    Tail tail;

    for (int pass = 0; pass < calibrationPasses; ++pass)
    {
        tail = renderTail (room, tailTimes, sampleRate, length, fade);

        if (pass == calibrationPasses - 1)
            break;

        BandValues measured {};

        for (auto& ir : result.impulseResponses)
        {
            std::vector<double> left (ir.left), right (ir.right);

            for (size_t n = 0; n < left.size(); ++n)
            {
                left[n] += tail.left[n];
                right[n] += tail.right[n];
            }

            const auto t30s = measureBandT30s (left, right, sampleRate);

            for (size_t b = 0; b < (size_t) numBands; ++b)
                measured[b] += t30s[b] / (double) result.impulseResponses.size();
        }

        bool settled = true;

        for (size_t b = 0; b < (size_t) numBands; ++b)
            if (measured[b] > 0.0)
                settled = settled && std::fabs (result.designTimes[b] / measured[b] - 1.0) < 0.005;

        if (settled)
            break;

        for (size_t b = 0; b < (size_t) numBands; ++b)
            if (measured[b] > 0.0)
                tailTimes[b] *= std::min (2.0, std::max (0.5, result.designTimes[b] / measured[b]));
    }

    result.tailTimes = tailTimes;
    const auto fadeSamples = (int) (endFadeSeconds * sampleRate);
    double peak = 0.0;

    for (auto& ir : result.impulseResponses)
    {
        for (size_t n = 0; n < (size_t) length; ++n)
        {
            ir.left[n] += tail.left[n];
            ir.right[n] += tail.right[n];
        }

        for (int k = 0; k < fadeSamples; ++k)
        {
            const auto n = (size_t) (length - fadeSamples + k);
            const auto gain = 0.5 * (1.0 + detmath::cos (detmath::pi * (k + 1) / fadeSamples));
            ir.left[n] *= gain;
            ir.right[n] *= gain;
        }

        for (size_t n = 0; n < ir.left.size(); ++n)
            peak = std::max ({ peak, std::fabs (ir.left[n]), std::fabs (ir.right[n]) });
    }

    result.scale = peak > peakLimit ? peakLimit / peak : 1.0;

    for (auto& ir : result.impulseResponses)
        for (size_t n = 0; n < ir.left.size(); ++n)
        {
            ir.left[n] *= result.scale;
            ir.right[n] *= result.scale;
        }

    return result;
}
}
