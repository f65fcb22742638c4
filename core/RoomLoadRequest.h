#pragma once

#include "core/SharedResources.h"
#include "core/SyncMode.h"
#include "core/UserIRSamples.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** The single pending job of a processor's room-loading worker. */
struct RoomLoadRequest
{
    /** playingUserIR: the user IR that plays, built again from its samples for the current
        Spatialize switch and Sound Stage size: the same room in another form. */
    enum class Kind { catalogueRoom, userWavFile, adoptedRoom, playingUserIR };

    /** Who changed the room: a synced change (the room another instance sent, or the room of
        a preset it sent) is applied without being published or passed on, so it travels one step. */
    enum class Origin { user, sync };

    Kind type = Kind::catalogueRoom;
    Origin origin = Origin::user;
    juce::String roomId;                 // userWavFile: the id of the user impulse response
    juce::String path;                   // userWavFile, playingUserIR: the WAV file's full path
    double sampleRate = 44100.0;         // the rate the impulse responses are prepared for
    TessvaneDSP::SharedResources::SharedRoomPayloadPtr payload;   // adoptedRoom: the other instance's room
    juce::String presetName;             // adoptedRoom: the sending instance's preset
    SyncMode syncMode = SyncMode::room;  // adoptedRoom: "sync_mode" when the message arrived
    juce::uint64 generation = 0;         // the load generation this request belongs to

    // playingUserIR: its name, its samples as imported (at irSampleRate), and whether they came
    // from a saved state rather than from the file at `path`.
    juce::String displayName;
    UserIRSamples userIRData;
    double irSampleRate = 0.0;
    bool userIREmbedded = false;
    bool atRestoredSize = false;         // built in the fixed room of a restored IR, not at the Sound Stage size
};
