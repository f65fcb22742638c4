#pragma once

#include <juce_core/juce_core.h>

/** What saving a preset stores and which names it accepts. Pure: any thread. */
namespace PresetSaveRules
{
    /** The longest preset name the save dialog takes (file names keep 80 characters). */
    inline constexpr int maxNameLength = 64;

    enum class NameCheck
    {
        ok,
        empty,      // nothing but white space
        reserved,   // the "no preset" text in any letter case, or "default" in a case other
                    // than "Default": such a preset could never be loaded or deleted from the list
        tooLong
    };

    /** Checks a name after trimming; `noPresetText` is the list's "no preset" row text. */
    NameCheck checkName (const juce::String& name, const juce::String& noPresetText);

    /** The three groups of the save dialog. */
    struct Groups
    {
        bool room = true, position = true, processing = true;

        bool any() const noexcept { return room || position || processing; }
    };

    /** What a preset stores for the chosen groups and the current room. */
    struct Contents
    {
        juce::StringArray parameterIds;
        juce::String roomId, roomPath;
    };

    /** Room: the room id (and, for a user IR, its path and spatialisation settings); Position: the
        source position; Processing: mix, switches, filters and reverb times. The fade time
        belongs to no group. */
    Contents contentsFor (const Groups& groups, const juce::String& currentRoomId, const juce::String& userIRPath);
}
