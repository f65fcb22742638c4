/*
 * Exercises the preset field and its save dialog against a real processor and preset manager.
 * Presets are saved first and then loaded through the field, whose busy state must follow the
 * processor's pending room load. The presets written here are deleted again at the end of their
 * tests, since a leftover one would change what a later test finds.
 */
#include "editor/PresetComponent.h"
#include "tests/support/TestEnvironment.h"

#include "core/LumiscaAudioProcessor.h"
#include "core/UiStrings.h"
#include "editor/PresetSaveDialog.h"

#include <gtest/gtest.h>

TEST (PresetField, IsBusyOnlyWhileTheRoomItsPresetAskedForIsLoading)
{
    LumiscaAudioProcessor processor;
    PresetComponent field (processor);
    field.setSize (180, 34);

    int applied = 0, appliedWithoutLoad = 0;
    field.onPresetApplied = [&] { ++applied; };
    field.onPresetAppliedNoRoomLoad = [&] { ++appliedWithoutLoad; };

    auto& manager = processor.presetManager;
    // The two presets differ only in name and in the room argument: empty here, a room id in the
    // next.
    ASSERT_TRUE (manager.savePreset ("No Room", processor.parameters, { "earlyLateMix" }, {}, {}));
    ASSERT_TRUE (manager.savePreset ("Tin Roof", processor.parameters, { "earlyLateMix" }, "studios:TinRoof", {}));

    // No room: nothing to wait for, and both callbacks run.
    field.loadPreset ("No Room");
    EXPECT_FALSE (field.isLoading());
    EXPECT_EQ (applied, 1);
    EXPECT_EQ (appliedWithoutLoad, 1);
    EXPECT_EQ (field.getDisplayText(), "No Room");

    // A room: busy while it loads, free again once it has arrived, without anyone's help.
    field.loadPreset ("Tin Roof");
    // Compared with the processor instead of with true, because the load may already have ended by
    // now.
    EXPECT_EQ (field.isLoading(), processor.isRoomLoadPending());
    EXPECT_EQ (applied, 2);
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return ! processor.isRoomLoadPending() && ! field.isLoading(); }, 10000));
    EXPECT_EQ (processor.getRoomIdentity()->roomId, "studios:TinRoof");

    // The "no preset" row clears the preset and loads nothing.
    field.loadPreset ("- No Preset -");
    EXPECT_FALSE (field.isLoading());
    EXPECT_EQ (processor.currentPresetName, juce::String());
    EXPECT_EQ (field.getDisplayText(), "- No Preset -");

    manager.getPresetNames();
    for (const auto& name : { "No Room", "Tin Roof" })
        EXPECT_TRUE (manager.deletePreset (name));
}

TEST (PresetSaveDialog, ARefusedNameIsToldWhyItWasRefused)
{
    const auto noPreset = getUIString ("label.preset.none");
    // The blanks and capitals test the rules: " DEFAULT " is refused despite both, and its message
    // quotes the trimmed name in the user's own spelling. 65 characters is one over the limit.
    const std::pair<juce::String, juce::String> cases[] = {
        { "   ",                                   "Please enter a preset name." },
        { " DEFAULT ",                             "The name 'DEFAULT' is reserved. Please choose another name." },
        { "default",                               "The name 'default' is reserved. Please choose another name." },
        { "- No Preset -",                         "The name '- No Preset -' is reserved. Please choose another name." },
        { juce::String::repeatedString ("x", 65),  "A preset name can be at most 64 characters long." },
    };

    for (const auto& [name, message] : cases)
        EXPECT_EQ (PresetSaveDialog::invalidNameMessage (PresetSaveRules::checkName (name, noPreset), name.trim()), message) << name;
}

TEST (PresetSaveDialog, DefaultSavesAUserPresetWithoutAskingWhenThereIsNone)
{
    LumiscaAudioProcessor processor;
    PresetComponent field (processor);
    auto& manager = processor.presetManager;
    // An existing preset of that name would lead to a different path through save, so the test
    // stops here if there is one.
    ASSERT_FALSE (manager.isUserPreset ("Default"));

    PresetSaveDialog dialog (processor, field);
    // This exact spelling is accepted, unlike "default" and " DEFAULT " in the test above.
    dialog.nameEditor.setText ("Default");
    // No messages are pumped after this call, so the checks below hold only if the preset was
    // written before save returned.
    dialog.save();

    // Written at once (a question would have waited for an answer), and it is the preset now.
    EXPECT_TRUE (manager.isUserPreset ("Default"));
    EXPECT_EQ (processor.currentPresetName, "Default");
    EXPECT_EQ (field.getDisplayText(), "Default");

    EXPECT_TRUE (manager.deletePreset ("Default"));
}
