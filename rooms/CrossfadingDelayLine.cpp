#include "rooms/CrossfadingDelayLine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr int guardSamples = 3;          // copies of a ring's first samples after its end
    constexpr int largestBlock = 1 << 16;    // process() takes longer blocks in pieces

    struct Weights { float w0, w1, w2, w3; };

    Weights lagrangeWeights (float x) noexcept
    {
        const auto xm1 = x - 1.0f;
        const auto xm2 = x - 2.0f;
        const auto xm3 = x - 3.0f;
        return { -xm1 * xm2 * xm3 / 6.0f, xm2 * xm3 / 2.0f, -xm1 * xm3 / 2.0f, xm1 * xm2 / 6.0f };
    }

    // The one formula every read uses, so that a block read and single reads agree to the bit.
    inline float interpolate (const float* p, float x, Weights w) noexcept
    {
        return p[0] * w.w0 + x * (p[1] * w.w1 + p[2] * w.w2 + p[3] * w.w3);
    }
}

void CrossfadingDelayLine::prepare (const juce::dsp::ProcessSpec& spec)
{
    blockCapacity = juce::jlimit (1, largestBlock, (int) spec.maximumBlockSize);
    writePos.assign ((size_t) spec.numChannels, 0);
    resize ((int) spec.numChannels);
    sampleRate = spec.sampleRate;
    reset();
}

void CrossfadingDelayLine::setMaximumDelayInSamples (int maxDelay)
{
    // Kept low enough that the ring's length itself cannot overflow.
    maximumDelay = juce::jlimit (3, std::numeric_limits<int>::max() - largestBlock - 8, maxDelay);
    resize (buffer.getNumChannels());
    reset();
}

void CrossfadingDelayLine::resize (int channels)
{
    // A block pushed whole must not overwrite what its first sample still reads.
    ringLength = maximumDelay + blockCapacity + 2;

    if (channels != buffer.getNumChannels() || ringLength + guardSamples != buffer.getNumSamples())
    {
        buffer.setSize (channels, ringLength + guardSamples);
        buffer.clear();
    }
}

void CrossfadingDelayLine::reset() noexcept
{
    std::fill (writePos.begin(), writePos.end(), 0);
    buffer.clear();   // a no-op when nothing was pushed since the last clear
}

void CrossfadingDelayLine::pushSample (int channel, float sample) noexcept
{
    if (! hasChannel (channel))
        return;

    auto& pos = writePos[(size_t) channel];
    auto* data = buffer.getWritePointer (channel);
    data[pos] = sample;

    if (pos < guardSamples)
        data[pos + ringLength] = sample;

    // The ring runs backwards: the newest sample sits just after the write position.
    pos = (pos == 0 ? ringLength : pos) - 1;
}

CrossfadingDelayLine::Taps CrossfadingDelayLine::tapsFor (float delay) const noexcept
{
    // A delay that is not a finite non-negative number must never become an index.
    const auto d = (std::isfinite (delay) && delay > 0.0f) ? std::min (delay, (float) maximumDelay) : 0.0f;

    Taps taps;
    taps.offset = (int) std::floor (d);
    taps.x = d - (float) taps.offset;

    // From one sample on, centre the four taps around the read point.
    if (taps.offset >= 1)
    {
        taps.x += 1.0f;
        taps.offset -= 1;
    }

    return taps;
}

float CrossfadingDelayLine::popSample (int channel, float delay) const noexcept
{
    if (! hasChannel (channel))
        return 0.0f;

    const auto taps = tapsFor (delay);
    auto index = writePos[(size_t) channel] + 1 + taps.offset;

    if (index >= ringLength)
        index -= ringLength;

    return interpolate (buffer.getReadPointer (channel) + index, taps.x, lagrangeWeights (taps.x));
}

float CrossfadingDelayLine::interpolateSample (int channel, int index, float x) const noexcept
{
    if (! hasChannel (channel))
        return 0.0f;

    auto i0 = index % ringLength;

    if (i0 < 0)
        i0 += ringLength;

    return interpolate (buffer.getReadPointer (channel) + i0, x, lagrangeWeights (x));
}

void CrossfadingDelayLine::process (int channel, float* samples, int numSamples, float delay) noexcept
{
    if (! hasChannel (channel))
    {
        std::fill (samples, samples + std::max (0, numSamples), 0.0f);
        return;
    }

    const auto taps = tapsFor (delay);
    const auto weights = lagrangeWeights (taps.x);
    auto* data = buffer.getWritePointer (channel);
    auto& pos = writePos[(size_t) channel];

    for (int done = 0; done < numSamples;)
    {
        const auto n = std::min (blockCapacity, numSamples - done);
        auto* block = samples + done;
        const auto start = pos;

        // Sample i goes where its own push would put it: start - i, around the ring.
        const auto beforeWrap = std::min (n, start + 1);

        for (int i = 0; i < beforeWrap; ++i)
            data[start - i] = block[i];

        for (int i = beforeWrap; i < n; ++i)
            data[start - i + ringLength] = block[i];

        for (int g = 0; g < guardSamples; ++g)
            data[ringLength + g] = data[g];

        pos = start - n < 0 ? start - n + ringLength : start - n;

        // Sample i reads from start - i + offset on, as popSample right after its push would.
        auto first = start + taps.offset;

        if (first >= ringLength)
            first -= ringLength;

        const auto contiguous = std::min (n, first + 1);
        const float* from = data + first;

        for (int i = 0; i < contiguous; ++i)
            block[i] = interpolate (from - i, taps.x, weights);

        from += ringLength;

        for (int i = contiguous; i < n; ++i)
            block[i] = interpolate (from - i, taps.x, weights);

        done += n;
    }
}
