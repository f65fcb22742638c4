#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** What the room catalogue knows of a room's file. */
enum class RoomFileStatus : std::int32_t
{
    Unverified = 0,     // a library room not examined since the last scan
    Present    = 1,     // the file's header is valid and names this room
    Missing    = 2,     // no file, a folder, an empty path, or the file of another room
    Damaged    = 3,     // something is there, but no valid room-file header can be read from it
    BuiltIn    = 4      // embedded in the module; never examined
};

/** True when the path is absolute and names a regular file (links followed). Pipes, devices
    and sockets are not regular files: opening or reading one can block forever. */
bool isRegularFile (const juce::String& path);

/** Examines a library room's file and says what it is to the catalogue:
    - Missing: the path is empty or not absolute, nothing is there, or it is a folder;
    - Damaged: not a regular file, fewer bytes than a header, unreadable, or a header that
      the room-file reader rejects;
    - Missing: the header's name and `roomName`, both trimmed, are non-empty and differ
      ignoring case (the file belongs to another room);
    - Present otherwise.

    Reads at most one header; the digests and samples are checked when the room loads.
    Any thread, no lock. */
RoomFileStatus checkRoomFile (const juce::String& filePath, const juce::String& roomName);
