#pragma once

#include <array>

/** The room invented around a user impulse response of width W and depth D (metres): the
    listener stands 2 m in front of the front source, near the middle of the room. */
struct UserIRVirtualRoom
{
    static constexpr float height = 5.0f;
    static constexpr float restoredSize = 12.0f;    // width and depth of an IR restored from state data

    std::array<float, 3> roomSize {};
    std::array<float, 2> listenerPosition {};
    std::array<float, 2> frontSourcePosition {};
    std::array<float, 2> rearSourcePosition {};
    float zeroDistanceGain = 1.0f;
};

/** Room W x D x 5, listener (W/2, D/2 - 2), front source (W/2, D/2), rear source (2, D - 2). */
UserIRVirtualRoom makeUserIRVirtualRoom (float width, float depth);

/** The linear gain that undoes the -6 dB-per-doubling distance attenuation of a source at
    horizontal distance d from the listener: 1 within a millimetre, else 10^(0.05 x 6 log2 d),
    and 0 when that level is -100 dB or less. */
float computeZeroDistanceGain (float listenerX, float listenerY, float sourceX, float sourceY);
