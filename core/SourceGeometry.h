#pragma once

#include "rooms/RoomStage.h"

#include <array>

/** What the direct path needs for one source position: delays and gains per ear. */
struct DirectPathGeometry
{
    float overallDelaySamples = 0;
    std::array<float, 2> earDelaySamples {};
    std::array<float, 2> distanceGainDb {};
};

namespace SourceGeometry
{
    inline constexpr double speedOfSound = 343.0;         // m/s
    inline constexpr float maxEarDelaySamples = 4095.0f;
    inline constexpr float earOffset = 0.1f;              // each ear sits this far from the listener's x

    // A source on an ear (or a degenerate room) must not give an unbounded gain: distances are
    // floored at a few centimetres, which caps the closeness boost at about +27 dB.
    inline constexpr float minimumEarDistance = 0.05f;

    enum class StereoDelay { off, on };

    /** Delays (in samples at `sampleRate`) and distance gains of a source at pad position
        (x, y) = (sourceLocationX, sourceLocationY). Always finite.
    */
    DirectPathGeometry computeDirectPath (const StageGeometry& stage, float x, float y,
                                          double sampleRate, StereoDelay stereoDelay) noexcept;

    /** The longest delay either ear can get anywhere on the stage (its farthest corner). */
    float computeLargestDelaySamples (const StageGeometry& stage, double sampleRate) noexcept;

    /** Blend weights of the six impulse-response slots (A, centre, B, C, A swapped, B swapped):
        barycentric over the triangles of the pad's square; non-negative, summing to 1. Without
        positional impulse responses everything goes to the centre slot.
    */
    std::array<float, 6> computeBlendWeights (float x, float y, bool positional) noexcept;

    /** Weights of the four view impulse responses (A, centre, B, C) the spectral view shows. */
    std::array<float, 4> computeViewBlendWeights (float x, float y, bool positional) noexcept;
}
