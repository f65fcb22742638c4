#include "rooms/DiskRoomSource.h"

DiskRoomSource::DiskRoomSource (const juce::File& fileToUse, const juce::String& bundle)
    : file (fileToUse), bundleId (bundle)
{
    headerValid = roomFile.readHeader (file);

    if (headerValid)
        id = bundleId + ":" + roomFile.name;
}

bool DiskRoomSource::load()
{
    if (loaded)
        return true;

    roomFile.clear();

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return false;

    const auto expectedSize = file.getSize();

    if (expectedSize < (juce::int64) RoomFile::minimumFileSize || expectedSize > maxFileSize)
        return false;

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return false;

    // One byte more than expected is asked for, so a file that grew since the stat is
    // noticed without reading an unbounded amount.
    juce::MemoryBlock block;
    const auto bytesRead = stream.readIntoMemoryBlock (block, (ssize_t) expectedSize + 1);

    if ((juce::int64) bytesRead != expectedSize)
        return false;

    if (! roomFile.loadFromMemory (block.getData(), block.getSize()))
        return false;

    loaded = true;
    return true;
}
