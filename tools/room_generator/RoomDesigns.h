#pragma once

#include "tools/room_generator/BandFilters.h"

#include <cstdint>
#include <string>
#include <vector>

namespace roomgen
{
    constexpr double speedOfSound = 343.0;     // m/s, as the plug-in's direct path uses
    constexpr double earOffset = 0.1;          // ears at listener x -/+ 0.1 m, as the direct path uses

    /** One built-in room: a shoebox from (0, 0, 0) to (width, length, height) in metres.
        x runs across the room, y from the rear wall (behind the listener) towards the stage,
        z up. The room is symmetric about the listener's x, so the right half of the stage is
        the left half with the ears swapped. */
    struct RoomDesign
    {
        std::string name;             // resource and room name
        std::string displayName;
        std::string description;

        double width = 0, length = 0, height = 0;

        // Random-incidence absorption per octave band of each surface.
        BandValues sideWalls {}, rearWall {}, stageWall {}, floor {}, ceiling {};

        double listenerY = 0, listenerZ = 1.2;
        double stageFrontY = 0, stageBackY = 0, stageHalfWidth = 0, sourceZ = 1.5;

        double mixingTime = 0.08;     // seconds: image sources before, diffuse tail after
        std::uint64_t seed = 0;

        double volume() const        { return width * length * height; }
        double surfaceArea() const   { return 2.0 * (width * length + width * height + length * height); }
    };

    /** The six built-in rooms, in catalogue order. */
    const std::vector<RoomDesign>& builtInRoomDesigns();

    /** The rooms that only the installed room library carries. */
    const std::vector<RoomDesign>& libraryOnlyRoomDesigns();

    /** The design of a built-in or library-only room by name, or null. */
    const RoomDesign* findRoomDesign (const std::string& name);

    /** Energy attenuation of air per metre in each band (20 degrees C, 50 % humidity). */
    const BandValues& airAttenuationPerMetre();

    /** Area-weighted mean absorption of the room's surfaces per band. */
    BandValues meanAbsorption (const RoomDesign& room);

    /** The room's reverberation time per band by Eyring's formula with air absorption. */
    BandValues designReverbTimes (const RoomDesign& room);

    /** Source positions in file order: front centre, back centre, front left, back left. */
    struct Point3 { double x = 0, y = 0, z = 0; };
    std::vector<Point3> sourcePositions (const RoomDesign& room);
    Point3 listenerPosition (const RoomDesign& room);
}
