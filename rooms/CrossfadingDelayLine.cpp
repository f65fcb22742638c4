#include "rooms/CrossfadingDelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
    float lagrange3 (float p0, float p1, float p2, float p3, float x) noexcept
    {
        const auto xm1 = x - 1.0f;
        const auto xm2 = x - 2.0f;
        const auto xm3 = x - 3.0f;

        return p0 * (-xm1 * xm2 * xm3 / 6.0f)
             + x * (p1 * xm2 * xm3 / 2.0f
                    + p2 * (-xm1 * xm3 / 2.0f)
                    + p3 * xm1 * xm2 / 6.0f);
    }
}

void CrossfadingDelayLine::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto channels = (int) spec.numChannels;

    if (channels != buffer.getNumChannels() || totalSize != buffer.getNumSamples())
    {
        buffer.setSize (channels, totalSize);
        buffer.clear();
    }

    writePos.assign ((size_t) channels, 0);
    sampleRate = spec.sampleRate;
    reset();
}

void CrossfadingDelayLine::setMaximumDelayInSamples (int maxDelay)
{
    // Kept below INT_MAX so that the ring length itself cannot overflow.
    const auto clamped = juce::jlimit (3, std::numeric_limits<int>::max() - 1, maxDelay);
    totalSize = clamped + 1;

    if (totalSize != buffer.getNumSamples())
    {
        buffer.setSize (buffer.getNumChannels(), totalSize);
        buffer.clear();
    }

    reset();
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
    buffer.getWritePointer (channel)[pos] = sample;

    // The ring runs backwards: the newest sample sits just after the write position.
    pos = (pos + totalSize - 1) % totalSize;
}

float CrossfadingDelayLine::popSample (int channel, float delay) const noexcept
{
    if (! hasChannel (channel))
        return 0.0f;

    // A delay that is not a finite non-negative number must never become an index.
    const auto maxDelay = (float) (totalSize - 1);
    const auto d = (std::isfinite (delay) && delay > 0.0f) ? std::min (delay, maxDelay) : 0.0f;

    auto k = (int) std::floor (d);
    auto frac = d - (float) k;

    // From one sample on, centre the four taps around the read point.
    if (k >= 1)
    {
        frac += 1.0f;
        k -= 1;
    }

    const auto index = (int) (((int64_t) writePos[(size_t) channel] + 1 + k) % totalSize);
    return interpolateSample (channel, index, frac);
}

float CrossfadingDelayLine::interpolateSample (int channel, int index, float x) const noexcept
{
    if (! hasChannel (channel))
        return 0.0f;

    auto i0 = index % totalSize;

    if (i0 < 0)
        i0 += totalSize;

    auto i1 = i0 + 1, i2 = i0 + 2, i3 = i0 + 3;

    if (i3 >= totalSize)
    {
        i1 %= totalSize;
        i2 %= totalSize;
        i3 %= totalSize;
    }

    const auto* data = buffer.getReadPointer (channel);
    return lagrange3 (data[i0], data[i1], data[i2], data[i3], x);
}
