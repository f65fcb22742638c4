// The editor's running behaviour: the dialogs it hosts, the rooms help, the timer that follows
// the processor and the settings, and the parameter changes that arrive from other threads.

#include "editor/LumiscaAudioProcessorEditor.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/EditorOnScreen.h"

#include "core/RoomLoadResult.h"
#include "core/SharedResources.h"
#include "core/UiStrings.h"
#include "ui_kit/MessageDialogs.h"
#include "ui_kit/TessvaneDSPMeter.h"
#include "ui_kit/TessvaneDSPRadioButton.h"
#include "ui_kit/TessvaneDSPRotarySlider.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace TessvaneDSP;

namespace
{
    /** Runs the editor's 30 Hz timer `ticks` times, each time with whatever it posted. */
    void runTicks (LumiscaAudioProcessorEditor& editor, int ticks = 4)
    {
        for (int i = 0; i < ticks; ++i)
        {
            editor.timerCallback();
            ASSERT_TRUE (TestEnvironment::runPostedCalls());
        }
    }

    /** Runs the timer until the condition holds (a loaded machine may delay its ticks). */
    bool waitFor (std::function<bool()> condition)
    {
        return TestEnvironment::pumpMessagesUntil (std::move (condition), 3000);
    }

    struct PlainDialog : TessvaneDSPDialogPanel
    {
        PlainDialog() : TessvaneDSPDialogPanel ("Plain", 34.0f) {}
        void layoutContent (juce::Rectangle<int>) override {}
    };

    int childCountOf (juce::Component& parent, juce::Component* child)
    {
        return parent.getIndexOfChildComponent (child) >= 0 ? 1 : 0;
    }
}

TEST (EditorDialogStack, AConfirmationAskedFromInsideADialogLeavesItsParentAliveForTheAnswer)
{
    EditorOnScreen screen;
    auto& editor = *screen.editor;

    std::unique_ptr<TessvaneDSPDialogPanel> parentPanel = std::make_unique<PlainDialog>();
    juce::Component::SafePointer<TessvaneDSPDialogPanel> parent (parentPanel.get());
    int parentClosed = 0;
    parentPanel->onClose = [&] { ++parentClosed; };
    ASSERT_TRUE (LumiscaAudioProcessorEditor::showModalPanel (&editor, parentPanel, 400, 300));

    // The confirmation is anchored on the dialog, as a save dialog asks before overwriting.
    std::optional<bool> answer;
    juce::String parentTitleSeenByAnswer;
    showConfirmDialog ("Replace?", "It exists.", "Replace", [&] (bool confirmed)
    {
        answer = confirmed;
        if (parent != nullptr)
            parentTitleSeenByAnswer = parent->getDialogTitle();
    }, parent.getComponent());

    ASSERT_EQ (editor.getNumHostedDialogs(), 2);
    auto* confirmation = editor.getModalPanel();
    ASSERT_NE (confirmation, parent.getComponent());
    EXPECT_FALSE (parent->isVisible());
    EXPECT_TRUE (confirmation->isVisible());

    juce::Component::SafePointer<TessvaneDSPDialogPanel> confirmationAlive (confirmation);
    confirmation->onClose();   // as Escape or its close button does

    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return answer.has_value() && confirmationAlive == nullptr; }, 2000));
    EXPECT_EQ (answer, false);
    EXPECT_EQ (parentTitleSeenByAnswer, "Plain");
    ASSERT_NE (parent, nullptr);
    EXPECT_EQ (editor.getModalPanel(), parent.getComponent());
    EXPECT_TRUE (parent->isVisible());
    EXPECT_EQ (parentClosed, 0);

    parent->onClose();
    EXPECT_EQ (parentClosed, 1);
    EXPECT_EQ (editor.getModalPanel(), nullptr);
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return parent == nullptr; }, 2000));
}

