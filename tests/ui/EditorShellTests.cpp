/*
 * Builds the editor against a live processor, without opening a desktop window, and checks its
 * size, panel cells, start-up settings, key handling and meter resets. Every test declares the
 * processor before the editor, so the editor goes first and can detach from a processor that still
 * exists. Zoom and row changes take effect within the call, so their results are read straight
 * away; only the stall and bypass test has to pump messages for the editor's timer. Expected sizes
 * scale from 840 x 644, or 840 x 504 without the visualiser row.
 */
#include "editor/LumiscaAudioProcessorEditor.h"
#include "tests/support/TestEnvironment.h"

#include "core/SharedResources.h"
#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

using TessvaneDSP::SharedResources;

namespace
{
    /** Sets a settings key for one test and puts the default back afterwards. */
    struct ScopedSetting
    {
        // The destructor writes back the default passed in here, not the value stored before, so
        // nesting two of these on one key would leave the outer test with the default.
        ScopedSetting (const char* k, const char* value, const char* defaultValue) : key (k), restore (defaultValue)
        {
            SharedResources::setSetting (key, value);
        }
        ~ScopedSetting() { SharedResources::setSetting (key, restore); }

        juce::String key, restore;
    };

    juce::Rectangle<int> boundsOf (juce::Component& c) { return c.getBounds(); }
}

TEST (EditorShell, OpensAtItsDesignSizeAndOwnsTheProcessorCallbacksWhileItLives)
{
    LumiscaAudioProcessor processor;
    {
        // The caller owns the returned editor. The inner block deletes it while the processor
        // lives on, so the callbacks can be inspected afterwards.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 840);
        EXPECT_EQ (editor->getHeight(), 644);
        // The casts only ask whether a callback is set; nothing is invoked.
        EXPECT_TRUE ((bool) processor.onRoomLoaded);
        EXPECT_TRUE ((bool) processor.onUserIRLoadFailed);
        EXPECT_TRUE ((bool) processor.onConvolverModeApplied);
    }

    // A callback left in place here would reach into a deleted window on the next room load or
    // mode change.
    EXPECT_FALSE ((bool) processor.onRoomLoaded);
    EXPECT_FALSE ((bool) processor.onUserIRLoadFailed);
    EXPECT_FALSE ((bool) processor.onConvolverModeApplied);
}

TEST (EditorShell, PanelsTakeTheirCellsAtEveryZoom)
{
    LumiscaAudioProcessor processor;
    LumiscaAudioProcessorEditor editor (processor);
    auto& zoom = editor.headerPanel.zoomCombo;
    EXPECT_EQ (zoom.getSelectedId(), 2);

    const auto display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    // Id 2 is already selected, and a combo box sends no change for the id it holds, so 2 comes
    // last. That also brings the window back to its design size for the final checks.
    for (int id : { 1, 3, 4, 5, 2 })
    {
        // Synchronous notification lays the window out before the call returns; an asynchronous
        // one would leave the old bounds in place for the checks below.
        zoom.setSelectedId (id, juce::sendNotificationSync);
        // The expected scale is the zoom's own, lowered if the window with its row would not fit
        // the display: id 5 asks for 2.0 but gets 1.52 on a 1920 x 1080 screen.
        const auto scale = EditorLayout::fittedScale (EditorLayout::scaleForZoomId (id), true, display);
        EXPECT_EQ (editor.getWidth(), EditorLayout::windowSizeAtScale (scale, true).x) << id;
        EXPECT_EQ (editor.getHeight(), EditorLayout::windowSizeAtScale (scale, true).y) << id;
        const auto cells = EditorLayout::computeCells (editor.getWidth(), editor.getHeight(), scale, true);

        EXPECT_EQ (editor.getUiScale(), scale);
        EXPECT_EQ (editor.footerPanel.scale, scale);
        EXPECT_EQ (boundsOf (editor.headerPanel), cells.header) << id;
        EXPECT_EQ (boundsOf (editor.spacetimePanel), cells.spacetime) << id;
        EXPECT_EQ (boundsOf (editor.spectralPanel), cells.spectral) << id;
        EXPECT_EQ (boundsOf (editor.controlPanel), cells.control) << id;
        EXPECT_EQ (boundsOf (editor.mainContentPanel), cells.mainContent) << id;
        EXPECT_EQ (boundsOf (editor.outputPanel), cells.output) << id;
        EXPECT_EQ (boundsOf (editor.footerPanel), cells.footer) << id;
        EXPECT_EQ (boundsOf (editor.toast), cells.footer) << id;
        EXPECT_EQ (boundsOf (editor.mainContentPanel.roomSelector),
                   EditorLayout::computeMainContentCells (cells.mainContent.getWidth(), cells.mainContent.getHeight(), scale).roomSelector);
        // The pad area is relative to the main content panel while the label's bounds are relative
        // to the editor, hence the added panel position.
        EXPECT_EQ (boundsOf (editor.bypassLabel), editor.mainContentPanel.getXYPadArea() + cells.mainContent.getPosition());
    }

    EXPECT_EQ (editor.getWidth(), 840);
    EXPECT_EQ (editor.getHeight(), 644);
}

