#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <vector>

#include "core/LumiscaAudioProcessor.h"
#include "editor/ControlPanel.h"
#include "editor/DiagnosticsReportGatherer.h"
#include "editor/DocumentOpenThread.h"
#include "editor/FFTRingBufferTestComponent.h"
#include "editor/FooterPanel.h"
#include "editor/HeaderPanel.h"
#include "editor/MainContentPanel.h"
#include "editor/OutputPanel.h"
#include "editor/RoomsHelpComponent.h"
#include "editor/SpacetimeVisualizerPanel.h"
#include "editor/SpectralVisualizerPanel.h"
#include "ui_kit/DialogBackdrop.h"
#include "ui_kit/DialogHost.h"
#include "ui_kit/LoadingSpinner.h"
#include "ui_kit/SystemFileChooser.h"
#include "ui_kit/TessvaneDSPDialogPanel.h"
#include "ui_kit/TessvaneDSPLookAndFeel.h"
#include "ui_kit/TessvaneDSPRadioButton.h"
#include "ui_kit/TessvaneDSPTooltipLookAndFeel.h"
#include "ui_kit/ToastOverlay.h"

/** "opengl_mode" of the settings: 0 auto, 1 force software, 2 force OpenGL. Message thread. */
int getOpenGLModeSetting();

/** Component IDs by which the editor finds the panels' widgets that it drives (attachment
    swaps, clean style, timer colours, the gain-match selector). A panel gives its widget the ID;
    until it does, the editor leaves that widget's part out. */
namespace EditorWidgetIds
{
    inline constexpr const char* gainMatchSelector  = "gainMatchSelector";   // TessvaneDSPRadioButton, control panel
    inline constexpr const char* reverbTimeKnob     = "reverbTimeKnob";      // TessvaneDSPRotarySlider, control panel
    inline constexpr const char* fadeTimeKnob       = "fadeTimeKnob";
    inline constexpr const char* lowCutKnob         = "lowCutKnob";
    inline constexpr const char* highCutKnob        = "highCutKnob";
    inline constexpr const char* attenuationToggle  = "attenuationToggle";   // TessvaneDSPToggleButton, control panel
    inline constexpr const char* overallDelayToggle = "overallDelayToggle";
    inline constexpr const char* binauralToggle     = "binauralToggle";
    inline constexpr const char* mixKnob            = "mixKnob";             // TessvaneDSPRotarySlider, output panel
    inline constexpr const char* notificationBadges = "notificationBadges";  // footer: the badge area
    inline constexpr const char* buildInfoLabel     = "buildInfoLabel";      // footer: the build text
}

