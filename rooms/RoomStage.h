#pragma once

#include <array>
#include <cstdint>
#include <cstring>

/** The listener and the stage area the XY pad maps onto, in metres, as a room describes them. */
struct StageGeometry
{
    float listenerX = 0, listenerY = 0;
    float stageCentreX = 0, stageFrontY = 0, stageLeftX = 0, stageBackY = 0;
};

/** The stage of a room: listener, front-centre source (the stage's front and centre) and rear
    corner source (its back and left edge), each as (x, y). */
inline StageGeometry makeStageGeometry (std::array<float, 2> listener, std::array<float, 2> frontSource,
                                        std::array<float, 2> rearSource) noexcept
{
    return { listener[0], listener[1], frontSource[0], frontSource[1], rearSource[0], rearSource[1] };
}

/** What the direct sound takes from the room it plays with: the stage and the gain that makes
    up for its distance. A room's engine carries it, so that the direct sound changes with the
    room it belongs to when that room is heard, not when it is picked. `tag` names the room
    application it came from (0: none). */
struct RoomStage
{
    StageGeometry geometry;
    float zeroDistanceGain = 1.0f;
    std::uint32_t tag = 0;

    /** Bit for bit, so that a stage holding a value that is not a number still equals itself. */
    bool operator== (const RoomStage& o) const noexcept    { return std::memcmp (this, &o, sizeof (RoomStage)) == 0; }

    bool operator!= (const RoomStage& o) const noexcept    { return ! (*this == o); }
};

static_assert (sizeof (RoomStage) == 7 * sizeof (float) + sizeof (std::uint32_t), "compared bit for bit: no padding");