TEST (EditorShell, AZoomTooLargeForTheDisplayScalesTheWholeWindowDownAndTheComboSaysSo)
{
    // The tests' display is 1920 x 1080: 200 % (1680 x 1288) does not fit 1820 x 980.
    LumiscaAudioProcessor processor;
    LumiscaAudioProcessorEditor editor (processor);
    auto& zoom = editor.headerPanel.zoomCombo;

    zoom.setSelectedId (5, juce::sendNotificationSync);
    // Height is the limit: 980 / 644 = 1.521, cut to the whole percent 1.52. The sizes are cut
    // too: 840 x 1.52 = 1276.8 gives 1276 and 644 x 1.52 = 978.88 gives 978.
    EXPECT_FLOAT_EQ (editor.getUiScale(), 1.52f);
    EXPECT_EQ (juce::Point<int> (editor.getWidth(), editor.getHeight()), juce::Point<int> (1276, 978));
    EXPECT_EQ (zoom.getText(), "152%");
    for (auto* panel : std::initializer_list<TessvaneDSP::TessvaneDSPPanel*> { &editor.headerPanel, &editor.spectralPanel,
                                                                                &editor.outputPanel, &editor.footerPanel })
        EXPECT_FLOAT_EQ (panel->scale, 1.52f);

    // Without the row more of 200 % fits; with it again the scale goes back.
    editor.setVisualisersVisible (false);
    // The fit starts again from the chosen 200 %, not from the current 1.52, or the scale could
    // not grow: 980 / 504 = 1.944 gives 1.94.
    EXPECT_FLOAT_EQ (editor.getUiScale(), 1.94f);
    EXPECT_EQ (juce::Point<int> (editor.getWidth(), editor.getHeight()), juce::Point<int> (1629, 977));
    EXPECT_EQ (zoom.getText(), "194%");
    editor.setVisualisersVisible (true);
    EXPECT_FLOAT_EQ (editor.getUiScale(), 1.52f);
    EXPECT_EQ (editor.getHeight(), 978);

    // A zoom that fits is the zoom itself, and the combo shows its item again.
    zoom.setSelectedId (4, juce::sendNotificationSync);
    // 644 x 1.5 = 966 stays within 980, so nothing is scaled down.
    EXPECT_FLOAT_EQ (editor.getUiScale(), 1.5f);
    EXPECT_EQ (zoom.getSelectedId(), 4);
    EXPECT_EQ (zoom.getText(), "150%");
    EXPECT_EQ (editor.getHeight(), 966);
}

TEST (EditorShell, TheVisualiserRowResizesTheWindowAndDecidesTheAnalyserFeed)
{
    LumiscaAudioProcessor processor;
    LumiscaAudioProcessorEditor editor (processor);
    // Id 3 is 125 %: 644 x 1.25 = 805 with the row and 504 x 1.25 = 630 without it, while the
    // width stays at 1050.
    editor.headerPanel.zoomCombo.setSelectedId (3, juce::sendNotificationSync);
    ASSERT_EQ (editor.getHeight(), 805);

    editor.setVisualisersVisible (false);
    EXPECT_EQ (editor.getWidth(), 1050);
    EXPECT_EQ (editor.getHeight(), 630);
    EXPECT_FALSE (editor.spectralPanel.isVisible() || editor.spectralPanel.isTimerRunning() || editor.spacetimePanel.isTimerRunning());
    EXPECT_FALSE (processor.analyserFeedEnabled);
    EXPECT_EQ (boundsOf (editor.controlPanel), EditorLayout::computeCells (1050, 630, 1.25f, false).control);

    editor.setVisualisersVisible (true);
    EXPECT_EQ (editor.getHeight(), 805);
    EXPECT_TRUE (editor.spectralPanel.isVisible() && editor.spectralPanel.isTimerRunning() && editor.spacetimePanel.isTimerRunning());
    EXPECT_TRUE (processor.analyserFeedEnabled);
}

