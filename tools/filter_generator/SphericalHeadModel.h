#pragma once

#include <array>
#include <vector>

/** The filter families for spatialising a user impulse response: for each of three virtual
    source positions and each ear, a level per analysis frame and a phase rotation per frame
    and frequency bin, from a rigid spherical head. */
namespace filtergen
{
    constexpr int binsPerFrame = 1025;           // a 2048-point frame at 44.1 kHz
    constexpr int framesPerRecord = 53;          // 128-sample hop
    constexpr int numRecords = 6;                // variant v: record 2v left ear, 2v + 1 right ear
    constexpr double workingSampleRate = 44100.0;
    constexpr double headRadius = 0.0875;        // metres
    constexpr double speedOfSound = 343.0;

    struct Position { double x, y; };

    /** The user-IR room the families were made for (12 m x 12 m): listener, and the virtual
        sources of variants 0, 1, 2 (back centre, front left, back left). */
    constexpr Position listener { 6.0, 4.0 };
    constexpr Position variantSources[3] { { 6.0, 10.0 }, { 2.0, 6.0 }, { 2.0, 10.0 } };

    struct Record
    {
        std::array<float, framesPerRecord> gainsDb {};
        std::vector<float> angles;               // frame-major, framesPerRecord x binsPerFrame
    };

    /** Azimuth of a source seen from the listener facing +y, in radians; negative is left. */
    double azimuthOf (Position source);

    /** Woodworth's interaural time difference for a spherical head, in seconds. */
    double woodworthDelay (double azimuth);

    std::vector<Record> makeFilterFamilies();
}
