#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/LumiscaAudioProcessor.h"

namespace TessvaneDSP
{
class DialogBackdrop;
class TessvaneDSPDialogPanel;
}

/** The plug-in window.

    Message thread only. The constructor installs the processor's three callbacks and the
    destructor empties them, so no callback reaches an editor that is gone.
*/
class LumiscaAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::Timer
{
public:
    static constexpr int designWidth = 840;
    static constexpr int designHeight = 644;

    explicit LumiscaAudioProcessorEditor (LumiscaAudioProcessor&);
    ~LumiscaAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows or hides the visualisers; decides whether the processor feeds its analyser. */
    void setVisualisersVisible (bool shouldBeVisible);

    /** True while the processor is bypassed or has stalled (as shown by the last tick). */
    bool isShowingStalledOrBypassed() const noexcept { return lastStalledOrBypassed; }

    /** Shows a dialog as the single overlay of the editor that holds the anchor, centred over a
        backdrop that swallows clicks; width and height are at UI scale 1. Returns false, and
        leaves the panel with the caller, for a null panel or when no editor is above the
        anchor. Closing the panel (its onClose) removes the overlay; it is deleted later. */
    static bool showModalPanel (juce::Component* anchor, std::unique_ptr<TessvaneDSP::TessvaneDSPDialogPanel>& panel,
                                int width, int height);

    TessvaneDSP::TessvaneDSPDialogPanel* getModalPanel() const noexcept { return modalPanel.get(); }
    TessvaneDSP::DialogBackdrop* getModalBackdrop() const noexcept     { return modalBackdrop.get(); }

    float getUiScale() const noexcept { return uiScale; }

private:
    void timerCallback() override;
    void updateBypassAndStall();

    void handleConvolverModeApplied (ConvolverModeApplied mode);
    void handleRoomLoadFinished (bool success);
    void handleUserIRImportFailed (const juce::String& text);

    void layoutModalPanel();
    void closeModalPanel();

    LumiscaAudioProcessor& processor;

    // Bypass/stall state of the timer.
    bool sawProcessing = false;
    int idleTicks = 0;
    bool lastStalledOrBypassed = false;

    bool visualisersVisible = true;
    juce::String convolverModeText;

    juce::GenericAudioProcessorEditor parameterControls;
    juce::Label bypassLabel;

    // The dialog overlay, declared last so that it goes first.
    float uiScale = 1.0f;
    juce::Point<int> modalPanelSize;   // at UI scale 1
    std::unique_ptr<TessvaneDSP::DialogBackdrop> modalBackdrop;
    std::unique_ptr<TessvaneDSP::TessvaneDSPDialogPanel> modalPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumiscaAudioProcessorEditor)
};
