#pragma once

#include "rooms/RoomFile.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** Where a room's impulse responses come from. The processor treats BuiltIn as a built-in room. */
enum class RoomSourceType
{
    Disk = 0,
    BuiltIn = 1,
    UserWAV = 2
};

/** Every source of room impulse responses: it names the room, loads and verifies its impulse
    responses once, then hands out the responses, their source positions and the room's
    geometry. A source lives on one thread from creation to destruction: construct, load,
    read, destroy. Triples are (x, y, z). */
class IRoomSource
{
public:
    virtual ~IRoomSource() = default;

    virtual RoomSourceType getSourceType() const = 0;
    virtual juce::String getId() const = 0;
    virtual juce::String getName() const = 0;
    virtual juce::String getDisplayName() const = 0;
    virtual juce::String getBundleId() const = 0;

    virtual bool load() = 0;
    virtual bool isLoaded() const = 0;

    virtual int getNumImpulseResponses() const = 0;
    virtual const juce::AudioBuffer<float>& getImpulseResponse (int index) const = 0;
    virtual RoomCoordinates getSourcePosition (int index) const = 0;

    virtual RoomCoordinates getRoomSize() const = 0;
    virtual float getDecayTime() const = 0;
    virtual int getSampleRate() const = 0;
    virtual RoomCoordinates getListenerPosition() const = 0;

    virtual bool isPositional() const = 0;
    virtual bool reservedFlag() const = 0;
};