TEST (EditorDialogStack, ClosingTheEditorTakesTheWholeStackWithoutRunningItsCallbacks)
{
    EditorOnScreen screen;
    bool anyClosed = false;
    std::vector<juce::Component::SafePointer<juce::Component>> panels;

    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<TessvaneDSPDialogPanel> panel = std::make_unique<PlainDialog>();
        panel->onClose = [&] { anyClosed = true; };
        juce::Component* anchor = i == 0 ? (juce::Component*) screen.editor.get() : panels.back().getComponent();
        panels.emplace_back (panel.get());
        ASSERT_TRUE (LumiscaAudioProcessorEditor::showModalPanel (anchor, panel, 300, 200));
    }

    screen.editor.reset();
    ASSERT_TRUE (TestEnvironment::runPostedCalls());
    for (auto& panel : panels)
        EXPECT_EQ (panel.getComponent(), nullptr);
    EXPECT_FALSE (anyClosed);
}

TEST (EditorRoomsHelp, OpensOnceDimsThePanelsAndClosesFromItsOwnCallbackOrEscape)
{
    EditorOnScreen screen;
    auto& editor = *screen.editor;

    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey), &editor));

    editor.showRoomsHelp();
    auto* help = editor.getRoomsHelp();
    ASSERT_NE (help, nullptr);
    editor.showRoomsHelp();
    EXPECT_EQ (editor.getRoomsHelp(), help);
    EXPECT_TRUE (editor.controlPanel.dimmed && editor.outputPanel.dimmed);
    EXPECT_FALSE (editor.mainContentPanel.isEnabled() || editor.spectralPanel.isEnabled());

    // The bypass and stall follower of the timer leaves the help's dimming alone.
    runTicks (editor, 12);
    EXPECT_TRUE (editor.controlPanel.dimmed && editor.outputPanel.dimmed);
    EXPECT_NEAR (editor.controlPanel.reverbTimeKnob.getAlpha(), 0.3f, 0.01f);

    // Between header and footer, at most 560 x 420.
    EXPECT_EQ (help->getBounds(), juce::Rectangle<int> (140, 60 + (540 - 420) / 2, 560, 420));

    // Its Close button runs onClose from inside its own click: the help leaves the window at
    // once and is deleted on a later turn.
    juce::Component::SafePointer<juce::Component> alive (help);
    help->onClose();
    EXPECT_EQ (editor.getRoomsHelp(), nullptr);
    EXPECT_EQ (childCountOf (editor, alive.getComponent()), 0);
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return alive == nullptr; }, 2000));
    EXPECT_FALSE (editor.controlPanel.dimmed || editor.outputPanel.dimmed);
    EXPECT_TRUE (editor.mainContentPanel.isEnabled() && editor.spectralPanel.isEnabled());

    editor.showRoomsHelp();
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey), &editor));
    EXPECT_EQ (editor.getRoomsHelp(), nullptr);
}

TEST (EditorRoomsHelp, KeepsTheKeyboardWhenTheFocusReturnsToTheControlThatOpenedAMenu)
{
    EditorOnScreen screen;
    auto& editor = *screen.editor;

    editor.showRoomsHelp();
    auto* help = editor.getRoomsHelp();
    ASSERT_TRUE (help->hasKeyboardFocus (true));

    // As the window system does when a menu opened from the header goes away.
    editor.headerPanel.zoomCombo.grabKeyboardFocus();
    EXPECT_TRUE (waitFor ([&] { return help->hasKeyboardFocus (true); }));

    editor.closeRoomsHelp();
    EXPECT_EQ (editor.getKeyboardKeeper(), nullptr);
}

TEST (EditorKeys, AKeyForThePlugInsWindowReachesTheEditorWhenNoWidgetHasTheFocus)
{
    // The host's wrapper holds the editor on the desktop, as a plug-in window does.
    LumiscaAudioProcessor processor;
    TessvaneDSP::SharedResources::setSetting ("opengl_mode", "force_software");
    juce::Component wrapper;
    auto editor = std::make_unique<LumiscaAudioProcessorEditor> (processor);
    TessvaneDSP::SharedResources::setSetting ("opengl_mode", "auto");
    wrapper.setBounds (40, 40, editor->getWidth(), editor->getHeight());
    wrapper.addAndMakeVisible (*editor);
    wrapper.addToDesktop (0);
    wrapper.setVisible (true);
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return wrapper.isShowing(); }, 2000));

    juce::Component::unfocusAllComponents();
    ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
    EXPECT_TRUE (wrapper.getPeer()->handleKeyPress (juce::KeyPress ('`')));
    EXPECT_TRUE (editor->isSpectrumMonitorShown());

    editor.reset();   // the wrapper outlives the editor: it must not call a listener that is gone
    EXPECT_FALSE (wrapper.getPeer()->handleKeyPress (juce::KeyPress ('`')));
    wrapper.removeFromDesktop();
}

