#pragma once

#include "rooms/RoomFileSource.h"

/** A room file in a bundle folder of the room library. The header is read at construction;
    `load` reads the whole file, verifies and decodes it. The id keeps the name read at
    construction, while the values handed out after a load come from the full read. */
class DiskRoomSource : public RoomFileSource
{
public:
    /** Larger files are refused without reading them: the largest real room is a few MB. */
    static constexpr juce::int64 maxFileSize = (juce::int64) 256 * 1024 * 1024;

    DiskRoomSource (const juce::File& file, const juce::String& bundleId);

    RoomSourceType getSourceType() const override   { return RoomSourceType::Disk; }
    juce::String getBundleId() const override       { return bundleId; }

    /** Reads the file, verifies and decodes it, once; true at once after a success. */
    bool load() override;

private:
    juce::File file;
    juce::String bundleId;
};
