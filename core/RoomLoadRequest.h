#pragma once

#include "core/SharedResources.h"
#include "core/SyncMode.h"

#include <juce_core/juce_core.h>

/** The single pending job of a processor's room-loading worker. */
struct RoomLoadRequest
{
    enum class Kind { catalogueRoom, userWavFile, adoptedRoom };

    /** Who changed the room: a synced change (the room another instance sent, or the room of
        a preset it sent) is applied without being published or passed on, so it travels one step. */
    enum class Origin { user, sync };

    Kind type = Kind::catalogueRoom;
    Origin origin = Origin::user;
    juce::String roomId;                 // userWavFile: the id of the user impulse response
    juce::String path;                   // userWavFile: the WAV file's full path
    double sampleRate = 44100.0;         // the rate the impulse responses are prepared for
    TessvaneDSP::SharedResources::SharedRoomPayloadPtr payload;   // adoptedRoom: the other instance's room
    juce::String presetName;             // adoptedRoom: the sending instance's preset
    SyncMode syncMode = SyncMode::room;  // adoptedRoom: "sync_mode" when the message arrived
    juce::uint64 generation = 0;         // the load generation this request belongs to
};
