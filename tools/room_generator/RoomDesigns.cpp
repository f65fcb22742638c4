/*
 * Turns a few tables of surface absorption into shoebox room designs and derives acoustic figures
 * from them. Each wall, floor and ceiling is either one material or a mix by area fraction, and
 * the finished rooms sit in two catalogues that are built on first use and then shared by
 * reference. A name lookup searches both catalogues. From one design, the mean absorption per band
 * feeds the reverberation times together with the air loss, while the listener and source points
 * come from the stage measurements alone.
 */
#include "tools/room_generator/RoomDesigns.h"

#include "tools/room_generator/DeterministicMath.h"

#include <initializer_list>
#include <utility>

namespace roomgen
{
namespace
{
    // Absorption coefficients of common surfaces, 125 Hz to 8 kHz.
    constexpr BandValues paintedConcrete   { 0.01, 0.01, 0.02, 0.02, 0.02, 0.03, 0.04 };
    // Seven values per material, one for each octave band from low to high, as the share of sound
    // energy lost at a reflection. They must stay below 1 on average over a room, because the
    // reverberation formula takes the logarithm of one minus the mean.
    constexpr BandValues bareBrick         { 0.03, 0.03, 0.03, 0.04, 0.05, 0.07, 0.08 };
    constexpr BandValues plasterOnMasonry  { 0.02, 0.02, 0.03, 0.04, 0.05, 0.05, 0.06 };
    // A light panel takes up far more at 125 Hz (0.29) than at 1 kHz (0.04), the reverse of porous
    // materials such as carpet (0.08 and 0.69). Mixing the two kinds evens out a room's decay
    // across the bands.
    constexpr BandValues plasterboard      { 0.29, 0.10, 0.05, 0.04, 0.07, 0.09, 0.10 };
    constexpr BandValues woodFloor         { 0.15, 0.11, 0.10, 0.07, 0.06, 0.07, 0.08 };
    constexpr BandValues woodPanelling     { 0.28, 0.22, 0.17, 0.09, 0.10, 0.11, 0.12 };
    constexpr BandValues roughTimber       { 0.12, 0.14, 0.16, 0.19, 0.24, 0.30, 0.34 };
    constexpr BandValues heavyCurtain      { 0.14, 0.35, 0.55, 0.72, 0.70, 0.65, 0.60 };
    constexpr BandValues carpet            { 0.08, 0.24, 0.57, 0.69, 0.71, 0.73, 0.75 };
    constexpr BandValues absorberPanels    { 0.30, 0.70, 0.95, 0.99, 0.99, 0.95, 0.90 };
    constexpr BandValues bassTraps         { 0.80, 0.85, 0.80, 0.75, 0.70, 0.65, 0.60 };
    constexpr BandValues sheetMetal        { 0.12, 0.08, 0.05, 0.03, 0.02, 0.02, 0.02 };
    constexpr BandValues glass             { 0.35, 0.25, 0.18, 0.12, 0.07, 0.04, 0.03 };
    constexpr BandValues upholsteredSeats  { 0.19, 0.37, 0.56, 0.67, 0.61, 0.59, 0.55 };
    constexpr BandValues stone             { 0.02, 0.02, 0.03, 0.03, 0.04, 0.05, 0.05 };
    // Sound that leaves through an opening does not come back, so it counts as full absorption in
    // each band. Even a small fraction can therefore outweigh the hard surface around it.
    constexpr BandValues openings          { 1.00, 1.00, 1.00, 1.00, 1.00, 1.00, 1.00 };
    constexpr BandValues timberStacks      { 0.25, 0.30, 0.30, 0.28, 0.26, 0.25, 0.25 };

    /** A surface made of several materials, by area fraction. */
    BandValues blend (std::initializer_list<std::pair<const BandValues*, double>> parts)
    {
        // The braces set each band to zero, which the summing below relies on.
        BandValues result {};

        // The fractions are used as given and not normalised, so they must add up to 1 for the
        // result to be a true average. For the Larkmere2 side walls at 125 Hz: 0.02 * 0.7 + 0.30 *
        // 0.22 + 0.35 * 0.08 = 0.108. The parts hold pointers to the material tables, so no table
        // is copied.
        for (auto& [material, fraction] : parts)
            for (int b = 0; b < numBands; ++b)
                result[(size_t) b] += (*material)[(size_t) b] * fraction;

        return result;
    }