TEST (EditorRoomsHelp, ShowsTheHelpTextsAndScrollsOnlyATextTallerThanItsViewport)
{
    EditorOnScreen screen;
    screen.editor->showRoomsHelp();
    auto& help = *screen.editor->getRoomsHelp();

    // The texts come from the UI text table: the title, the body with its headings, the button.
    EXPECT_EQ (help.getDialogTitle(), "Rooms Help");
    EXPECT_EQ (help.getCloseTextButton().getButtonText(), "Close");
    for (const auto* heading : { "[[accentColour]]Library[[/accentColour]]:", "[[errorColour]]Missing or damaged[[/errorColour]]:",
                                 "[[accentColour]]Location[[/accentColour]]:", "[[accentColour]]Projects[[/accentColour]]:",
                                 "**See the IR Library section of the manual for more information**" })
        EXPECT_TRUE (help.getBodyMarkup().contains (heading)) << heading;

    struct Case { const char* body; float scale; juce::Rectangle<int> bounds; bool scrolls; };
    const Case cases[] = {
        { "A short text.", 1.0f, { 0, 0, 560, 420 }, false },
        { nullptr,         1.0f, { 0, 0, 560, 420 }, true },    // the real help text
        { nullptr,         2.0f, { 0, 0, 700, 500 }, true },    // large zoom on a small window
        { "",              1.5f, { 0, 0, 100, 100 }, false },   // no text at all
    };

    for (const auto& c : cases)
    {
        RoomsHelpComponent panel ("Rooms Help", c.body != nullptr ? juce::String (c.body) : getUIString ("help.rooms.body"), c.scale);
        panel.setBounds (c.bounds);

        auto& viewport = panel.getViewport();
        auto& body = panel.getBody();
        const auto thickness = juce::jmax (juce::roundToInt (12.0f * c.scale), 8);
        const auto label = juce::String (c.body != nullptr ? c.body : "help text") + " at " + juce::String (c.scale);

        // The body fills the viewport's width less the scroll bar, and is never shorter than it.
        EXPECT_EQ (body.getWidth(), juce::jmax (viewport.getWidth() - thickness, 1)) << label;
        EXPECT_GE (body.getHeight(), viewport.getHeight()) << label;
        EXPECT_EQ (viewport.getVerticalScrollBar().isVisible(), c.scrolls) << label;
        EXPECT_FALSE (viewport.getHorizontalScrollBar().isVisible()) << label;

        // The Close button sits right-aligned in the bottom row, below the viewport.
        const auto& close = panel.getCloseTextButton();
        EXPECT_EQ (close.getRight(), panel.getContentArea().getRight()) << label;
        EXPECT_EQ (close.getBottom(), panel.getContentArea().getBottom()) << label;
        EXPECT_LE (viewport.getBottom(), close.getY()) << label;
    }
}

