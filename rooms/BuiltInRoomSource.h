#pragma once

#include "rooms/RoomFileSource.h"

/** A room file among the module's embedded resources. The bytes are not owned (the module's
    data outlives every source) and are never copied: they are hashed in place and only the
    descrambled payload is copied while loading. */
class BuiltInRoomSource : public RoomFileSource
{
public:
    BuiltInRoomSource (const void* data, int dataSize);

    RoomSourceType getSourceType() const override   { return RoomSourceType::BuiltIn; }
    juce::String getBundleId() const override       { return "factory"; }

    /** Verifies and decodes the bytes, once; true at once after a success. */
    bool load() override;

private:
    const void* data = nullptr;
    int dataSize = 0;
};