    std::vector<RoomDesign> makeDesigns()
    {
        // The order of the blocks is the order callers see. No block sets listenerZ or sourceZ, so
        // these rooms keep the defaults of 1.2 m for the listener and 1.5 m for the sources.
        std::vector<RoomDesign> rooms;

        {
            RoomDesign r;
            r.name = "Larkmere2";
            r.displayName = "Larkmere Studio 2";
            r.description = "Mid-size tracking room: plastered walls with some absorbers, "
                            "a wooden floor and a treated ceiling. Balanced and natural.";
            // The dimensions set both the volume and the surface area, and so the decay time: here
            // 598 cubic metres and 471.6 square metres. Changing one of them shifts the
            // reverberation in each band even if the materials stay the same.
            r.width = 10.0; r.length = 13.0; r.height = 4.6;
            r.sideWalls = blend ({ { &plasterOnMasonry, 0.7 }, { &absorberPanels, 0.22 }, { &glass, 0.08 } });
            r.rearWall  = blend ({ { &plasterOnMasonry, 0.6 }, { &bassTraps, 0.2 }, { &absorberPanels, 0.2 } });
            r.stageWall = blend ({ { &plasterOnMasonry, 0.8 }, { &woodPanelling, 0.2 } });
            r.floor     = woodFloor;
            r.ceiling   = blend ({ { &plasterboard, 0.6 }, { &absorberPanels, 0.25 }, { &plasterOnMasonry, 0.15 } });
            // Distances are measured from the rear wall, so they must rise from listener to stage
            // front to stage back and stay below the length. The half width must stay below half
            // the room width, or the left sources would land outside the wall. Here the sources
            // stand 2.5 m and 5.5 m in front of the listener.
            r.listenerY = 3.5; r.stageFrontY = 6.0; r.stageBackY = 9.0; r.stageHalfWidth = 2.5;
            // Across both catalogues this time never falls as the volume grows, from 0.03 s in the
            // 43 cubic metre booth to 0.15 s in the 31200 cubic metre hall. Keep to that scale
            // when adding a room.
            r.mixingTime = 0.07;
            r.seed = 0x4c61726b6d657265ull;
            rooms.push_back (r);
        }
        {
            RoomDesign r;
            r.name = "TinRoof";
            r.displayName = "Tin Roof";
            r.description = "A long shed under a corrugated iron roof, on a concrete floor. "
                            "Hard, bright and splashy, with a lively top end.";
            r.width = 12.0; r.length = 20.0; r.height = 6.5;
            r.sideWalls = blend ({ { &sheetMetal, 0.5 }, { &paintedConcrete, 0.3 }, { &plasterboard, 0.2 } });
            // The open half dominates this wall: at 125 Hz it gives 0.3 * 0.12 + 0.2 * 0.01 + 0.5
            // = 0.538, and at 8 kHz still 0.514. The loss is thus nearly the same in each band.
            r.rearWall  = blend ({ { &sheetMetal, 0.3 }, { &paintedConcrete, 0.2 }, { &openings, 0.5 } });
            r.stageWall = blend ({ { &sheetMetal, 0.6 }, { &paintedConcrete, 0.2 }, { &openings, 0.2 } });
            r.floor     = blend ({ { &paintedConcrete, 0.85 }, { &timberStacks, 0.15 } });
            r.ceiling   = blend ({ { &sheetMetal, 0.9 }, { &openings, 0.1 } });
            r.listenerY = 6.0; r.stageFrontY = 8.5; r.stageBackY = 11.5; r.stageHalfWidth = 3.0;
            r.mixingTime = 0.1;
            r.seed = 0x54696e526f6f6621ull;
            rooms.push_back (r);
        }
        {
            RoomDesign r;
            r.name = "Timberloft";
            r.displayName = "Timberloft";
            r.description = "A loft under open rafters, lined with timber boards. "
                            "Warm and rounded: the lows linger while the highs soften.";
            r.width = 9.0; r.length = 14.0; r.height = 5.0;
            r.sideWalls = blend ({ { &roughTimber, 0.7 }, { &woodPanelling, 0.3 } });
            r.rearWall  = blend ({ { &roughTimber, 0.5 }, { &heavyCurtain, 0.2 }, { &woodPanelling, 0.3 } });
            r.stageWall = blend ({ { &roughTimber, 0.8 }, { &woodPanelling, 0.2 } });
            r.floor     = blend ({ { &woodFloor, 0.8 }, { &carpet, 0.2 } });
            // A single material needs no blend. Its absorption climbs from 0.12 at 125 Hz to 0.34
            // at 8 kHz, which shortens the highs more than the lows.
            r.ceiling   = roughTimber;
            r.listenerY = 4.0; r.stageFrontY = 6.5; r.stageBackY = 9.5; r.stageHalfWidth = 2.5;
            r.mixingTime = 0.08;
            r.seed = 0x54696d6265726c6full;
            rooms.push_back (r);
        }
        {
            RoomDesign r;
            r.name = "Quietbox";
            r.displayName = "Quietbox";
            r.description = "A small treated vocal room: absorbers on the walls, carpet, "
                            "bass traps in the corners. Short, close and dry.";
            r.width = 5.0; r.length = 6.5; r.height = 3.0;
            // A quarter of absorber is enough to set the result: at 1 kHz the wall reaches 0.25 *
            // 0.99 + 0.75 * 0.04 = 0.2775, of which the plasterboard adds only 0.03.
            r.sideWalls = blend ({ { &absorberPanels, 0.25 }, { &plasterboard, 0.75 } });
            r.rearWall  = blend ({ { &absorberPanels, 0.2 }, { &bassTraps, 0.3 }, { &plasterboard, 0.5 } });
            r.stageWall = blend ({ { &absorberPanels, 0.1 }, { &plasterboard, 0.7 }, { &glass, 0.2 } });
            r.floor     = blend ({ { &carpet, 0.5 }, { &woodFloor, 0.5 } });
            r.ceiling   = blend ({ { &absorberPanels, 0.25 }, { &plasterboard, 0.75 } });
            r.listenerY = 1.6; r.stageFrontY = 3.2; r.stageBackY = 4.9; r.stageHalfWidth = 1.5;
            r.mixingTime = 0.04;
            r.seed = 0x517569657462786full;
            rooms.push_back (r);
        }
        {
            RoomDesign r;
            r.name = "Kilnhouse";
            r.displayName = "Kilnhouse";
            r.description = "A disused brick kiln hall with a high timber roof and stone floor. "
                            "Large, dense and grainy.";
            r.width = 18.0; r.length = 30.0; r.height = 11.0;
            r.sideWalls = blend ({ { &bareBrick, 0.75 }, { &glass, 0.15 }, { &openings, 0.1 } });
            r.rearWall  = blend ({ { &bareBrick, 0.5 }, { &timberStacks, 0.3 }, { &openings, 0.2 } });
            r.stageWall = blend ({ { &bareBrick, 0.8 }, { &timberStacks, 0.2 } });
            // The stacks are counted as part of the floor's area rather than as objects standing
            // in the room, so the model remains an empty box.
            r.floor     = blend ({ { &stone, 0.6 }, { &timberStacks, 0.4 } });
            r.ceiling   = blend ({ { &roughTimber, 0.8 }, { &plasterboard, 0.2 } });
            r.listenerY = 10.0; r.stageFrontY = 12.5; r.stageBackY = 15.5; r.stageHalfWidth = 3.5;
            r.mixingTime = 0.12;
            r.seed = 0x4b696c6e686f7573ull;
            rooms.push_back (r);
        }
        {
            RoomDesign r;
            r.name = "Hollow";
            r.displayName = "Hollow";
            r.description = "A very large stone hall with a vaulted height and a few rows of seats. "
                            "Long, dark-edged and enveloping.";
            r.width = 30.0; r.length = 52.0; r.height = 20.0;
            r.sideWalls = blend ({ { &stone, 0.5 }, { &woodPanelling, 0.3 }, { &glass, 0.2 } });
            r.rearWall  = blend ({ { &stone, 0.5 }, { &woodPanelling, 0.5 } });
            r.stageWall = blend ({ { &stone, 0.8 }, { &glass, 0.2 } });
            // The seats supply nearly the whole floor absorption: at 1 kHz 0.65 * 0.67 = 0.4355 of
            // a total of 0.446.
            r.floor     = blend ({ { &stone, 0.35 }, { &upholsteredSeats, 0.65 } });
            r.ceiling   = blend ({ { &plasterOnMasonry, 0.4 }, { &woodPanelling, 0.6 } });
            r.listenerY = 20.0; r.stageFrontY = 22.5; r.stageBackY = 25.5; r.stageHalfWidth = 4.0;
            r.mixingTime = 0.15;
            r.seed = 0x486f6c6c6f772121ull;
            rooms.push_back (r);
        }

        return rooms;
    }

