/*
 * Turns a room's impulse responses into frames of decay and band balance, then mixes these into
 * the one set of frames that a view draws. analyse touches no member and returns a plain value;
 * adopt takes that value, resizes the blended arrays to its frameCount and calls blend, which can
 * run again on the same analysis whenever the weights change. The live ring is separate: pushLive
 * fills it, the getters read it backwards by age, and adopt clears it.
 */
#include "editor/SpectrogramModel.h"

#include "ui_kit/FrequencyColourMap.h"

#include <cmath>

namespace
{
    constexpr float lowestFrequency = 20.0f, highestFrequency = 20000.0f;

    SpectrogramModel::Bands uniformBands()
    {
        SpectrogramModel::Bands bands;
        bands.fill (1.0f / (float) SpectrogramModel::bandCount);
        return bands;
    }

    /** The Schroeder integral's amplitude at the start of each frame, relative to the whole. */
    std::vector<float> decayEnvelope (const float* x, int n, int frameCount, int hop)
    {
        // Needs n, frameCount and hop of at least 1. With x = {1, 1, 1, 1} and hop 2 the energies
        // are 4 from frame 0 and 2 from frame 1, so the envelope reads 1 and sqrt (2) / 2 = 0.71.
        std::vector<float> envelope ((size_t) frameCount, 0.0f);
        std::vector<double> energyFrom ((size_t) frameCount, 0.0);

        // Backward sum of squares, sampled where a frame starts.
        double sum = 0.0;
        int frame = juce::jmin (frameCount - 1, (n - 1) / hop);

        for (int j = n - 1; j >= 0 && frame >= 0; --j)
        {
            sum += (double) x[j] * x[j];

            // One sweep serves all frames: the sum reached at sample frame * hop is the energy
            // from there to the end. Frames that start past the last sample keep 0.
            if (j == frame * hop)
                energyFrom[(size_t) frame--] = sum;
        }

        const auto total = std::sqrt (energyFrom[0]);
        if (total < 1.0e-10)
            return envelope;

        for (int f = 0; f < frameCount && (juce::int64) f * hop < n; ++f)
            envelope[(size_t) f] = (float) (std::sqrt (energyFrom[(size_t) f]) / total);

        return envelope;
    }
}

SpectrogramModel::SpectrogramModel (float fps)
    : framesPerSecond (fps), secondsPerFrame (1.0f / fps)
{
    // Flat arrays give the getters valid data before the first adopt. irCount is still 0, so blend
    // does nothing until then.
    analysis.frameCount = 120;
    analysis.bandCentres = computeBandCentres (48000.0);
    envelope.assign ((size_t) analysis.frameCount, 0.0f);
    spectra.assign ((size_t) analysis.frameCount, uniformBands());
    liveSpectra.assign ((size_t) historyFrames, Bands {});
    liveLevels.assign ((size_t) historyFrames, 0.0f);
}

SpectrogramModel::Bands SpectrogramModel::computeBandCentres (double sampleRate)
{
    // At 48 kHz the top is 20000 Hz and neighbouring centres differ by 1000^(1/15) = 1.585: 20,
    // 31.7, 50.2 and so on. At 44.1 kHz the top falls to 19845 Hz.
    const auto top = juce::jmin (0.45 * sampleRate, (double) highestFrequency);
    const auto lo = std::log ((double) lowestFrequency), hi = std::log (top);
    Bands centres;

    for (int i = 0; i < bandCount; ++i)
    {
        const auto t = bandCount > 1 ? (double) i / (bandCount - 1) : 0.5;
        centres[(size_t) i] = (float) std::exp (lo + (hi - lo) * t);
    }

    return centres;
}

