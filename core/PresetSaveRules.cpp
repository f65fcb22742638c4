/*
 * Decides whether a typed preset name is acceptable and what a save stores, without touching
 * files. checkName tests for empty, then reserved, then too long, and the first that applies is
 * the answer. contentsFor collects the parameter ids, room id and path of the chosen groups, in
 * the form PresetManager::savePreset takes.
 */
#include "core/PresetSaveRules.h"

#include "core/Parameters.h"
#include "core/PresetManager.h"

namespace PresetSaveRules
{
NameCheck checkName (const juce::String& name, const juce::String& noPresetText)
{
    const auto trimmed = name.trim();

    if (trimmed.isEmpty())
        return NameCheck::empty;

    // "Default" itself saves a user file that shadows the built-in preset.
    const auto otherCaseOfDefault = PresetManager::isDefaultName (trimmed) && trimmed != PresetManager::defaultPresetName;

    // "DEFAULT" is reserved, while "Default" passes.
    if (trimmed.equalsIgnoreCase (noPresetText.trim()) || otherCaseOfDefault)
        return NameCheck::reserved;

    // Counts the trimmed text: 64 characters pass, 65 do not.
    if (trimmed.length() > maxNameLength)
        return NameCheck::tooLong;

    return NameCheck::ok;
}

Contents contentsFor (const Groups& groups, const juce::String& currentRoomId, const juce::String& userIRPath)
{
    namespace id = ParameterIds;
    Contents contents;

    if (groups.room)
    {
        contents.roomId = currentRoomId;

        // For any other room the path stays empty, whatever userIRPath holds.
        if (currentRoomId.startsWith ("user:"))
        {
            contents.roomPath = userIRPath;
            contents.parameterIds.addArray ({ id::spatialiseUserIRs, id::userIRWidth, id::userIRDepth });
        }
    }

    if (groups.position)
        contents.parameterIds.addArray ({ id::sourceLocationX, id::sourceLocationY });

    if (groups.processing)
        contents.parameterIds.addArray ({ id::earlyLateMix, id::monoInput, id::overallDistanceDelay, id::stereoDistanceDelay,
                                          id::distanceAttenuate, id::gainCompensation, id::roomLCFreq, id::roomHCFreq,
                                          id::reverbTime, id::bpmReverbTime, id::bpmLock });

    return contents;
}
}