TEST (EditorShell, SettingsChooseTheRowTheStyleAndTheRenderer)
{
    LumiscaAudioProcessor processor;
    {
        // These stand before the editor because it reads them while being constructed. Being
        // destroyed in reverse order, the editor is gone before the defaults return.
        ScopedSetting hidden ("show_visualizers", "0", "1");
        ScopedSetting clean ("visuals_clean", "1", "0");
        ScopedSetting software ("opengl_mode", "force_software", "auto");
        LumiscaAudioProcessorEditor editor (processor);

        EXPECT_EQ (editor.getHeight(), 504);
        EXPECT_FALSE (editor.areVisualisersVisible());
        EXPECT_FALSE (processor.analyserFeedEnabled);
        EXPECT_TRUE (editor.isCleanVisuals());
        EXPECT_FALSE (editor.usesOpenGL());
        EXPECT_EQ (editor.footerPanel.getRendererStatus(), (int) TessvaneDSP::OpenGLStatus::Disabled);
    }

    // A window opened later with the row shown feeds the analyser again.
    ScopedSetting notClean ("visuals_clean", "yes", "0");
    // The row and renderer settings are back at their defaults here, and "yes" does not count as
    // switching the clean style on.
    LumiscaAudioProcessorEditor editor (processor);
    EXPECT_EQ (editor.getHeight(), 644);
    EXPECT_TRUE (processor.analyserFeedEnabled);
    EXPECT_FALSE (editor.isCleanVisuals());
    EXPECT_TRUE (editor.usesOpenGL());
    // No messages have been pumped since construction, so the renderer has no verdict yet.
    EXPECT_EQ (editor.footerPanel.getRendererStatus(), (int) TessvaneDSP::OpenGLStatus::Testing);
}

TEST (EditorShell, TheBackquoteKeyTogglesTheSpectrumMonitor)
{
    LumiscaAudioProcessor processor;
    LumiscaAudioProcessorEditor editor (processor);
    const juce::KeyPress backquote ('`');

    EXPECT_TRUE (editor.keyPressed (backquote, &editor));
    EXPECT_TRUE (editor.isSpectrumMonitorShown());
    juce::Component* monitor = nullptr;
    for (auto* child : editor.getChildren())
        if (child->getName() == "spectrumMonitor")
            monitor = child;
    ASSERT_NE (monitor, nullptr);
    EXPECT_TRUE (monitor->isVisible());
    // Centred in the window: (840 - 500) / 2 = 170 and (644 - 250) / 2 = 197.
    EXPECT_EQ (monitor->getBounds(), juce::Rectangle<int> (170, 197, 500, 250));

    EXPECT_TRUE (editor.keyPressed (backquote, &editor));
    // The monitor may already be deleted, so its pointer is only compared with the child list,
    // never dereferenced.
    EXPECT_EQ (editor.getIndexOfChildComponent (monitor), -1);
    // With nothing open to close, Escape is reported as unused and stays available to others.
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey), &editor));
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
    // A marker planted after the silent block, so a later zero can only come from a reset.
    processor.meterPeakSmoothed[meterOutput][0] = 0.5f;

    // Blocks keep arriving: nothing is reset.
    TestEnvironment::pumpMessagesUntil ([&] { return processor.processedBlockCount.load() == 0; }, 1000);
    // The wait above ends once the block counter is back at 0, meaning the block has been noticed;
    // one such tick must not count as a stall.
    EXPECT_EQ (processor.meterPeakSmoothed[meterOutput][0], 0.5f);
    EXPECT_FALSE (editor.isShowingStalledOrBypassed());

    // No block for six ticks (200 ms at 30 Hz): the meters drop once.
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return editor.isShowingStalledOrBypassed(); }, 2000));
    EXPECT_EQ (processor.meterPeakSmoothed[meterOutput][0], 0.0f);

    // A single block is enough to end the stalled state.
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return ! editor.isShowingStalledOrBypassed(); }, 1000));

    processor.meterRms[meterRoom][1] = 0.25f;
    processor.processBlockBypassed (buffer, midi);
    processor.meterRms[meterRoom][1] = 0.25f; // the editor, not the processor, must clear it now
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return editor.isShowingStalledOrBypassed(); }, 1000));
    // This time an RMS value on another meter and channel is checked, so the reset has to reach
    // beyond the output peak.
    EXPECT_EQ (processor.meterRms[meterRoom][1], 0.0f);
}
