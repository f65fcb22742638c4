#pragma once

#include "rooms/IRLibrary.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The room browser's decisions that need no window: row ids, names shown for rooms and files,
    the recent-file rules, the search filter and the status colours. Pure functions, any thread. */
namespace RoomBrowserModel
{
    inline constexpr const char* userBundleId = "user";
    inline constexpr const char* loadRowId = "user:load";
    inline constexpr const char* recentHeadingId = "user:recentHeading";
    inline constexpr const char* userPathPrefix = "user:path:";
    inline constexpr int maxRecentUserIRs = 10;

    /** One room of the search results with the name it is listed, matched and sorted by. */
    struct RoomRow
    {
        RoomEntry entry;
        juce::String displayName;
    };

    /** The part of an id before its first ":", empty when it has none. */
    juce::String bundlePartOf (const juce::String& roomId);

    /** The name to show for a room: its display name, else the id after its first ":", else
        the whole id. */
    juce::String shownRoomName (const juce::String& roomId, const juce::String& displayName);

    /** The header's display name when there is one, else the catalogue's room name. */
    juce::String displayNameOf (const RoomEntry&);

    /** A file path's name without folders (either separator) and without its extension;
        a name that is only an extension keeps it; the whole path when nothing is left. */
    juce::String fileNameForDisplay (const juce::String& path);

    /** True for a full path in this system's own form, as JUCE writes one: from the root with
        forward slashes only (Linux); from a drive letter or a network share with backslashes
        only (Windows). */
    bool isFullPathOfThisSystem (const juce::String& path);

    /** The recent user IR paths that may be offered, from the stored ";"-separated text, newest
        first: full paths of this system only, each once, at most ten. Entries with blanks at
        either end, relative paths, "~" paths and the other system's paths are dropped, not
        repaired: a path that is not exactly what was stored must never be loaded. */
    juce::StringArray recentUserIRCandidates (const juce::String& storedText);

    /** The rooms whose room name or display name contains the query (trimmed, any case) and
        whose own tags contain every active tag exactly, sorted by display name ignoring case. */
    std::vector<RoomRow> filterRooms (const std::vector<RoomEntry>& rooms, const juce::String& query,
                                      const juce::StringArray& activeTags);

    /** The dot of a room row. */
    juce::Colour statusColour (RoomFileStatus);
}
