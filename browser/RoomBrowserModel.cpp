/*
 * Turns room ids, paths and catalogue entries into what the browser lists: names, recent files,
 * sorted rows and dot colours. The functions keep no state and work only on their arguments.
 * filterRooms settles each row's name through displayNameOf, then searches and sorts by that same
 * name.
 */
#include "browser/RoomBrowserModel.h"

#include "ui_kit/Palette.h"

#include <algorithm>

namespace RoomBrowserModel
{
juce::String bundlePartOf (const juce::String& roomId)
{
    const auto colon = roomId.indexOfChar (':');
    return colon < 0 ? juce::String() : roomId.substring (0, colon);
}

juce::String shownRoomName (const juce::String& roomId, const juce::String& displayName)
{
    if (displayName.isNotEmpty())
        return displayName;

    // Only the first colon splits the id: "a:b:c" gives "b:c", and an id without a colon is shown
    // whole.
    const auto colon = roomId.indexOfChar (':');
    return colon < 0 ? roomId : roomId.substring (colon + 1);
}

juce::String displayNameOf (const RoomEntry& entry)
{
    if (entry.info.has_value() && entry.info->displayName.isNotEmpty())
        return entry.info->displayName;

    return entry.roomName;
}

juce::String fileNameForDisplay (const juce::String& path)
{
    const auto folderEnd = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    const auto dot = path.lastIndexOfChar ('.');
    // The dot must lie beyond the name's first character: "/a.b/hall" gives "hall", "/a/.wav"
    // keeps ".wav", and "/a/hall.v2.wav" gives "hall.v2". A path ending in a separator leaves
    // nothing, so it is shown whole.
    const auto name = folderEnd + 1 < dot ? path.substring (folderEnd + 1, dot) : path.substring (folderEnd + 1);
    return name.isEmpty() ? path : name;
}

bool isFullPathOfThisSystem (const juce::String& path)
{
   #if defined (_WIN32)
    // A drive's path (C:\...) or a network share's (\\server\...), with backslashes only.
    const auto onDrive = path.length() >= 3 && juce::CharacterFunctions::isLetter (path[0]) && path[1] == ':' && path[2] == '\\';
    return (onDrive || path.startsWith ("\\\\")) && ! path.containsChar ('/');
   #else
    return path.startsWithChar ('/') && ! path.containsChar ('\\');
   #endif
}

juce::StringArray recentUserIRCandidates (const juce::String& storedText)
{
    juce::StringArray entries, result;
    entries.addTokens (storedText, ";", {});

    for (const auto& entry : entries)
    {
        // Empty tokens fail the full-path test, and a repeated path keeps its first place, so the
        // stored order survives.
        const auto offered = entry == entry.trim() && isFullPathOfThisSystem (entry) && ! result.contains (entry);

        if (offered)
            result.add (entry);

        if (result.size() == maxRecentUserIRs)
            break;
    }

    return result;
}

std::vector<RoomRow> filterRooms (const std::vector<RoomEntry>& rooms, const juce::String& query,
                                  const juce::StringArray& activeTags)
{
    const auto needle = query.trim().toLowerCase();
    std::vector<RoomRow> rows;

    for (const auto& entry : rooms)
    {
        const auto name = displayNameOf (entry);

        if (needle.isNotEmpty() && ! entry.roomName.toLowerCase().contains (needle)
                                && ! name.toLowerCase().contains (needle))
            continue;

        // True for an empty tag list, so without active tags the search text alone decides.
        const auto hasEveryTag = std::all_of (activeTags.begin(), activeTags.end(),
                                              [&] (const auto& tag) { return entry.tags.contains (tag); });

        if (hasEveryTag)
            rows.push_back ({ entry, name });
    }

    // Stable, so names equal but for case keep their catalogue order.
    std::stable_sort (rows.begin(), rows.end(), [] (const RoomRow& a, const RoomRow& b)
                      { return a.displayName.compareIgnoreCase (b.displayName) < 0; });
    return rows;
}

juce::Colour statusColour (RoomFileStatus status)
{
    using namespace TessvaneDSP;

    switch (status)
    {
        case RoomFileStatus::Present:   return Palette::controlActive;
        case RoomFileStatus::Missing:
        case RoomFileStatus::Damaged:   return Palette::errorColour;
        // Any other status gets the neutral grey of disabled text rather than an error colour.
        default:                        return Palette::textDisabled;
    }
}
}
