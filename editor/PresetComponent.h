#pragma once

#include "ui_kit/LoadingSpinner.h"
#include "ui_kit/TessvaneDSPComponent.h"

#include <functional>

class LumiscaAudioProcessor;
class PresetPopupContainer;

/** The preset field at the top of the control panel: the current preset's name, with " *" while
    the state no longer matches it, and a click that opens the preset list (new preset, no preset,
    "Default" and the user presets) in a call-out box. While a preset's room loads it shows a
    spinner and ignores clicks.

    Message thread only. The list's box is owned here and goes with the field, so no row can
    reach a field or processor that is gone. */
class PresetComponent : public juce::Component,
                        public TessvaneDSP::TessvaneDSPComponent,
                        public juce::SettableTooltipClient,
                        private juce::Timer
{
public:
    explicit PresetComponent (LumiscaAudioProcessor&);
    ~PresetComponent() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override  { repaint(); }

    /** Busy: dark veil, spinner after the name, clicks ignored. */
    void setLoading (bool loading);
    bool isLoading() const noexcept { return busy; }

    /** Hides the open list and forgets it. */
    void closePopup();
    bool isPopupOpen() const;

    /** The text the field shows: the current preset's name or the "no preset" text, with " *"
        while modified (not while busy). */
    juce::String getDisplayText() const;

    /** The list's actions (public for the list's rows). */
    void loadPreset (const juce::String& name);
    void deletePresetAfterConfirmation (const juce::String& name);
    void openSaveDialog();

    LumiscaAudioProcessor& getProcessor() const noexcept { return processor; }

    std::function<void()> onPresetApplied;
    std::function<void()> onPresetAppliedNoRoomLoad;

private:
    void timerCallback() override;
    void openPopup();
    juce::String currentNameOrNone() const;

    LumiscaAudioProcessor& processor;
    TessvaneDSP::LoadingSpinner spinner;
    bool busy = false;

    // The box shows the container: the container is declared first so the box goes first.
    std::unique_ptr<PresetPopupContainer> popupContainer;
    std::unique_ptr<juce::CallOutBox> popupBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetComponent)
};
