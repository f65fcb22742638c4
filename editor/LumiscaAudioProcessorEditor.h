#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include "core/LumiscaAudioProcessor.h"
#include "editor/ControlPanel.h"
#include "editor/FFTRingBufferTestComponent.h"
#include "editor/FooterPanel.h"
#include "editor/HeaderPanel.h"
#include "editor/MainContentPanel.h"
#include "editor/OutputPanel.h"
#include "editor/SpacetimeVisualizerPanel.h"
#include "editor/SpectralVisualizerPanel.h"
#include "ui_kit/DialogBackdrop.h"
#include "ui_kit/LoadingSpinner.h"
#include "ui_kit/TessvaneDSPDialogPanel.h"
#include "ui_kit/TessvaneDSPLookAndFeel.h"
#include "ui_kit/TessvaneDSPRadioButton.h"
#include "ui_kit/TessvaneDSPTooltipLookAndFeel.h"
#include "ui_kit/ToastOverlay.h"

/** "opengl_mode" of the settings: 0 auto, 1 force software, 2 force OpenGL. Message thread. */
int getOpenGLModeSetting();

/** The plug-in window: header, visualiser row, control panel, main content, output panel and
    footer, with the toast strip, the "BYPASSED" label, the loading spinners and the hosted
    dialog over them.

    Message thread only, except parameterChanged, which the value-tree state may call on the
    audio thread. The constructor installs the processor's three callbacks and the destructor
    empties them, so no callback reaches an editor that is gone.
*/
class LumiscaAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::AudioProcessorValueTreeState::Listener,
                                    public TessvaneDSP::TessvaneDSPRadioButton::Listener,
                                    public juce::Timer,
                                    public juce::KeyListener
{
public:
    explicit LumiscaAudioProcessorEditor (LumiscaAudioProcessor&);
    ~LumiscaAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The window wants the keyboard for its keys; while it hosts a dialog, the dialog keeps it. */
    void focusGained (FocusChangeType) override;

    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void radioButtonSelectionChanged (TessvaneDSP::TessvaneDSPRadioButton*, int selectedIndex) override;
    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;

    /** The zoom combo's change handler: rescales every panel and resizes the window. */
    void applyUiScale();

    /** Shows or hides the visualiser row, growing or shrinking the window by the row. */
    void setVisualisersVisible (bool shouldBeVisible);

    /** Switches the clean visual style. */
    void setCleanVisuals (bool clean);

    /** Attaches the reverb-time knob to bpmReverbTime (BPM lock on) or reverbTime. */
    void updateReverbTimeAttachment (bool bpmLockOn);

    void toggleSpectrumMonitor();

    /** The UI scale of the window (every panel carries the same one). */
    float getUiScale() const noexcept { return controlPanel.scale; }

    bool isShowingStalledOrBypassed() const noexcept  { return lastStalledOrBypassed; }
    bool areVisualisersVisible() const noexcept       { return visualisersVisible; }
    bool isCleanVisuals() const noexcept              { return cleanVisuals; }
    bool isSpectrumMonitorShown() const noexcept      { return spectrumMonitorShown; }
    bool usesOpenGL() const noexcept                  { return openGLContext.getTargetComponent() != nullptr; }

    /** Shows a dialog as the overlay of the editor that holds the anchor, centred over a
        backdrop that swallows clicks; width and height are at UI scale 1. Returns false, and
        leaves the panel with the caller, for a null panel or when no editor is above the
        anchor. Closing the panel (its onClose) removes the overlay; it is deleted later. */
    static bool showModalPanel (juce::Component* anchor, std::unique_ptr<TessvaneDSP::TessvaneDSPDialogPanel>& panel,
                                int width, int height);

    TessvaneDSP::TessvaneDSPDialogPanel* getModalPanel() const noexcept { return dialogPanel.get(); }
    TessvaneDSP::DialogBackdrop* getModalBackdrop() const noexcept     { return dialogBackdrop.get(); }

    LumiscaAudioProcessor& processor;

    TessvaneDSP::TessvaneDSPLookAndFeel lookAndFeel;
    TessvaneDSP::TessvaneDSPTooltipLookAndFeel tooltipLookAndFeel;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    HeaderPanel headerPanel;
    SpacetimeVisualizerPanel spacetimePanel;
    SpectralVisualizerPanel spectralPanel;
    ControlPanel controlPanel;
    MainContentPanel mainContentPanel;
    OutputPanel outputPanel;
    FooterPanel footerPanel;
    TessvaneDSP::ToastOverlay toast;
    juce::Label bypassLabel;

private:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void createParameterAttachments();
    void updateBypassAndStall();
    void setVisualiserTimersRunning (bool running);
    void hideVisualiserSpinners();

    /** Limits a window size to the main display's user area less 100 px (when there is one). */
    static juce::Point<int> clampToMainDisplay (juce::Point<int> size);

    void handleConvolverModeApplied (ConvolverModeApplied mode);
    void handleRoomLoadFinished (bool success);
    void handleUserIRImportFailed (const juce::String& text);
    void installRoomSelectorHandlers();

    void showBackdropDialog (std::unique_ptr<TessvaneDSP::TessvaneDSPDialogPanel> panel, int width, int height);
    void closeBackdropDialog();

    // Parameter attachments of the panels' controls, made by createParameterAttachments once the
    // widgets exist; the reverb-time knob's two belong to updateReverbTimeAttachment.
    std::unique_ptr<ButtonAttachment> monoInputAttachment, overallDistanceDelayAttachment,
                                      stereoDistanceDelayAttachment, distanceAttenuateAttachment;
    std::unique_ptr<SliderAttachment> earlyLateMixAttachment, sourceLocationXAttachment, sourceLocationYAttachment,
                                      roomLCFreqAttachment, roomHCFreqAttachment;
    std::unique_ptr<SliderAttachment> reverbTimeAttachment, bpmReverbTimeAttachment;
    std::unique_ptr<SliderAttachment> fadeTimeAttachment;

    // Change detection of the timer.
    bool lastBpmLock = false;
    bool lastHostTempo = false;
    bool lastFadeOverlap = false;
    bool lastStalledOrBypassed = false;
    bool sawProcessing = false;
    int idleTicks = 0;

    juce::OpenGLContext openGLContext;
    int rendererStatus = (int) TessvaneDSP::OpenGLStatus::Testing;
    bool rendererStatusRequested = false;
    bool rendererStatusKnown = false;
    bool forcedOpenGLFailed = false;

    FFTRingBufferTestComponent spectrumMonitor;
    bool spectrumMonitorShown = false;

    int lastRoomVersion = 0;
    bool lastHasPositionalIRs = true;

public:
    /** Set while a header menu is open. */
    bool menuOpen = false;

private:
    bool visualisersVisible = true;
    bool cleanVisuals = false;
    juce::String lastShowVisualisersSetting = "1";
    juce::String lastVisualsCleanSetting = "0";

    // The hosted dialog, declared after the panels so that it goes first.
    std::unique_ptr<TessvaneDSP::DialogBackdrop> dialogBackdrop;
    std::unique_ptr<TessvaneDSP::TessvaneDSPDialogPanel> dialogPanel;
    int dialogWidth = 0, dialogHeight = 0;   // at UI scale 1

    TessvaneDSP::LoadingSpinner spectralSpinner;
    TessvaneDSP::LoadingSpinner spacetimeSpinner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumiscaAudioProcessorEditor)
};
