#pragma once

#include "core/Parameters.h"

/** The output gain that keeps the plug-in's level matched to a reference, per block.

    Level holds follow the block RMS up at once and decay down, so the gain reacts to level
    rises immediately and relaxes slowly.
*/
namespace GainCompensation
{
    inline constexpr float holdFloor = 0.0001f;
    inline constexpr float minimumGain = 0.03f, maximumGain = 32.0f;
    inline constexpr float limitAboveGain = 4.0f;       // only large boosts are limited
    inline constexpr float outputCeilingRms = 0.316f;   // about -10 dBFS RMS
    inline constexpr float smoothing = 0.93f;
    inline constexpr float minimumDryShare = 0.05f;

    struct Holds { float input = 0, direct = 0, output = 0; };

    struct Inputs
    {
        GainCompensationMode mode = GainCompensationMode::off;
        Holds holds;
        float earlyLateMix = 0.5f;
        float zeroDistanceGain = 1.0f;
        bool distanceAttenuateOn = true;
        float outputRms = 0;            // mean RMS of the mixed block
    };

    struct Result { float gain = 1.0f; bool limited = false; };

    /** A hold takes a higher level at once and otherwise decays by `decay` per block. */
    inline float updateHold (float hold, float level, float decay) noexcept
    {
        return level > hold ? level : hold * decay;
    }

    /** The target gain of one block (before smoothing). */
    Result computeTargetGain (const Inputs& in) noexcept;
}
