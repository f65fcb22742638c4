/*
 * Derives one gain from the mode's reference level, clamps it, then cuts back large boosts that
 * would pass the output ceiling. It keeps no state.
 */
#include "core/GainCompensation.h"

#include <algorithm>

namespace GainCompensation
{
    Result computeTargetGain (const Inputs& in) noexcept
    {
        float g = 1.0f;

        switch (in.mode)
        {
            case GainCompensationMode::off:
                return {};

            case GainCompensationMode::matchZeroDistance:
                g = in.distanceAttenuateOn ? in.zeroDistanceGain : 1.0f;
                break;

            case GainCompensationMode::matchInput:
                // Near silence the gain stays 1, which avoids dividing by almost nothing.
                if (in.holds.output > holdFloor && in.holds.input > holdFloor)
                    g = in.holds.input / in.holds.output;
                break;

            case GainCompensationMode::matchDry:
            {
                // The minimum share keeps the divisor above zero when the mix is fully late.
                const auto drySum = in.holds.direct * std::max (1.0f - in.earlyLateMix, minimumDryShare);
                if (drySum > holdFloor && in.holds.input > holdFloor)
                    g = in.holds.input / drySum;
                break;
            }
        }

        Result result;
        result.gain = std::clamp (g, minimumGain, maximumGain);

        if (result.gain > limitAboveGain && in.outputRms * result.gain > outputCeilingRms)
        {
            // A gain of 8 at an RMS of 0.1 would reach 0.8, so it drops to 3.16. The limit never
            // turns a boost into a cut.
            result.gain = std::max (outputCeilingRms / in.outputRms, 1.0f);
            result.limited = true;
        }

        return result;
    }
}