TEST (EditorTimer, FollowsChangesOnlyWhenTheWatchedValueChanges)
{
    EditorOnScreen screen;
    auto& editor = *screen.editor;
    auto& processor = screen.processor;
    runTicks (editor);

    // A room without positional responses locks the XY pad.
    processor.hasPositionalIRs = false;
    EXPECT_TRUE (waitFor ([&] { return editor.mainContentPanel.padLocked; }));
    processor.hasPositionalIRs = true;
    EXPECT_TRUE (waitFor ([&] { return ! editor.mainContentPanel.padLocked; }));

    // Another instance's settings menu: a changed value reaches the window, the same one again
    // does not undo what this window did since.
    SharedResources::setSetting ("show_visualizers", "0");
    EXPECT_TRUE (waitFor ([&] { return ! editor.areVisualisersVisible(); }));
    EXPECT_EQ (editor.getHeight(), 504);
    editor.setVisualisersVisible (true);
    SharedResources::setSetting ("show_visualizers", "0");
    runTicks (editor);
    EXPECT_TRUE (editor.areVisualisersVisible());
    SharedResources::setSetting ("show_visualizers", "1");

    SharedResources::setSetting ("visuals_clean", "1");
    EXPECT_TRUE (waitFor ([&] { return editor.isCleanVisuals(); }));
    SharedResources::setSetting ("visuals_clean", "0");
    EXPECT_TRUE (waitFor ([&] { return ! editor.isCleanVisuals(); }));
}

TEST (EditorTimer, BpmLockSwapsTheReverbTimeKnobBetweenItsTwoParameters)
{
    EditorOnScreen screen;
    auto& editor = *screen.editor;
    auto& processor = screen.processor;

    auto& knob = editor.controlPanel.reverbTimeKnob;
    editor.updateReverbTimeAttachment (processor.isBpmLockOn());
    const auto reverbTimeEnd = knob.getMaximum();

    const auto bpmReverbTimeEnd = processor.parameters.getParameterRange (ParameterIds::bpmReverbTime).end;
    ASSERT_NE (bpmReverbTimeEnd, reverbTimeEnd);

    processor.parameters.getParameter (ParameterIds::bpmLock)->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (waitFor ([&] { return knob.getMaximum() == bpmReverbTimeEnd; }));

    processor.parameters.getParameter (ParameterIds::bpmLock)->setValueNotifyingHost (0.0f);
    EXPECT_TRUE (waitFor ([&] { return knob.getMaximum() == reverbTimeEnd; }));
    editor.updateReverbTimeAttachment (false);
}

TEST (EditorTimer, TheTimeKnobsTextsFollowTheArrivalAndLossOfTheHostTempo)
{
    EditorOnScreen screen;
    auto& editor = *screen.editor;
    auto& processor = screen.processor;
    processor.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (waitFor ([&] { return processor.getIRLengthSeconds() > 0.0; }));

    // BPM lock on with 4 eighth notes, before the host has given any tempo.
    processor.parameters.getParameter (ParameterIds::bpmLock)->setValueNotifyingHost (1.0f);
    auto* beats = dynamic_cast<juce::RangedAudioParameter*> (processor.parameters.getParameter (ParameterIds::bpmReverbTime));
    beats->setValueNotifyingHost (beats->convertTo0to1 (4.0f));
    auto& reverb = editor.controlPanel.reverbTimeKnob;
    auto& fade = editor.controlPanel.fadeTimeKnob;
    ASSERT_TRUE (waitFor ([&] { return reverb.getMaximum() == 64.0; }));
    EXPECT_EQ (reverb.valueLabel.getText(), "--");
    EXPECT_EQ (fade.valueLabel.getText(), "off");

    // The first tempo: 4 eighths at 120 bpm is 1 s of reverb, so the fade applies.
    processor.lastHostBpm = 120.0;
    processor.hostBpm = 120.0;
    EXPECT_TRUE (waitFor ([&] { return reverb.valueLabel.getText() == juce::String::fromUTF8 (" 4.00 x \xe2\x99\xaa"); }))
        << reverb.valueLabel.getText();
    EXPECT_NE (fade.valueLabel.getText(), "off");

    // Losing it turns the lock off: the knob shows the reverb time in seconds again.
    processor.lastHostBpm = 0.0;
    processor.hostBpm = 0.0;
    EXPECT_TRUE (waitFor ([&] { return ! processor.isBpmLockOn() && reverb.valueLabel.getText() != "--"
                                       && ! reverb.valueLabel.getText().contains (juce::String::fromUTF8 ("\xe2\x99\xaa")); }))
        << reverb.valueLabel.getText();
    processor.releaseResources();
}

