#pragma once

#include "core/SharedResources.h"

#include <juce_core/juce_core.h>

/** The single pending job of a processor's room-loading worker. */
struct RoomLoadRequest
{
    enum Type : int { catalogueRoom = 0, userWavFile = 1, adoptedRoom = 2 };

    int type = catalogueRoom;
    juce::String roomId;                 // type 1: the id of the user impulse response
    juce::String path;                   // type 1: the WAV file's full path
    double sampleRate = 44100.0;         // the rate the impulse responses are prepared for
    TessvaneDSP::SharedResources::SharedRoomPayloadPtr payload;   // type 2: the other instance's room
    juce::String presetName;             // type 2: the sending instance's preset
    juce::String syncMode;               // type 2: "sync_mode" when the message arrived
    juce::uint64 generation = 0;         // the load generation this request belongs to
};
