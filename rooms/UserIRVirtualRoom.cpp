/*
 * Lays out a box room around a listener and two sources, and computes the gain that cancels the
 * front source's distance loss.
 */
#include "rooms/UserIRVirtualRoom.h"

#include <cmath>

UserIRVirtualRoom makeUserIRVirtualRoom (float width, float depth)
{
    UserIRVirtualRoom room;
    room.roomSize = { width, depth, UserIRVirtualRoom::height };
    room.listenerPosition = { width / 2.0f, depth / 2.0f - 2.0f };
    room.frontSourcePosition = { width / 2.0f, depth / 2.0f };
    room.rearSourcePosition = { 2.0f, depth - 2.0f };
    // The two stand 2 m apart: log2 of 2 is 1, so the level is 6 dB and the gain about 1.995.
    room.zeroDistanceGain = computeZeroDistanceGain (room.listenerPosition[0], room.listenerPosition[1],
                                                     room.frontSourcePosition[0], room.frontSourcePosition[1]);
    return room;
}

float computeZeroDistanceGain (float listenerX, float listenerY, float sourceX, float sourceY)
{
    const auto dx = (double) sourceX - (double) listenerX;
    const auto dy = (double) sourceY - (double) listenerY;
    const auto distance = (float) std::sqrt (dx * dx + dy * dy);

    // The negated test also sends a NaN distance to unity gain.
    if (! (distance > 0.001f))
        return 1.0f;

    const auto levelDb = 6.0f * std::log2 (distance);

    if (levelDb <= -100.0f)
        return 0.0f;

    return std::pow (10.0f, 0.05f * levelDb);
}
