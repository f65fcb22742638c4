/*
 * Checks how a command line is split into a room, a preset and the arguments left over. A table of
 * argument lists goes through parseLaunchArguments, and each row compares all three results. A
 * second test covers a process without a JUCE application, where both readLaunchArguments and a
 * new processor must report no overrides.
 */
#include "core/LaunchArguments.h"
#include "core/LumiscaAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
    juce::StringArray args (std::initializer_list<const char*> items)
    {
        juce::StringArray result;
        for (auto* item : items)
            result.add (item);
        return result;
    }
}

TEST (LaunchArguments, RoomAndPresetOptionsInBothFormsWithEverythingElseKept)
{
    struct Case
    {
        juce::StringArray arguments;
        const char* loadRoom;
        const char* loadPreset;
        // Expected leftovers, in order. A screenshot option given with its value is consumed and
        // appears nowhere in the results, while one that lacks its value is left here.
        juce::StringArray otherArguments;
    };

    // The two-argument form takes whatever comes next, even another option: "--load-room
    // --load-preset Warm" gives the room "--load-preset" and leaves "Warm" over. A repeated option
    // keeps its last value, so A then B gives B. A blank value moves the option to the leftovers,
    // as the single entry "--load-room " shows.
    const Case cases[] =
    {
        { args ({ "--load-room=studios:Larkmere2" }),          "studios:Larkmere2", "", {} },
        { args ({ "--load-room", "studios:Larkmere2" }),       "studios:Larkmere2", "", {} },
        { args ({ "--load-room=  rooms:Quietbox \t" }),        "rooms:Quietbox",    "", {} },
        { args ({ "--load-room=" }),                           "", "", args ({ "--load-room=" }) },
        { args ({ "--load-room", "   " }),                     "", "", args ({ "--load-room " }) },
        { args ({ "--load-room" }),                            "", "", args ({ "--load-room" }) },
        { args ({ "--load-preset=A", "--load-preset", "B" }),  "", "B", {} },
        { args ({ "--dev-screenshot-script-dir", "/tmp/x", "--load-preset", "Warm" }), "", "Warm", {} },
        { args ({ "--dev-screenshot-run", "--dev-screenshot-exit-on-complete",
                  "--dev-screenshot-output-root=/o", "--dev-screenshot-script-dir=/s",
                  "--dev-screenshot-output-root", "/p" }),     "", "", {} },
        { args ({ "--dev-screenshot-output-root" }),           "", "", args ({ "--dev-screenshot-output-root" }) },
        { args ({ "-NSDocumentRevisionsDebugMode", "take.wav", "--LOAD-ROOM=x", "--load-roomy=x" }),
                                                                "", "",
                                                                args ({ "-NSDocumentRevisionsDebugMode", "take.wav", "--LOAD-ROOM=x", "--load-roomy=x" }) },
        { args ({ "--load-room", "--load-preset", "Warm" }),   "--load-preset", "", args ({ "Warm" }) },
    };

    for (const auto& c : cases)
    {
        const auto parsed = parseLaunchArguments (c.arguments);
        // Names the row in a failure message, as the loop sets no trace.
        const auto shown = c.arguments.joinIntoString (" | ");
        EXPECT_EQ (parsed.loadRoom, c.loadRoom) << shown;
        EXPECT_EQ (parsed.loadPreset, c.loadPreset) << shown;
        EXPECT_EQ (parsed.otherArguments, c.otherArguments) << shown;
    }
}

TEST (LaunchArguments, WithoutAJuceApplicationThereAreNoneAndNothingIsLogged)
{
    // A plug-in host's command line is the host's; this test process has no JUCE application either.
    ASSERT_EQ (juce::JUCEApplicationBase::getInstance(), nullptr);
    EXPECT_FALSE (readLaunchArguments().hasOverrides());
    EXPECT_TRUE (readLaunchArguments().otherArguments.isEmpty());

    LumiscaAudioProcessor processor;
    EXPECT_FALSE (processor.launchArguments.hasOverrides());

    // Other categories may log during construction; only this one must be absent.
    for (const auto& entry : processor.diagnosticLog.entries)
        EXPECT_NE (entry.category, "LaunchArgs");
}
