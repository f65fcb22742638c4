#pragma once

#include "rooms/IRoomSource.h"

/** What the two room-file sources share: the header's identity and geometry, the decoded
    impulse responses of the embedded `RoomFile`, and the loaded flag. Until a successful load
    there are no decoded responses, so every index gives an empty buffer and (0, 0, 0), while
    the count is already the header's. */
class RoomFileSource : public IRoomSource
{
public:
    /** The header was accepted at construction; load only such a source. */
    bool hasValidHeader() const                          { return headerValid; }

    juce::String getId() const override                  { return id; }
    juce::String getName() const override                { return roomFile.name; }
    juce::String getDisplayName() const override         { return roomFile.displayName; }

    bool isLoaded() const override                       { return loaded; }

    int getNumImpulseResponses() const override          { return roomFile.numImpulseResponses; }
    const juce::AudioBuffer<float>& getImpulseResponse (int index) const override  { return roomFile.getImpulseResponse (index); }
    RoomCoordinates getSourcePosition (int index) const override                   { return roomFile.getSourcePosition (index); }

    RoomCoordinates getRoomSize() const override         { return roomFile.roomSize; }
    float getDecayTime() const override                  { return roomFile.decayTime; }
    int getSampleRate() const override                   { return (int) roomFile.sampleRate; }
    RoomCoordinates getListenerPosition() const override { return roomFile.listenerPosition; }

    bool isPositional() const override                   { return true; }
    bool reservedFlag() const override                   { return false; }

protected:
    juce::String id;
    RoomFile roomFile;
    bool headerValid = false;
    bool loaded = false;
};
