/*
 * Turns a source position on the pad into per-ear delays and gains for the direct path, and into
 * mixing weights for the impulse responses. The functions keep no state, so their results depend
 * on the arguments alone and calls need no order. computeLargestDelaySamples probes
 * computeDirectPath at the stage corners; the two weight functions work separately from the
 * stage's measurements.
 */
#include "core/SourceGeometry.h"

#include <algorithm>
#include <cmath>

namespace SourceGeometry
{
    namespace
    {
        // Must run before std::clamp, which lets NaN through.
        float finiteOr (float value, float fallback) noexcept
        {
            return std::isfinite (value) ? value : fallback;
        }

        float earDistance (double earX, double earY, double sx, double sy) noexcept
        {
            const auto d = (float) std::sqrt ((sx - earX) * (sx - earX) + (sy - earY) * (sy - earY));
            return std::max (finiteOr (d, minimumEarDistance), minimumEarDistance);
        }
    }

    DirectPathGeometry computeDirectPath (const StageGeometry& stage, float x, float y,
                                          double sampleRate, StereoDelay stereoDelay) noexcept
    {
        // The factor x + 1 runs from 0 to 2, mirroring the left half about the centre: with left 0
        // and centre 3, x = 1 lands at 6.
        const auto sx = (double) stage.stageLeftX + (double) (stage.stageCentreX - stage.stageLeftX) * (x + 1.0);
        const auto sy = (double) stage.stageFrontY + (double) (stage.stageBackY - stage.stageFrontY) * y;

        const float distances[2] = { earDistance (stage.listenerX - earOffset, stage.listenerY, sx, sy),
                                     earDistance (stage.listenerX + earOffset, stage.listenerY, sx, sy) };

        DirectPathGeometry result;
        float delays[2];

        for (int ear = 0; ear < 2; ++ear)
        {
            // Doubling the distance costs 6 dB: 1 m gives 0 dB, 2 m gives -6 dB. The floor in
            // earDistance keeps the logarithm finite.
            result.distanceGainDb[(size_t) ear] = -6.0f * std::log2 (distances[ear]);
            const auto delay = (float) (distances[ear] / speedOfSound * sampleRate);
            delays[ear] = std::clamp (finiteOr (delay, 0.0f), 0.0f, maxEarDelaySamples);
        }

        if (stereoDelay == StereoDelay::on)
        {
            // Splits the delays into a shared part and the later ear's lag: 480 and 500 samples
            // become 480 overall, with 0 and 20 per ear. Switched off, both ears share the mean,
            // 490, and their own delays stay 0.
            result.overallDelaySamples = std::min (delays[0], delays[1]);
            result.earDelaySamples = { delays[0] - result.overallDelaySamples, delays[1] - result.overallDelaySamples };
        }
        else
        {
            result.overallDelaySamples = (delays[0] + delays[1]) * 0.5f;
        }

        return result;
    }

    float computeLargestDelaySamples (const StageGeometry& stage, double sampleRate) noexcept
    {
        // The distance from an ear is largest at a corner of the stage's rectangle.
        float largest = 0.0f;

        for (auto x : { -1.0f, 1.0f })
            for (auto y : { 0.0f, 1.0f })
            {
                // StereoDelay::on is needed here: overall plus ear delay then restores that ear's
                // full delay, where the mean would hide the farther ear.
                const auto path = computeDirectPath (stage, x, y, sampleRate, StereoDelay::on);
                largest = std::max ({ largest, path.overallDelaySamples + path.earDelaySamples[0],
                                      path.overallDelaySamples + path.earDelaySamples[1] });
            }

        return largest;
    }

    std::array<float, 6> computeBlendWeights (float x, float y, bool positional) noexcept
    {
        std::array<float, 6> w {};

        if (! positional)
        {
            w[1] = 1.0f;
            return w;
        }

        x = std::clamp (finiteOr (x, 0.0f), -1.0f, 1.0f);
        y = std::clamp (finiteOr (y, 0.0f), 0.0f, 1.0f);

        // The diagonals y = |x| pick the triangle. For x = -0.5, y = 0.25 the first case gives B
        // 0.25, A 0.25 and centre 0.5. The clamps above keep 1 + x and its like from going
        // negative.
        if (x <= 0.0f && y <= -x)      { w[2] = y;  w[0] = -x - y; w[1] = 1.0f + x; }
        else if (x <= 0.0f)            { w[2] = -x; w[3] = y + x;  w[1] = 1.0f - y; }
        else if (x >= y)               { w[5] = y;  w[4] = x - y;  w[1] = 1.0f - x; }
        else                           { w[5] = x;  w[3] = y - x;  w[1] = 1.0f - y; }

        return w;
    }

    std::array<float, 4> computeViewBlendWeights (float x, float y, bool positional) noexcept
    {
        if (! positional)
            return { 0.0f, 1.0f, 0.0f, 0.0f };

        const auto a = std::clamp (y, 0.0f, 1.0f);
        // Folds right onto left, so a swapped slot's share goes to its plain one; x outside the
        // pad, or NaN, counts as the edge.
        const auto b = (x >= -1.0f && x <= 1.0f) ? std::abs (x) : 1.0f;

        if (a <= b)
            return { b - a, 1.0f - b, a, 0.0f };

        return { 0.0f, 1.0f - a, b, a - b };
    }
}