TEST (EditorCleanStyle, TheOutputPanelTakesTheStyleInOnePlace)
{
    EditorOnScreen screen;
    auto& editor = *screen.editor;
    auto& output = editor.outputPanel;

    editor.setCleanVisuals (true);
    EXPECT_TRUE (output.clean);
    EXPECT_FALSE (output.mixKnob.showEndIcons);
    for (auto* child : output.getChildren())
        if (auto* meter = dynamic_cast<TessvaneDSPMeter*> (child))
            EXPECT_TRUE (meter->cleanStyle);

    editor.setCleanVisuals (false);
    EXPECT_FALSE (output.clean);
    EXPECT_TRUE (output.mixKnob.showEndIcons);
    for (auto* child : output.getChildren())
        if (auto* meter = dynamic_cast<TessvaneDSPMeter*> (child))
            EXPECT_FALSE (meter->cleanStyle);
}

TEST (EditorParameters, HostAutomationFromTheAudioThreadReachesTheGainMatchSelectorOnTheTimer)
{
    EditorOnScreen screen;
    auto& editor = *screen.editor;
    auto& processor = screen.processor;

    auto& selector = editor.controlPanel.gainMatchSelector;

    struct CountingListener : TessvaneDSPRadioButton::Listener
    {
        void radioButtonSelectionChanged (TessvaneDSPRadioButton*, int) override { ++calls; }
        int calls = 0;
    } listener;
    selector.addListener (&listener);

    auto* gain = dynamic_cast<juce::RangedAudioParameter*> (processor.parameters.getParameter (ParameterIds::gainCompensation));
    ASSERT_NE (gain, nullptr);

    // Many changes per block from another thread; the window shows the last one, without
    // notifying the selector's listeners (so nothing writes the parameter back).
    std::thread automation ([gain]
    {
        for (int i = 0; i < 200; ++i)
            gain->setValueNotifyingHost (gain->convertTo0to1 ((float) (i % 4)));
        gain->setValueNotifyingHost (gain->convertTo0to1 (2.0f));
    });
    automation.join();

    EXPECT_TRUE (waitFor ([&] { return selector.getSelectedIndex() == 2; }));
    EXPECT_EQ (listener.calls, 0);

    // A user's choice writes the parameter once; the change it causes comes back as a no-op.
    editor.radioButtonSelectionChanged (&selector, 3);
    EXPECT_EQ ((int) gain->convertFrom0to1 (gain->getValue()), 3);
    runTicks (editor, 8);
    EXPECT_EQ (selector.getSelectedIndex(), 3);
    EXPECT_EQ (listener.calls, 0);

    selector.removeListener (&listener);
}

TEST (EditorCallbacks, ARoomChoiceSpinsOverTheVisualisersUntilTheLoadEnds)
{
    EditorOnScreen screen;
    auto& editor = *screen.editor;
    auto& selector = editor.mainContentPanel.roomSelector;
    const auto spinnersShown = [&]
    {
        int shown = 0;
        for (auto* child : editor.getChildren())
            if (auto* spinner = dynamic_cast<LoadingSpinner*> (child); spinner != nullptr && spinner->isVisible() && spinner->isTimerRunning())
                ++shown;
        return shown;
    };

    screen.processor.roomLoaderOverride = [] (const RoomLoadRequest&) { return RoomLoadResult(); };
    selector.onRoomSelected ("some-room");
    EXPECT_TRUE (selector.isLoading());
    EXPECT_EQ (spinnersShown(), 2);
    EXPECT_NEAR (editor.spectralPanel.getAlpha(), 89.0f / 255.0f, 0.01f);

    // Hiding the row mid-load stops them; showing it while the room still loads brings them back.
    editor.setVisualisersVisible (false);
    EXPECT_EQ (spinnersShown(), 0);
    editor.setVisualisersVisible (true);
    EXPECT_EQ (spinnersShown(), 2);

    // A load that ends while the row is hidden leaves no faded views behind.
    editor.setVisualisersVisible (false);
    screen.processor.onRoomLoaded (false);
    EXPECT_TRUE (waitFor ([&] { return ! selector.isLoading(); }));
    editor.setVisualisersVisible (true);
    EXPECT_EQ (editor.spectralPanel.getAlpha(), 1.0f);
    EXPECT_EQ (editor.spacetimePanel.getAlpha(), 1.0f);
    EXPECT_TRUE (waitFor ([&] { return spinnersShown() == 0; }));   // the spectral analysis may end later

    selector.onRoomSelected ("some-room");
    ASSERT_EQ (spinnersShown(), 2);
    screen.processor.onRoomLoaded (false);
    EXPECT_TRUE (waitFor ([&] { return ! selector.isLoading(); }));
    EXPECT_TRUE (waitFor ([&] { return spinnersShown() == 0; }));   // the spectral analysis may end later
    EXPECT_EQ (editor.spectralPanel.getAlpha(), 1.0f);
}