std::optional<SpectrogramAnalysis> SpectrogramModel::analyse (const std::array<const juce::AudioBuffer<float>*, 4>& impulseResponses,
                                                              double sampleRate, float decaySeconds, float fps,
                                                              const std::function<bool()>& shouldStop)
{
    const auto hasSamples = [] (const juce::AudioBuffer<float>* ir)
    {
        return ir != nullptr && ir->getNumChannels() > 0 && ir->getNumSamples() > 0;
    };

    if (std::none_of (impulseResponses.begin(), impulseResponses.end(), hasSamples))
        return std::nullopt;

    SpectrogramAnalysis result;
    // Stays 4 when some responses are empty: each keeps its slot, so weight k in blend still meets
    // response k.
    result.irCount = 4;
    result.sampleRate = sampleRate;
    result.decaySeconds = decaySeconds;
    // 1.5 s at 60 fps gives 90 frames, and at 48 kHz a hop of 1.5 x 48000 / 90 = 800 samples, cut
    // to a whole number.
    result.frameCount = juce::jmax (2, (int) std::ceil ((double) decaySeconds * fps));
    result.hopSamples = juce::jmax (1, (int) ((double) decaySeconds * sampleRate / result.frameCount));
    result.bandCentres = computeBandCentres (sampleRate);

    const auto frames = (size_t) result.frameCount;
    const auto hop = result.hopSamples;

    // Band edges as FFT bins: geometric means between neighbouring centres.
    const auto binWidth = sampleRate / 2.0 / (fftSize / 2);
    // Both edge bins are inclusive, so narrow low bands can share one: at 48 kHz a bin is 23.4 Hz
    // wide, and bands 0 and 1 both read bin 1 alone. The DC and Nyquist bins are left out.
    std::array<int, bandCount> firstBin {}, lastBin {};
    for (int b = 0; b < bandCount; ++b)
    {
        const auto& c = result.bandCentres;
        const auto low = b == 0 ? (double) lowestFrequency : std::sqrt ((double) c[(size_t) b - 1] * c[(size_t) b]);
        const auto high = b == bandCount - 1 ? sampleRate / 2.0 : std::sqrt ((double) c[(size_t) b] * c[(size_t) b + 1]);
        firstBin[(size_t) b] = juce::jmax (1, (int) (low / binWidth));
        lastBin[(size_t) b] = juce::jmin (fftSize / 2 - 1, (int) (high / binWidth));
    }

    std::vector<float> window ((size_t) fftSize), buffer ((size_t) fftSize * 2);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (fftSize - 1)));

    juce::dsp::FFT fft (fftOrder);

    for (const auto* ir : impulseResponses)
    {
        // These references hold for this pass only, as the next emplace_back may move the
        // elements. An empty response keeps the defaults set here.
        auto& irEnvelope = result.irEnvelopes.emplace_back (frames, 0.0f);
        auto& irSpectra = result.irSpectra.emplace_back (frames, uniformBands());

        if (! hasSamples (ir))
            continue;

        const auto* x = ir->getReadPointer (0);
        const auto n = ir->getNumSamples();
        irEnvelope = decayEnvelope (x, n, result.frameCount, hop);

        for (size_t f = 0; f < frames; ++f)
        {
            if (shouldStop && shouldStop())
                return std::nullopt;

            // Frames overlap while the hop is shorter than fftSize (800 against 2048). One that
            // starts past the last sample keeps its uniform spectrum.
            const auto start = (juce::int64) f * hop;
            const auto length = (int) juce::jmin ((juce::int64) fftSize, (juce::int64) n - start);
            if (length < 1)
                continue;

            std::fill (buffer.begin(), buffer.end(), 0.0f);
            for (int i = 0; i < length; ++i)
                buffer[(size_t) i] = window[(size_t) i] * x[start + i];

            fft.performRealOnlyForwardTransform (buffer.data(), true);

            Bands bands {};
            float sum = 0.0f;

            for (int b = 0; b < bandCount; ++b)
            {
                double magnitudes = 0.0;
                for (int bin = firstBin[(size_t) b]; bin <= lastBin[(size_t) b]; ++bin)
                    magnitudes += std::hypot ((double) buffer[(size_t) (2 * bin)], (double) buffer[(size_t) (2 * bin + 1)]);

                // The mean keeps wide high bands from outweighing narrow ones by their number of
                // bins. count is 0 for a band wholly below bin 1, such as band 0 at 96 kHz, where
                // a bin is 46.9 Hz wide.
                const auto count = lastBin[(size_t) b] - firstBin[(size_t) b] + 1;
                bands[(size_t) b] = count > 0 ? (float) (magnitudes / count) : 0.0f;
                sum += bands[(size_t) b];
            }

            if (sum > 1.0e-10f)
                for (auto& v : bands)
                    v /= sum;
            else
                bands = uniformBands();

            irSpectra[f] = bands;
        }
    }

    return result;
}

