/*
 * Checks which typed names a preset may be saved under and what a saved preset then holds. One
 * test runs a table of names through checkName; the other passes group switches, a room id and a
 * path to contentsFor and compares what comes back. Both feed plain values to functions of the
 * PresetSaveRules namespace, so no processor is set up.
 */
#include "core/Parameters.h"
#include "core/PresetSaveRules.h"

#include <gtest/gtest.h>

using PresetSaveRules::NameCheck;

TEST (PresetSaveRules, NamesThatCannotBeSavedAreRefused)
{
    // The caller passes this label in, and checkName refuses it even with spaces around it or in
    // another letter case.
    const juce::String noPreset ("- No Preset -");
    // Outer white space does not count, so a name of blanks is empty. The limit is inclusive: 64
    // characters pass, 65 do not.
    const std::pair<juce::String, NameCheck> cases[] =
    {
        { "",                                             NameCheck::empty },
        { "   \t ",                                       NameCheck::empty },
        { "- No Preset -",                                NameCheck::reserved },
        { "  - no preset -  ",                            NameCheck::reserved },
        // "Default" exactly saves a user preset, which shadows the built-in one; in another
        // letter case the list, which has one "Default" row, would hide it.
        { "Default",                                      NameCheck::ok },
        { "  Default ",                                   NameCheck::ok },
        { "default",                                      NameCheck::reserved },
        { " DEFAULT ",                                    NameCheck::reserved },
        { "DeFault",                                      NameCheck::reserved },
        { "Default 2",                                    NameCheck::ok },
        { "Warm Hall",                                    NameCheck::ok },
        { juce::String::repeatedString ("x", 64),         NameCheck::ok },
        { juce::String::repeatedString ("x", 65),         NameCheck::tooLong },
    };

    for (const auto& [name, expected] : cases)
        EXPECT_EQ (PresetSaveRules::checkName (name, noPreset), expected) << name;
}

TEST (PresetSaveRules, GroupsDecideWhatAPresetStores)
{
    // StringArray equality compares in order, so these lists also pin the order in which ids come
    // back.
    const juce::StringArray position { "sourceLocationX", "sourceLocationY" };
    const juce::StringArray processing { "earlyLateMix", "monoInput", "overallDistanceDelay", "stereoDistanceDelay",
                                         "distanceAttenuate", "gainCompensation", "roomLCFreq", "roomHCFreq",
                                         "reverbTime", "bpmReverbTime", "bpmLock" };

    // The switches stand for room, position and processing, in that order. A path is dropped
    // unless the room is a user one.
    const auto all = PresetSaveRules::contentsFor ({ true, true, true }, "studios:Larkmere2", "/ignored.wav");
    EXPECT_EQ (all.roomId, "studios:Larkmere2");
    EXPECT_EQ (all.roomPath, juce::String());
    juce::StringArray expected (position);
    expected.addArray (processing);
    EXPECT_EQ (all.parameterIds, expected);
    // fadeTime belongs to no group, so even a preset with everything switched on leaves it alone.
    EXPECT_FALSE (all.parameterIds.contains ("fadeTime"));

    // A user room brings its path and its three spatialising parameters along, which the studio
    // room above does without.
    const auto user = PresetSaveRules::contentsFor ({ true, false, false }, "user:cave.wav", "/irs/cave.wav");
    EXPECT_EQ (user.roomId, "user:cave.wav");
    EXPECT_EQ (user.roomPath, "/irs/cave.wav");
    EXPECT_EQ (user.parameterIds, juce::StringArray ({ "spatialiseUserIRs", "userIRWidth", "userIRDepth" }));

    // With the room switch off, a user room leaves no trace: no id, no path, none of its
    // parameters.
    const auto positionOnly = PresetSaveRules::contentsFor ({ false, true, false }, "user:cave.wav", "/irs/cave.wav");
    EXPECT_EQ (positionOnly.roomId, juce::String());
    EXPECT_EQ (positionOnly.roomPath, juce::String());
    EXPECT_EQ (positionOnly.parameterIds, position);

    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_FALSE ((PresetSaveRules::Groups { false, false, false }.any()));
}
