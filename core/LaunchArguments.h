#pragma once

#include <juce_core/juce_core.h>

/** A room and a preset named on the command line of a standalone build. */
struct LaunchArguments
{
    juce::String loadRoom;              // room id to load instead of the default room
    juce::String loadPreset;            // preset to apply after the room
    juce::StringArray otherArguments;   // everything not recognised, unchanged

    bool hasOverrides() const noexcept  { return loadRoom.isNotEmpty() || loadPreset.isNotEmpty(); }
};

/** Reads "--load-room" and "--load-preset", each as "--option=value" or "--option value", and
    skips the screenshot-run options. Later occurrences win. */
LaunchArguments parseLaunchArguments (const juce::StringArray& arguments);

/** The arguments of the hosting JUCE application; empty when there is none, as in a VST3 host,
    whose command line belongs to the host and never to the plug-in. */
LaunchArguments readLaunchArguments();
