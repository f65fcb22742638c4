#include "editor/PresetComponent.h"
#include "tests/support/TestEnvironment.h"

#include "core/LumiscaAudioProcessor.h"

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
