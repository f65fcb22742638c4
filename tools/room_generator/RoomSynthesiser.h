#pragma once

#include "tools/room_generator/RoomDesigns.h"

#include <vector>

namespace roomgen
{
    struct SynthesisedImpulseResponse
    {
        Point3 sourcePosition;
        std::vector<double> left, right;    // the listener's left and right ear
    };

    struct SynthesisedRoom
    {
        std::vector<SynthesisedImpulseResponse> impulseResponses;   // file order
        BandValues designTimes {};
        BandValues tailTimes {};      // the tail's band decays after calibration
        double sampleRate = 0;
        double scale = 1;             // the one gain applied to every response of the room
    };

    /** Renders the four responses of a room: shoebox image sources up to the mixing time at
        each ear (per-band wall and air absorption, causal octave-band filters), crossfaded
        into a diffuse tail of octave-band noise that decays per band at the room's Eyring
        time and whose energy continues the image sources' (4 pi c / V per second at time 0),
        decorrelated between the ears as a diffuse field is. Nothing below 30 Hz; no direct
        sound (the plug-in renders that itself). Amplitudes are 1/r in metres times one common
        scale, which only comes below 1 to keep the loudest peak at -6 dBFS. The tail's band
        decays are calibrated so that the measured octave-band T30s match the design. */
    SynthesisedRoom synthesiseRoom (const RoomDesign& room, double sampleRate);
}
