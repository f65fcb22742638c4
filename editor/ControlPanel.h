#pragma once

#include "editor/ControlValueText.h"
#include "editor/PresetComponent.h"
#include "ui_kit/TessvaneDSPPanel.h"
#include "ui_kit/TessvaneDSPRadioButton.h"
#include "ui_kit/TessvaneDSPRotarySlider.h"
#include "ui_kit/TessvaneDSPToggleButton.h"

class LumiscaAudioProcessor;

/** The left column of the middle row: the preset field and the processing controls in six
    labelled rows (Preset, Input, Gain Match, Distance, Room Tone, Reverb Time). The panel builds
    and lays out its widgets and owns their value texts and typed-text parsers; the editor
    attaches them to parameters, listens to the gain-match selector and switches the reverb-time
    knob between its two parameters.

    Message thread only. The text functions read processor values that the audio thread updates,
    without a lock. */
class ControlPanel : public TessvaneDSP::TessvaneDSPPanel
{
public:
    explicit ControlPanel (LumiscaAudioProcessor&);
    ~ControlPanel() override;

    void resized() override;

    /** Dims every child while the host bypasses or has stopped processing. */
    void setDimmed (bool shouldBeDimmed);
    bool dimmed = false;

    /** The reverb-time knob's accessory: flips bpmLock when the host has given a tempo. */
    void toggleBpmLock();

    /** Shows "off" on the fade knob while the whole impulse response plays (no fade applies). */
    void updateFadeOffText();

    /** The accessory's colour for the current bpmLock. */
    void updateBpmAccessoryColour();

    juce::String formatReverbTime (double value) const;
    juce::String reverbTimeEditText (double value) const;
    double parseReverbTime (const juce::String& text) const;
    double parseFadeTime (const juce::String& text) const;

    PresetComponent presetField;
    TessvaneDSP::TessvaneDSPToggleButton inputToggle;
    TessvaneDSP::TessvaneDSPRadioButton gainMatchSelector;
    TessvaneDSP::TessvaneDSPToggleButton distanceDelayToggle, binauralDelayToggle, attenuationToggle;
    TessvaneDSP::TessvaneDSPRotarySlider lowCutKnob, highCutKnob, reverbTimeKnob, fadeTimeKnob;
    juce::Label presetLabel, inputLabel, gainMatchLabel, distanceLabel, roomToneLabel, reverbTimeLabel;

private:
    ControlValueText::ReverbTimeContext reverbTimeContext() const;
    void setUpRowLabel (juce::Label&, const juce::String& text);
    void setUpKnob (TessvaneDSP::TessvaneDSPRotarySlider&, const char* tooltipKey, double doubleClickValue);

    LumiscaAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlPanel)
};
