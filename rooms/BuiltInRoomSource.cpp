/*
 * Reads a room's header from memory at construction and the whole room on load, with an id made
 * from the header's name.
 */
#include "rooms/BuiltInRoomSource.h"

BuiltInRoomSource::BuiltInRoomSource (const void* dataToUse, int sizeInBytes)
    : data (dataToUse), dataSize (sizeInBytes)
{
    if (data != nullptr && dataSize >= (int) RoomFile::headerSize)
    {
        roomFile.clear();
        headerValid = roomFile.parseHeader (data);
    }

    if (headerValid)
        id = "factory:" + roomFile.name;
}

bool BuiltInRoomSource::load()
{
    if (loaded)
        return true;

    if (data == nullptr || dataSize <= 0)
        return false;

    if (! roomFile.loadFromMemory (data, (size_t) dataSize))
        return false;

    // Set only after a full decode, so a failed load can be tried again.
    loaded = true;
    return true;
}