/** The plug-in window: header, visualiser row, control panel, main content, output panel and
    footer, with the toast strip, the "BYPASSED" label, the loading spinners, the rooms help and
    the stack of hosted dialogs over them.

    Message thread only, except parameterChanged, which the value-tree state may call on the
    audio thread: it only records the change in atomics that the 30 Hz timer applies. The
    constructor installs the processor's three callbacks and the destructor empties them; every
    callback and posted call holds a SafePointer, so nothing reaches an editor that is gone.
*/
class LumiscaAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::AudioProcessorValueTreeState::Listener,
                                    public TessvaneDSP::TessvaneDSPRadioButton::Listener,
                                    public juce::Timer,
                                    public juce::KeyListener,
                                    public TessvaneDSP::DialogHost,
                                    private juce::FocusChangeListener,
                                    private TessvaneDSP::SystemFileChooser::Listener
{
public:
    explicit LumiscaAudioProcessorEditor (LumiscaAudioProcessor&);
    ~LumiscaAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The window wants the keyboard for its keys; while it hosts a dialog or the rooms help,
        that keeps it, also when the focus comes back to the control that opened a menu. */
    void focusGained (FocusChangeType) override;
    void globalFocusChanged (juce::Component* focusedComponent) override;

    /** The window also listens to the keys of the component that holds it on the desktop, so a
        key that reaches the plug-in's window while none of its widgets has the focus still works. */
    void parentHierarchyChanged() override;

    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void radioButtonSelectionChanged (TessvaneDSP::TessvaneDSPRadioButton*, int selectedIndex) override;
    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;

    /** The zoom combo's change handler: rescales every panel and resizes the window, at the
        chosen zoom or, when that window would not fit the main display, at the largest scale
        that does (which the combo then shows). */
    void applyUiScale();

    /** Shows or hides the visualiser row, growing or shrinking the window by the row. */
    void setVisualisersVisible (bool shouldBeVisible);

    /** Switches the clean visual style of the panels' widgets. */
    void setCleanVisuals (bool clean);

    /** The header's menus, opened at the clicked button (LumiscaAudioProcessorEditorMenus.cpp). */
    void showHelpMenu (juce::Button* clickedButton);
    void showSettingsMenu (juce::Button* clickedButton);
    juce::PopupMenu createSettingsMenu();
    juce::PopupMenu createHelpMenu();

    /** The menus' choices: each settings item writes its key at once; a late result is dropped
        by the menus' callbacks once the editor is gone. */
    void handleSettingsMenuResult (int id);
    void handleHelpMenuResult (int id);

    /** Hands the addresses to the desktop's handler in the background, stopping at the first
        that opens; when none opens, both logs get the warning. */
    void openOrWarn (juce::StringArray addresses, const juce::String& warning);

    static juce::String getOnlineHelpAddress();
    static juce::String getOnlineManualAddress();
    static juce::File getLocalManualFile();

    /** The '#' key: writes a standard diagnostics report to a new file in the background; the
        toast says where it went or why it could not be written. */
    void saveDiagnosticsReportSilently();

    /** Help > Gather Diagnostics: the modal "Diagnostics" window over this editor, deleted with
        the editor at the latest. */
    void showDiagnosticsWindow();
    juce::DialogWindow* getDiagnosticsWindow() const noexcept { return diagnosticsWindow.getComponent(); }

    /** The rooms help between header and footer, dimming the panels; a second call only brings
        the open one to the front. Closing it deletes it on a later turn of the message loop. */
    void showRoomsHelp();
    void closeRoomsHelp();
    RoomsHelpComponent* getRoomsHelp() const noexcept { return roomsHelp.get(); }

    /** The toast's strip in the footer's coordinates: between the badges and the build text. */
    juce::Rectangle<int> getToastArea() const;

    /** Spinners over both visualisers while a room loads (only while the row shows). */
    void showVisualiserSpinners();
    void hideVisualiserSpinners();

    /** The renderer status, from SharedResources on the message thread. Failed or Disabled
        detaches OpenGL. */
    void applyRendererStatus (TessvaneDSP::OpenGLStatus status);

    /** The preset field's hooks: a preset was applied, with or without a room load. */
    void handlePresetApplied();
    void handlePresetAppliedNoRoomLoad();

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

    /** The kit's dialogs and the editor's own show as overlays of the editor that holds their
        anchor (DialogHost::showModalPanel), centred over a backdrop that swallows clicks.
        Dialogs stack: a new one hides the one below, which shows again when the new one
        closes. Closing a panel (its onClose) removes its overlay; it is deleted later. */
    void showBackdropDialog (std::unique_ptr<TessvaneDSP::TessvaneDSPDialogPanel> panel, int width, int height) override;

    /** The hosted dialog on top, else the rooms help, while it shows: it keeps the keyboard. */
    juce::Component* getKeyboardKeeper() const;

    /** The dialog on top of the stack and its backdrop (null without one). */
    TessvaneDSP::TessvaneDSPDialogPanel* getModalPanel() const noexcept;
    TessvaneDSP::DialogBackdrop* getModalBackdrop() const noexcept;
    int getNumHostedDialogs() const noexcept { return (int) hostedDialogs.size(); }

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

    /** The row's spinners and fading for a room load or analysis that is still running. */
    void followLoadingInVisualiserRow();
    void applyPendingParameterChanges();
    void applyGainMatchMode (int index);
    void followReverbTimeState();
    void followSettings();
    void keepCleanTogglesInStep();
    void refreshTimeKnobTexts();
    void followPositionalRooms();
    void setDimmedByRoomsHelp (bool dim);
    void layOutHostedDialogs();

    /** The main display's user area, empty without a display. */
    static juce::Rectangle<int> mainDisplayUserArea();

    /** Gives every panel, the toast and the look-and-feels the scale, and shows it in the combo. */
    void setPanelScale (float scale);

    /** setPanelScale, then sizes the window for that scale. */
    void applyScale (float scale);

    void handleConvolverModeApplied (ConvolverModeApplied mode);
    void handleRoomLoadFinished (bool success);
    void handleUserIRImportFailed (const juce::String& text);
    void handleRoomChosen (const juce::String& roomId);
    void handleUserIRFileChosen (const juce::File& file);
    void reloadLastUserIR();
    void showWaitWhileRoomLoads();
    void handleRendererStatus (TessvaneDSP::OpenGLStatus status);
    /** Paints without OpenGL while any system file dialog of the process is open, and until
        no modal component is open either. */
    void systemDialogsOpenChanged (bool anyOpen) override;
    void resumeOpenGLAfterDialogs();
    /** False when this editor was deleted meanwhile (painting can deliver the system's messages). */
    bool handOverRepaintsWithoutVBlanks();

    /** Closes the top dialog, or the given one wherever it sits in the stack. */
    void closeBackdropDialog (TessvaneDSP::TessvaneDSPDialogPanel* which = nullptr);

    // Parameter attachments of the panels' controls, made by createParameterAttachments once the
    // widgets exist; the reverb-time knob's two belong to updateReverbTimeAttachment.
    std::unique_ptr<ButtonAttachment> monoInputAttachment, overallDistanceDelayAttachment,
                                      stereoDistanceDelayAttachment, distanceAttenuateAttachment;
    std::unique_ptr<SliderAttachment> earlyLateMixAttachment, sourceLocationXAttachment, sourceLocationYAttachment,
                                      roomLCFreqAttachment, roomHCFreqAttachment;
    std::unique_ptr<SliderAttachment> reverbTimeAttachment, bpmReverbTimeAttachment;
    std::unique_ptr<SliderAttachment> fadeTimeAttachment;

    // What parameterChanged recorded (any thread) for the timer to apply.
    std::atomic<bool> sourcePositionChanged { false };
    std::atomic<bool> gainCompensationChanged { false };
    std::atomic<float> pendingGainCompensation { 0.0f };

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
    // Detached while a system file dialog is open (see SystemFileChooser), to attach again after.
    bool openGLPausedForDialog = false;

    // JUCE hands a window's repaints to the system on that window's vertical blanks. A system
    // that reports none (Wine's DXGI cannot wait for one) would keep every window of the
    // plug-in as first painted, so until a blank arrives the timer hands them over itself.
    bool vBlanksArrive = false;
    juce::VBlankAttachment vBlankWatch { this, [this] { vBlanksArrive = true; } };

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
    int requestedZoomId = 2;   // the zoom combo's item last chosen (100 % at start)
    juce::String lastShowVisualisersSetting = "1";
    juce::String lastVisualsCleanSetting = "0";

    // The overlays, declared after the panels so that they go first.
    std::unique_ptr<TessvaneDSP::DialogBackdrop> roomsHelpBackdrop;
    std::unique_ptr<RoomsHelpComponent> roomsHelp;

    /** One hosted dialog with its backdrop; the stack's last entry is the one shown. */
    struct HostedDialog
    {
        std::unique_ptr<TessvaneDSP::DialogBackdrop> backdrop;
        std::unique_ptr<TessvaneDSP::TessvaneDSPDialogPanel> panel;
        int width = 0, height = 0;   // at UI scale 1
    };
    std::vector<HostedDialog> hostedDialogs;

    TessvaneDSP::LoadingSpinner spectralSpinner;
    TessvaneDSP::LoadingSpinner spacetimeSpinner;

    juce::String getBuildText() const;
    DiagnosticsReportGatherer diagnosticsGatherer;
    juce::Component::SafePointer<juce::DialogWindow> diagnosticsWindow;
    bool diagnosticsKeyHeld = false;   // '#' is down: its key repeats write nothing
    int diagnosticsKeyCode = 0;        // the key that gave '#': on Windows '3' (with Shift), not '#'
    juce::uint32 diagnosticsKeyReleasedAt = 0;   // message-thread milliseconds of its last release

    /** The component that holds the window on the desktop, while this listens to its keys. */
    juce::Component::SafePointer<juce::Component> keyListenedTopLevel;

    /** The Help menu's online help and manual wait here for the desktop handler's verdict. */
    DocumentOpenThread documentOpener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumiscaAudioProcessorEditor)
};