    /** Rooms that only the installed library carries, built from the same materials. */
    std::vector<RoomDesign> makeLibraryOnlyDesigns()
    {
        // The same rules for fractions, distances and default heights apply here. Names must also
        // differ from those in the built-in catalogue, because the lookup stops at its first
        // match.
        std::vector<RoomDesign> rooms;

        {
            RoomDesign r;
            r.name = "Brightline";
            r.displayName = "Brightline Live Room";
            r.description = "A live drum room with a glass wall to the control room and a "
                            "hard wooden floor. Snappy early reflections, a short bright tail.";
            r.width = 7.0; r.length = 9.0; r.height = 3.8;
            r.sideWalls = blend ({ { &plasterOnMasonry, 0.6 }, { &glass, 0.25 }, { &absorberPanels, 0.15 } });
            r.rearWall  = blend ({ { &plasterOnMasonry, 0.7 }, { &bassTraps, 0.3 } });
            // Both materials lose more in the lows than in the highs, 0.315 at 125 Hz against
            // 0.075 at 8 kHz, so this wall brightens the reflections.
            r.stageWall = blend ({ { &glass, 0.5 }, { &woodPanelling, 0.5 } });
            r.floor     = woodFloor;
            r.ceiling   = blend ({ { &plasterboard, 0.7 }, { &absorberPanels, 0.3 } });
            r.listenerY = 2.2; r.stageFrontY = 4.2; r.stageBackY = 6.6; r.stageHalfWidth = 2.0;
            r.mixingTime = 0.05;
            r.seed = 0x4272696768746c6eull;
            rooms.push_back (r);
        }
        {
            RoomDesign r;
            r.name = "Deadwood";
            r.displayName = "Deadwood Booth";
            r.description = "An isolation booth lined with curtains and absorbers over timber. "
                            "Almost dry: only a little body around the voice.";
            r.width = 3.6; r.length = 4.4; r.height = 2.7;
            r.sideWalls = blend ({ { &heavyCurtain, 0.25 }, { &woodPanelling, 0.75 } });
            // The strongest surface of the booth: at 500 Hz it reaches 0.4 * 0.95 + 0.3 * 0.80 +
            // 0.3 * 0.17 = 0.671.
            r.rearWall  = blend ({ { &absorberPanels, 0.4 }, { &bassTraps, 0.3 }, { &woodPanelling, 0.3 } });
            r.stageWall = blend ({ { &woodPanelling, 0.6 }, { &glass, 0.4 } });
            r.floor     = blend ({ { &carpet, 0.5 }, { &woodFloor, 0.5 } });
            r.ceiling   = blend ({ { &absorberPanels, 0.35 }, { &plasterboard, 0.65 } });
            r.listenerY = 1.1; r.stageFrontY = 2.3; r.stageBackY = 3.5; r.stageHalfWidth = 1.0;
            r.mixingTime = 0.03;
            r.seed = 0x4465616477643032ull;
            rooms.push_back (r);
        }
        {
            RoomDesign r;
            r.name = "Parlour";
            r.displayName = "Front Parlour";
            r.description = "A furnished living room: plaster, a wooden floor with a rug, "
                            "curtains at the bay window. Intimate and soft.";
            r.width = 4.5; r.length = 6.0; r.height = 2.8;
            r.sideWalls = blend ({ { &plasterOnMasonry, 0.8 }, { &heavyCurtain, 0.2 } });
            r.rearWall  = blend ({ { &plasterOnMasonry, 0.6 }, { &upholsteredSeats, 0.4 } });
            r.stageWall = blend ({ { &glass, 0.4 }, { &heavyCurtain, 0.3 }, { &plasterOnMasonry, 0.3 } });
            r.floor     = blend ({ { &woodFloor, 0.5 }, { &carpet, 0.5 } });
            r.ceiling   = plasterOnMasonry;
            r.listenerY = 1.5; r.stageFrontY = 3.0; r.stageBackY = 4.6; r.stageHalfWidth = 1.4;
            r.mixingTime = 0.04;
            r.seed = 0x5061726c6f757221ull;
            rooms.push_back (r);
        }
        {
            RoomDesign r;
            r.name = "Stairwell";
            r.displayName = "Concrete Stairwell";
            r.description = "A tall, narrow stairwell of painted concrete. "
                            "Hard, ringing and tight, with a metallic edge.";
            // The height exceeds the length here, so the side walls are the largest surfaces: 192
            // of 352 square metres.
            r.width = 4.0; r.length = 8.0; r.height = 12.0;
            r.sideWalls = paintedConcrete;
            r.rearWall  = blend ({ { &paintedConcrete, 0.8 }, { &sheetMetal, 0.2 } });
            r.stageWall = blend ({ { &paintedConcrete, 0.7 }, { &openings, 0.1 }, { &glass, 0.2 } });
            r.floor     = blend ({ { &paintedConcrete, 0.9 }, { &sheetMetal, 0.1 } });
            r.ceiling   = blend ({ { &plasterboard, 0.7 }, { &paintedConcrete, 0.3 } });
            r.listenerY = 2.0; r.stageFrontY = 3.8; r.stageBackY = 6.5; r.stageHalfWidth = 1.2;
            r.mixingTime = 0.06;
            r.seed = 0x5374616972776c6cull;
            rooms.push_back (r);
        }
        {
            RoomDesign r;
            r.name = "Boilerhouse";
            r.displayName = "Boilerhouse";
            r.description = "An old boiler house of brick and steel with a glazed roof. "
                            "Medium-large, metallic and slightly grainy.";
            r.width = 12.0; r.length = 16.0; r.height = 8.0;
            r.sideWalls = blend ({ { &bareBrick, 0.6 }, { &sheetMetal, 0.2 }, { &openings, 0.2 } });
            r.rearWall  = blend ({ { &bareBrick, 0.6 }, { &timberStacks, 0.4 } });
            r.stageWall = blend ({ { &bareBrick, 0.7 }, { &sheetMetal, 0.3 } });
            r.floor     = blend ({ { &paintedConcrete, 0.6 }, { &timberStacks, 0.4 } });
            // The openings cover a fifth of the roof yet give most of its loss: at 1 kHz 0.2 of a
            // total of 0.278.
            r.ceiling   = blend ({ { &glass, 0.6 }, { &sheetMetal, 0.2 }, { &openings, 0.2 } });
            r.listenerY = 5.0; r.stageFrontY = 7.5; r.stageBackY = 10.5; r.stageHalfWidth = 3.0;
            r.mixingTime = 0.09;
            r.seed = 0x426f696c65726873ull;
            rooms.push_back (r);
        }
        {
            RoomDesign r;
            r.name = "Chapel";
            r.displayName = "Stone Chapel";
            r.description = "A small stone chapel with timber pews and a plastered vault. "
                            "Clear and singing, with a gentle bloom.";
            r.width = 8.0; r.length = 16.0; r.height = 8.0;
            r.sideWalls = blend ({ { &stone, 0.7 }, { &glass, 0.3 } });
            r.rearWall  = blend ({ { &stone, 0.6 }, { &woodPanelling, 0.4 } });
            r.stageWall = blend ({ { &stone, 0.8 }, { &glass, 0.2 } });
            // The pews are modelled as half the floor area in rough timber, which lifts the 1 kHz
            // value from 0.03 for bare stone to 0.11.
            r.floor     = blend ({ { &stone, 0.5 }, { &roughTimber, 0.5 } });
            r.ceiling   = blend ({ { &plasterOnMasonry, 0.8 }, { &roughTimber, 0.2 } });
            r.listenerY = 5.0; r.stageFrontY = 7.5; r.stageBackY = 10.5; r.stageHalfWidth = 2.5;
            r.mixingTime = 0.08;
            r.seed = 0x436861706c656c21ull;
            rooms.push_back (r);
        }

        return rooms;
    }
}

const std::vector<RoomDesign>& builtInRoomDesigns()
{
    // Built once, on the first call, and kept until the program ends. References to the list and
    // pointers to its rooms stay valid because the vector is const and never resized.
    static const auto designs = makeDesigns();
    return designs;
}

const std::vector<RoomDesign>& libraryOnlyRoomDesigns()
{
    static const auto designs = makeLibraryOnlyDesigns();
    return designs;
}

const RoomDesign* findRoomDesign (const std::string& name)
{
    // Built-in rooms are searched first. The match is exact, including case, and uses the name
    // rather than the display name: "Chapel" is found in the second list, while "Stone Chapel"
    // gives null. The result points into a static catalogue, so the caller must not delete it.
    for (auto* designs : { &builtInRoomDesigns(), &libraryOnlyRoomDesigns() })
        for (auto& room : *designs)
            if (room.name == name)
                return &room;

    return nullptr;
}

const BandValues& airAttenuationPerMetre()
{
    // ISO 9613-1 attenuation in dB/km, turned into an energy coefficient per metre.
    static const BandValues values = []
    {
        // A level in dB is 10 / ln 10 = 4.343 times the natural exponent, so dividing by 1000 and
        // then by 4.343 gives the loss per metre. At 1 kHz, 3.66 dB/km becomes about 0.00084.
        constexpr BandValues dbPerKm { 0.41, 1.04, 1.93, 3.66, 9.66, 32.8, 117.0 };
        BandValues m {};

        for (int b = 0; b < numBands; ++b)
            m[(size_t) b] = dbPerKm[(size_t) b] / 1000.0 / (10.0 / detmath::ln10);

        return m;
    }();

    return values;
}

BandValues meanAbsorption (const RoomDesign& room)
{
    // The two side walls share one coefficient and are counted twice below. The rear and stage
    // walls have equal areas but their own materials, so their coefficients are added instead, as
    // are those of floor and ceiling.
    const auto sideArea = room.length * room.height;
    const auto endArea = room.width * room.height;
    const auto floorArea = room.width * room.length;
    BandValues mean {};

    for (int b = 0; b < numBands; ++b)
    {
        const auto i = (size_t) b;
        // The weights add up to the surface area, so a room of one material gives back that
        // material's value. Quietbox at 1 kHz: 10.82 + 8.91 + 21.37 = 41.10, divided by 134 square
        // metres, is 0.307. The dimensions must not be zero, since the area is the divisor.
        const auto absorption = 2.0 * sideArea * room.sideWalls[i]
                              + endArea * (room.rearWall[i] + room.stageWall[i])
                              + floorArea * (room.floor[i] + room.ceiling[i]);
        mean[i] = absorption / room.surfaceArea();
    }

    return mean;
}

BandValues designReverbTimes (const RoomDesign& room)
{
    const auto alpha = meanAbsorption (room);
    const auto& air = airAttenuationPerMetre();
    const auto volume = room.volume();
    BandValues times {};

    for (int b = 0; b < numBands; ++b)
    {
        const auto i = (size_t) b;
        // The first term is the wall loss as an area, and the mean absorption must be below 1 to
        // keep the logarithm finite. The second is the air loss, which grows with volume: at 8 kHz
        // it adds about 10.5 square metres in Quietbox but about 3360 in Hollow.
        const auto equivalentArea = -room.surfaceArea() * detmath::log (1.0 - alpha[i]) + 4.0 * air[i] * volume;
        // 24 * ln 10 / 343 is about 0.161, the usual constant for a 60 dB decay in metric units.
        // Quietbox at 1 kHz: 0.161 * 97.5 / 49.4 gives about 0.32 s.
        times[i] = 24.0 * detmath::ln10 * volume / (speedOfSound * equivalentArea);
    }

    return times;
}

Point3 listenerPosition (const RoomDesign& room)
{
    // The listener must stay on the centre line, because the right half of the stage is taken as
    // the mirror image of the left.
    return { room.width * 0.5, room.listenerY, room.listenerZ };
}

std::vector<Point3> sourcePositions (const RoomDesign& room)
{
    const auto centreX = room.width * 0.5;
    const auto leftX = centreX - room.stageHalfWidth;

    // The order is a contract: the room file inspector labels the first four responses by index in
    // this same sequence. For Larkmere2 the points lie at x = 5 and x = 2.5, each at y = 6 and y =
    // 9.
    return { { centreX, room.stageFrontY, room.sourceZ },
             { centreX, room.stageBackY,  room.sourceZ },
             { leftX,   room.stageFrontY, room.sourceZ },
             { leftX,   room.stageBackY,  room.sourceZ } };
}
}
