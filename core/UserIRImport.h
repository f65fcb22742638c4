#pragma once

#include "core/RoomLoadResult.h"
#include "rooms/FilterFamilyTable.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** What a user impulse-response room is built with besides the IR itself. */
struct UserIRRoomOptions
{
    double processingSampleRate = 44100.0;
    float roomWidth = 12.0f, roomDepth = 12.0f;     // metres
    bool spatialise = true;
    const FilterFamilyTable* filterFamilies = nullptr;  // null: spatialisation not available
};

/** A room from the WAV file at `path` (a full path): the prepared IR as impulse response 0 in a
    virtual room of the options' width and depth, spatialised into a positional set when the
    options allow it. On failure `ok` is false and `errorText` holds the reason. Never throws;
    touches no processor state, so it may run on any thread. */
RoomLoadResult importUserIRFile (const juce::String& path, bool normaliseOnImport, const UserIRRoomOptions& options);

/** The same for sample data restored from a state (a stereo buffer and its rate); never
    normalised. The buffer is copied, or taken over when passed as an rvalue. */
RoomLoadResult importEmbeddedUserIR (const juce::String& name, const juce::AudioBuffer<float>& buffer,
                                     double bufferRate, const UserIRRoomOptions& options);
RoomLoadResult importEmbeddedUserIR (const juce::String& name, juce::AudioBuffer<float>&& buffer,
                                     double bufferRate, const UserIRRoomOptions& options);