TEST (EditorCallbacks, TheToastRunsBetweenTheBadgesAndTheBuildText)
{
    EditorOnScreen screen;
    auto& editor = *screen.editor;
    auto& badges = *editor.footerPanel.findChildWithID (EditorWidgetIds::notificationBadges);
    auto& build = *editor.footerPanel.findChildWithID (EditorWidgetIds::buildInfoLabel);
    const auto footerHeight = editor.footerPanel.getHeight();

    const std::tuple<juce::Rectangle<int>, juce::Rectangle<int>, juce::Rectangle<int>> cases[] = {
        { { 4, 2, 100, 24 }, { 600, 2, 200, 24 }, { 116, (footerHeight - 28) / 2, 472, 28 } },
        { { 4, 2, 100, 24 }, { 120, 2, 200, 24 }, {} },   // no room between them
        { { 4, 2, 0, 24 }, { 600, 2, 200, 24 }, {} },     // no badges shown
    };
    for (const auto& [b, t, expected] : cases)
    {
        badges.setBounds (b);
        build.setBounds (t);
        EXPECT_EQ (editor.getToastArea(), expected) << b.toString() << " / " << t.toString();
    }
}

TEST (EditorCallbacks, EveryWindowPaintsWithoutOpenGLWhileASystemFileDialogIsOpen)
{
    using Dialog = TessvaneDSP::SystemFileChooser::ScopedOpenDialog;
    LumiscaAudioProcessor processor;
    LumiscaAudioProcessorEditor first (processor);
    ASSERT_TRUE (first.usesOpenGL());

    std::unique_ptr<LumiscaAudioProcessorEditor> second, failed;
    {
        Dialog dialog;
        EXPECT_FALSE (first.usesOpenGL());

        // Opened while a dialog is open; a second dialog closes before the first.
        second = std::make_unique<LumiscaAudioProcessorEditor> (processor);
        failed = std::make_unique<LumiscaAudioProcessorEditor> (processor);
        EXPECT_FALSE (second->usesOpenGL());
        { Dialog another; }
        EXPECT_FALSE (first.usesOpenGL() || second->usesOpenGL());

        // A renderer found failing meanwhile stays detached.
        failed->applyRendererStatus (OpenGLStatus::Failed);
    }

    EXPECT_TRUE (first.usesOpenGL());
    EXPECT_TRUE (second->usesOpenGL());
    EXPECT_FALSE (failed->usesOpenGL());

    // A popup that was open under the dialog stays open: OpenGL waits until it has closed.
    juce::Component popup;
    popup.enterModalState (false);
    {
        Dialog dialog;
    }
    EXPECT_FALSE (first.usesOpenGL());
    popup.exitModalState (0);
    EXPECT_TRUE (waitFor ([&] { return first.usesOpenGL() && second->usesOpenGL(); }));
}

TEST (EditorCallbacks, AFailedRendererDetachesOpenGL)
{
    LumiscaAudioProcessor processor;
    LumiscaAudioProcessorEditor editor (processor);
    ASSERT_TRUE (editor.usesOpenGL());

    editor.applyRendererStatus (OpenGLStatus::Failed);
    EXPECT_FALSE (editor.usesOpenGL());
    EXPECT_EQ (editor.footerPanel.getRendererStatus(), (int) OpenGLStatus::Failed);
}