void SpectrogramModel::adopt (SpectrogramAnalysis newAnalysis)
{
    analysis = std::move (newAnalysis);
    // Must be sized before blend, which writes frameCount entries. With irCount 0 blend returns at
    // once and these flat values stay.
    envelope.assign ((size_t) analysis.frameCount, 0.0f);
    spectra.assign ((size_t) analysis.frameCount, uniformBands());

    std::array<float, 4> equal;
    equal.fill (analysis.irCount > 0 ? 1.0f / (float) analysis.irCount : 0.0f);
    blend (equal.data(), analysis.irCount);

    for (auto& bands : liveSpectra)
        bands.fill (0.0f);
    std::fill (liveLevels.begin(), liveLevels.end(), 0.0f);
    liveWriteIndex = 0;
    analysed = true;
    ++blendGeneration;
}

void SpectrogramModel::blend (const float* weights, int count)
{
    if (count != analysis.irCount || count == 0 || analysis.frameCount <= 0 || weights == nullptr)
        return;

    for (size_t f = 0; f < (size_t) analysis.frameCount; ++f)
    {
        // Weights are used as given: a blended spectrum sums to 1 only if they do.
        float e = 0.0f;
        Bands bands {};

        for (size_t k = 0; k < (size_t) count; ++k)
        {
            e += analysis.irEnvelopes[k][f] * weights[k];
            for (size_t b = 0; b < (size_t) bandCount; ++b)
                bands[b] += analysis.irSpectra[k][f][b] * weights[k];
        }

        envelope[f] = e;
        spectra[f] = bands;
    }

    ++blendGeneration;
}

juce::Colour SpectrogramModel::frameColour (int frame, const float* bandWeights) const
{
    if (! analysed || frame < 0 || frame >= analysis.frameCount)
        return juce::Colour (0xff808080);

    Bands m;
    for (size_t b = 0; b < (size_t) bandCount; ++b)
        m[b] = spectra[(size_t) frame][b] * (bandWeights != nullptr ? bandWeights[b] : 1.0f);

    return FrequencyColourMap::spectrumColour (m.data(), analysis.bandCentres.data(), bandCount, lowestFrequency, highestFrequency);
}

void SpectrogramModel::pushLive (const float* bands, float level) noexcept
{
    std::copy (bands, bands + bandCount, liveSpectra[(size_t) liveWriteIndex].begin());
    liveLevels[(size_t) liveWriteIndex] = level;
    liveWriteIndex = (liveWriteIndex + 1) % historyFrames;
}

float SpectrogramModel::getLiveLevel (int age) const noexcept
{
    if (age < 0 || age >= historyFrames)
        return 0.0f;

    // The write index is the slot filled next, so the newest entry lies one before it. The added
    // turns keep the dividend positive: with the index at 0, age 0 reads (0 - 1 + 1200) % 600 =
    // 599.
    return liveLevels[(size_t) ((liveWriteIndex - 1 - age + 2 * historyFrames) % historyFrames)];
}

const float* SpectrogramModel::getLiveSpectrum (int age) const noexcept
{
    if (age < 0 || age >= historyFrames)
        return nullptr;

    // Points into the ring itself, so the values change once 600 - age more ticks are pushed or
    // adopt clears them.
    return liveSpectra[(size_t) ((liveWriteIndex - 1 - age + 2 * historyFrames) % historyFrames)].data();
}
