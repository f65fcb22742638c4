#include "editor/LumiscaAudioProcessorEditor.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST (EditorShell, OpensAtItsDesignSizeAndOwnsTheProcessorCallbacksWhileItLives)
{
    LumiscaAudioProcessor processor;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 840);
        EXPECT_EQ (editor->getHeight(), 644);
        EXPECT_TRUE ((bool) processor.onRoomLoaded);
        EXPECT_TRUE ((bool) processor.onUserIRLoadFailed);
        EXPECT_TRUE ((bool) processor.onConvolverModeApplied);
    }

    EXPECT_FALSE ((bool) processor.onRoomLoaded);
    EXPECT_FALSE ((bool) processor.onUserIRLoadFailed);
    EXPECT_FALSE ((bool) processor.onConvolverModeApplied);
}

TEST (EditorShell, VisualiserVisibilityDecidesTheAnalyserFeed)
{
    LumiscaAudioProcessor processor;
    LumiscaAudioProcessorEditor editor (processor);

    editor.setVisualisersVisible (false);
    EXPECT_FALSE (processor.analyserFeedEnabled);
    editor.setVisualisersVisible (true);
    EXPECT_TRUE (processor.analyserFeedEnabled);
}

TEST (EditorShell, ResetsMetersOnceWhenTheHostStallsOrBypasses)
{
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    LumiscaAudioProcessorEditor editor (processor);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    processor.meterPeakSmoothed[meterOutput][0] = 0.5f;

    // Blocks keep arriving: nothing is reset.
    TestEnvironment::pumpMessagesUntil ([&] { return processor.processedBlockCount.load() == 0; }, 1000);
    EXPECT_EQ (processor.meterPeakSmoothed[meterOutput][0], 0.5f);
    EXPECT_FALSE (editor.isShowingStalledOrBypassed());

    // No block for six ticks (200 ms at 30 Hz): the meters drop once.
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return editor.isShowingStalledOrBypassed(); }, 2000));
    EXPECT_EQ (processor.meterPeakSmoothed[meterOutput][0], 0.0f);

    processor.processBlock (buffer, midi);
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return ! editor.isShowingStalledOrBypassed(); }, 1000));

    processor.meterRms[meterRoom][1] = 0.25f;
    processor.processBlockBypassed (buffer, midi);
    processor.meterRms[meterRoom][1] = 0.25f; // the editor, not the processor, must clear it now
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return editor.isShowingStalledOrBypassed(); }, 1000));
    EXPECT_EQ (processor.meterRms[meterRoom][1], 0.0f);
}
