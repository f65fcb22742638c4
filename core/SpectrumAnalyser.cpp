/*
 * Keeps the latest samples in a ring and turns them into levels for logarithmically spaced
 * frequency bands. pushSamples writes the ring and publishes its write index; analyseLatest reads
 * back from that index, windows one frame, transforms it in place and has computeBands average the
 * bins. The ring elements and the index are atomic, so pushing and analysing can overlap without a
 * lock. The sample rate, FFT buffer and band levels are plain members.
 */
#include "core/SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

SpectrumAnalyser::SpectrumAnalyser()
    : ring (std::make_unique<std::atomic<float>[]> ((size_t) ringSize)),
      fftBuffer ((size_t) (2 * fftSize), 0.0f),
      window ((size_t) fftSize),
      bandCentres ((size_t) numBands),
      bandLevels ((size_t) numBands, 0.0f)
{
    // An analysis that runs before enough samples arrive then sees silence in the unfilled part.
    for (int i = 0; i < ringSize; ++i)
        ring[(size_t) i].store (0.0f, std::memory_order_relaxed);

    // Symmetric Hann in single precision.
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = (1.0f - std::cos (6.2831855f * (float) i / (float) (fftSize - 1))) * 0.5f;

    computeBandCentres();
}

// A zero, negative or non-finite rate leaves the previous one in force, because computeBands
// divides by the bin width derived from it.
void SpectrumAnalyser::setSampleRate (double newSampleRate)
{
    if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
        sampleRate = newSampleRate;

    computeBandCentres();
}

void SpectrumAnalyser::computeBandCentres()
{
    const auto a = std::log (minFrequency);
    const auto b = std::log (maxFrequency);

    for (int i = 0; i < numBands; ++i)
    {
        // Equal steps in the logarithm give neighbouring centres a constant ratio. The test avoids
        // 0 / 0 for a single band.
        const auto t = numBands < 2 ? 0.5f : (float) i / (float) (numBands - 1);
        bandCentres[(size_t) i] = std::exp (a + (b - a) * t);
    }
}

void SpectrumAnalyser::pushSamples (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return;

    auto w = writeIndex.load (std::memory_order_relaxed);

    // Samples that the block itself would overwrite again are skipped.
    const auto skipped = std::max (0, numSamples - ringSize);
    // The index moves past skipped samples too, so the rest land where a full write would have put
    // them: a ring of 8 given 10 samples skips 2 and then writes 8.
    w = (w + skipped) % ringSize;

    // Up to the ring's end, then on from its start: no test for the end per sample.
    for (int k = skipped; k < numSamples;)
    {
        const auto run = std::min (numSamples - k, ringSize - w);

        for (int j = 0; j < run; ++j)
            ring[(size_t) (w + j)].store (samples[k + j], std::memory_order_relaxed);

        k += run;
        w = (w + run) % ringSize;
    }

    // Release pairs with the acquire load in analyseLatest: a reader that sees this index also
    // sees the samples stored before it.
    writeIndex.store (w, std::memory_order_release);
}

float SpectrumAnalyser::getRingSample (int index) const noexcept
{
    if (index < 0 || index >= ringSize)
        return 0.0f;

    return ring[(size_t) index].load (std::memory_order_relaxed);
}

void SpectrumAnalyser::analyseLatest (float* bandsOut) noexcept
{
    const auto end = writeIndex.load (std::memory_order_acquire);
    // Adding ringSize keeps the start from going negative, provided a frame fits in the ring. With
    // ring 8, frame 4 and end 1, it reads 5, 6, 7, 0.
    const auto start = (end - fftSize + ringSize) % ringSize;
    double sumOfSquares = 0.0;

    for (int i = 0; i < fftSize; ++i)
    {
        const auto sample = ring[(size_t) ((start + i) % ringSize)].load (std::memory_order_relaxed);
        fftBuffer[(size_t) i] = sample * window[(size_t) i];
        // The RMS uses the unwindowed sample, so the Hann taper doesn't lower it.
        sumOfSquares += (double) sample * (double) sample;
    }

    // The in-place transform left its previous output here; the input occupies only the first
    // half.
    std::fill (fftBuffer.begin() + fftSize, fftBuffer.end(), 0.0f);
    frameRms = (float) std::sqrt (sumOfSquares / fftSize);

    fft.performRealOnlyForwardTransform (fftBuffer.data());
    computeBands();

    if (bandsOut != nullptr)
        std::copy (bandLevels.begin(), bandLevels.end(), bandsOut);
}

void SpectrumAnalyser::computeBands() noexcept
{
    const auto binWidth = sampleRate / fftSize;
    const int firstBin = 1, lastBin = fftSize / 2 - 1;

    for (int i = 0; i < numBands; ++i)
    {
        const auto centre = (double) bandCentres[(size_t) i];
        // Inner edges are geometric means, which neighbouring bands share: centres 100 and 400 Hz
        // meet at 200 Hz.
        const auto lower = i == 0 ? (double) minFrequency
                                  : std::sqrt ((double) bandCentres[(size_t) i - 1] * centre);
        const auto upper = i == numBands - 1 ? (double) maxFrequency
                                             : std::sqrt (centre * (double) bandCentres[(size_t) i + 1]);

        // From the bin holding the lower edge to the bin holding the upper one: a bin that an
        // edge cuts counts in both bands (at 48 kHz bin 1 feeds the 50 Hz and the 80 Hz band).
        const auto lowBin = std::max (firstBin, (int) (lower / binWidth));
        const auto highBin = std::min (lastBin, (int) (upper / binWidth));

        double sum = 0.0;
        int count = 0;

        for (int bin = lowBin; bin <= highBin; ++bin)
        {
            const auto re = fftBuffer[(size_t) (2 * bin)];
            const auto im = fftBuffer[(size_t) (2 * bin + 1)];
            sum += std::sqrt ((double) re * re + (double) im * im);
            ++count;
        }

        // A band wholly above the last usable bin has no bins and reads 0. Averaging keeps wide
        // bands from rising merely by holding more bins.
        bandLevels[(size_t) i] = count > 0 ? (float) (sum / count * 2.0 / fftSize) : 0.0f;
    }
}
