/*
 * Builds, wires and places the widgets of the processing column. The constructor does the one-off
 * work of styling, icons, tooltips, text functions and callbacks; resized() then takes every
 * rectangle from ControlPanelLayout and fits the label fonts to the scale. Reverb-time text, shown
 * or typed, goes through a context read from the processor at each call, so the panel keeps no
 * copy of tempo, lock or length. A change of the reverb-time knob also decides whether the fade
 * knob shows "off".
 */
#include "editor/ControlPanel.h"

#include "BinaryData.h"
#include "core/LumiscaAudioProcessor.h"
#include "core/UiStrings.h"
#include "editor/ControlPanelLayout.h"
#include "editor/PanelStyle.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"

using namespace TessvaneDSP;

namespace
{
    void setKnobIcon (TessvaneDSPRotarySlider& knob, const char* resource, bool accessory)
    {
        int size = 0;
        // The call writes the byte count into size and returns a pointer to data compiled into the
        // binary. An unknown name gives null and 0, so a misspelt resource shows up at run time,
        // not when building.
        const auto* data = BinaryData::getNamedResource (resource, size);

        if (accessory)
            knob.setAccessoryIcon (data, (size_t) size, 24.0f);
        else
            knob.setIcon (data, (size_t) size, 24.0f);
    }

    void setToggleIcons (TessvaneDSPToggleButton& toggle, const char* on, const char* off, float w, float h)
    {
        // The button flips its own state on a click. The on icon comes first in the arguments: for
        // the input toggle, mono is the on state and stereo the off state.
        toggle.setClickingTogglesState (true);
        toggle.setIcons (loadEmbeddedDrawable (on), loadEmbeddedDrawable (off));
        toggle.setIconSize (w, h);
    }
}

// presetField is given p, not the processor member: members are initialised in declaration order,
// and processor is declared last, so it is not yet bound when presetField is built.
ControlPanel::ControlPanel (LumiscaAudioProcessor& p) : presetField (p), processor (p)
{
    applyInsetPanelStyle (*this);

    addAndMakeVisible (presetField);
    setUpRowLabel (presetLabel, getUIString ("label.control.preset"));
    setUpRowLabel (inputLabel, getUIString ("label.control.input"));
    setUpRowLabel (gainMatchLabel, getUIString ("label.control.gainMatch"));
    setUpRowLabel (distanceLabel, getUIString ("label.control.distance"));

    setToggleIcons (inputToggle, "mono_svg", "stereo_svg", 24.0f, 16.0f);
    inputToggle.setOnOffTexts (getUIString ("label.control.mono"), getUIString ("label.control.pass"));
    inputToggle.setTooltip (getUIString ("tooltip.monoInput"));
    addAndMakeVisible (inputToggle);

    gainMatchSelector.setOptions ({ "", "", "", "" });
    {
        // Filled one by one and then moved, because an initialiser list would have to copy its
        // unique_ptr elements.
        std::vector<std::unique_ptr<juce::Drawable>> icons;
        for (const auto* name : { "nogainmatch_svg", "matchzerodistance_svg", "gainmatchinput_svg", "gainmatchdirect_svg" })
            icons.push_back (loadEmbeddedDrawable (name));
        gainMatchSelector.setOptionIcons (std::move (icons));
    }
    // Options, icons and tooltips are matched by position: off, zero distance, input, direct. A
    // new option needs an entry at the same place in all three lists.
    gainMatchSelector.setOptionTooltips ({ getUIString ("tooltip.gainCompensationOff"), getUIString ("tooltip.gainCompensationZeroDist"),
                                           getUIString ("tooltip.gainCompensationInput"), getUIString ("tooltip.gainCompensationDirect") });
    addAndMakeVisible (gainMatchSelector);

    setToggleIcons (distanceDelayToggle, "distancedelay_svg", "nodistancedelay_svg", 12.0f, 12.0f);
    distanceDelayToggle.setKeepIconColours (true);
    distanceDelayToggle.setTooltip (getUIString ("tooltip.overallDistanceDelay"));

    setToggleIcons (binauralDelayToggle, "binauralheadphones_svg", "nobinauralheadphones_svg", 12.0f, 12.0f);
    binauralDelayToggle.setGradientMode (2);
    binauralDelayToggle.setTooltip (getUIString ("tooltip.stereoDistanceDelay"));

    setToggleIcons (attenuationToggle, "distanceattenuation_svg", "noattenuation_svg", 12.0f, 12.0f);
    attenuationToggle.setTooltip (getUIString ("tooltip.distanceAttenuate"));

    for (auto* toggle : { &distanceDelayToggle, &binauralDelayToggle, &attenuationToggle })
        addAndMakeVisible (*toggle);

    // The off frequency of each cut knob is written three times: as the double-click value, as the
    // special value and in the loop below for the parser. For this knob it is 20 and for the high
    // cut 20000; change all three together.
    setUpKnob (lowCutKnob, "tooltip.roomLCFreq", 20.0);
    setKnobIcon (lowCutKnob, "LC_svg", false);
    lowCutKnob.setSpecialValueText (20.0, "off");
    lowCutKnob.setDecimalPlaces (0);
    lowCutKnob.setUnitSuffix ("Hz");
    lowCutKnob.setFrequencyColours (20.0f, 2000.0f);

    setUpKnob (highCutKnob, "tooltip.roomHCFreq", 20000.0);
    setKnobIcon (highCutKnob, "HC_svg", true);
    highCutKnob.setSpecialValueText (20000.0, "off");
    highCutKnob.setDecimalPlaces (0);
    highCutKnob.setUnitSuffix ("Hz");
    highCutKnob.setFillFromEnd();
    highCutKnob.setFrequencyColours (200.0f, 20000.0f);

    for (auto [knob, offHz] : { std::pair { &lowCutKnob, 20.0 }, std::pair { &highCutKnob, 20000.0 } })
    {
        knob->setDisplayTextFunction ([] (double v) { return ControlValueText::formatFrequency (v); });
        knob->setEditTextFunction ([] (double v) { return ControlValueText::frequencyEditText (v); });
        // The init-captures copy the pointer and the frequency into the lambda, since structured
        // bindings cannot be captured by name in C++17 and end with the loop pass. The pointer
        // stays good because it names a member of this panel. getValue() runs when text is parsed,
        // so it gives the value of that moment.
        knob->setTextParser ([knob = knob, offHz = offHz] (const juce::String& text)
                             { return ControlValueText::parseFrequency (text, knob->getValue(), offHz); });
    }

    setUpKnob (reverbTimeKnob, "tooltip.reverbTime", 1.0);
    setKnobIcon (reverbTimeKnob, "crop_svg", false);
    setKnobIcon (reverbTimeKnob, "bpm_svg", true);
    reverbTimeKnob.setSpecialValueText (1.0, "off");
    reverbTimeKnob.setFillFromEnd();
    reverbTimeKnob.accessoryTooltip = getUIString ("tooltip.reverbTimeBpmLock");
    // These three go through member functions, unlike those of the cut knobs, because the text
    // depends on the bpm lock, the host tempo and the impulse response length as well as on the
    // value.
    reverbTimeKnob.setDisplayTextFunction ([this] (double v) { return formatReverbTime (v); });
    reverbTimeKnob.setEditTextFunction ([this] (double v) { return reverbTimeEditText (v); });
    reverbTimeKnob.setTextParser ([this] (const juce::String& text) { return parseReverbTime (text); });
    reverbTimeKnob.onAccessoryClick = [this] { toggleBpmLock(); };
    reverbTimeKnob.onValueChange = [this] { updateFadeOffText(); };
    updateBpmAccessoryColour();

    setUpKnob (fadeTimeKnob, "tooltip.fadeTime", 6.0);
    setKnobIcon (fadeTimeKnob, "fade_svg", false);
    fadeTimeKnob.setDisplayTextFunction ([] (double v) { return ControlValueText::formatFadeTime (v); });
    fadeTimeKnob.setEditTextFunction ([] (double v) { return ControlValueText::fadeTimeEditText (v); });
    fadeTimeKnob.setTextParser ([this] (const juce::String& text) { return parseFadeTime (text); });
    // The fade knob starts out showing "off"; the first updateFadeOffText() call replaces this
    // with the state the processor reports.
    fadeTimeKnob.setTextOverride (true, "off");

    setUpRowLabel (roomToneLabel, getUIString ("label.control.roomTone"));
    setUpRowLabel (reverbTimeLabel, getUIString ("label.control.reverbTime"));

    // The ids by which the window finds these widgets.
    gainMatchSelector.setComponentID ("gainMatchSelector");
    reverbTimeKnob.setComponentID ("reverbTimeKnob");
    fadeTimeKnob.setComponentID ("fadeTimeKnob");
    lowCutKnob.setComponentID ("lowCutKnob");
    highCutKnob.setComponentID ("highCutKnob");
    attenuationToggle.setComponentID ("attenuationToggle");
    // This id and the next differ from the member names. A lookup must use the id string, and
    // renaming the member does not change it.
    distanceDelayToggle.setComponentID ("overallDelayToggle");
    binauralDelayToggle.setComponentID ("binauralToggle");
}

ControlPanel::~ControlPanel()
{
    // Members are destroyed in reverse order, so fadeTimeKnob goes before reverbTimeKnob. Clearing
    // the callbacks first keeps a late value change from reaching the fade knob through
    // updateFadeOffText() after it is gone.
    reverbTimeKnob.onAccessoryClick = nullptr;
    reverbTimeKnob.onValueChange = nullptr;
}

void ControlPanel::setUpRowLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, Palette::textSecondary);
    // Size at scale 1; resized() replaces it with the scaled one.
    label.setFont (makeFont (18.0f));
    addAndMakeVisible (label);
}

void ControlPanel::setUpKnob (TessvaneDSPRotarySlider& knob, const char* tooltipKey, double doubleClickValue)
{
    knob.showValueLabel();
    knob.setTooltip (getUIString (tooltipKey));
    knob.setValueFontHeight (11.9f);
    knob.setLayoutMetrics (18.0f, 0.0f, 2.0f, 4.0f);
    knob.setKnobMargin (2.0f);
    knob.setOuterRingWidth (8.0f);
    // A double-click, or a single click with Alt held, returns the knob to this value.
    knob.setDoubleClickReturnValue (true, doubleClickValue, juce::ModifierKeys::altModifier);
    addAndMakeVisible (knob);
}

//==================================================================================================
ControlValueText::ReverbTimeContext ControlPanel::reverbTimeContext() const
{
    // Read afresh on each call. A change of lock, tempo or length therefore shows only once the
    // knob is asked for its text again, as toggleBpmLock() does.
    return { processor.isBpmLockOn(), processor.lastHostBpm.load(), processor.getIRLengthSeconds() };
}

juce::String ControlPanel::formatReverbTime (double value) const
{
    return ControlValueText::formatReverbTime (value, reverbTimeContext());
}

juce::String ControlPanel::reverbTimeEditText (double value) const
{
    return ControlValueText::reverbTimeEditText (value, reverbTimeContext());
}

double ControlPanel::parseReverbTime (const juce::String& text) const
{
    return ControlValueText::parseReverbTime (text, reverbTimeKnob.getValue(), reverbTimeContext());
}

double ControlPanel::parseFadeTime (const juce::String& text) const
{
    return ControlValueText::parseFadeTime (text, fadeTimeKnob.getValue());
}

void ControlPanel::toggleBpmLock()
{
    // Without a host tempo the click changes nothing, so the lock keeps its present state, on or
    // off.
    if (! processor.hasHostTempo())
        return;

    // Parameter values are normalised to 0..1, so 0.0 becomes 1.0 and 1.0 becomes 0.0. Setting it
    // through the host notification lets the host and the parameter's listeners follow.
    if (auto* parameter = processor.parameters.getParameter (ParameterIds::bpmLock))
        parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 1.0f : 0.0f);

    // These come after the parameter is set, because both the colour and the text ask the
    // processor for the lock. The text is refreshed explicitly since its meaning can change while
    // the knob's value does not.
    updateBpmAccessoryColour();
    reverbTimeKnob.updateValueText();
    reverbTimeKnob.repaint();
}

void ControlPanel::updateBpmAccessoryColour()
{
    reverbTimeKnob.setAccessoryIconColour (processor.isBpmLockOn() ? Palette::controlActive : Palette::textSecondary);
}

void ControlPanel::updateFadeOffText()
{
    // A negative effective time is the processor's sign that no fade applies: -1.0 shows "off",
    // while 0.0 or 1.5 brings the knob's own text back.
    fadeTimeKnob.setTextOverride (processor.getEffectiveReverbTimeSeconds() < 0.0, "off");
}

//==================================================================================================
void ControlPanel::resized()
{
    // A new widget needs a rectangle in Cells and a setBounds() call below, or it keeps an empty
    // size and is not seen. A new scale reaches the children only when this method runs.
    const auto cells = ControlPanelLayout::compute (getWidth(), getHeight(), scale, padding);

    presetLabel.setBounds (cells.presetLabel);
    inputLabel.setBounds (cells.inputLabel);
    gainMatchLabel.setBounds (cells.gainMatchLabel);
    distanceLabel.setBounds (cells.distanceLabel);
    roomToneLabel.setBounds (cells.roomToneLabel);
    reverbTimeLabel.setBounds (cells.reverbTimeLabel);

    presetField.setBounds (cells.presetField);
    inputToggle.setBounds (cells.inputToggle);
    gainMatchSelector.setBounds (cells.gainMatchSelector);
    attenuationToggle.setBounds (cells.attenuationToggle);
    distanceDelayToggle.setBounds (cells.distanceDelayToggle);
    binauralDelayToggle.setBounds (cells.binauralDelayToggle);
    lowCutKnob.setBounds (cells.lowCutKnob);
    highCutKnob.setBounds (cells.highCutKnob);
    reverbTimeKnob.setBounds (cells.reverbTimeKnob);
    fadeTimeKnob.setBounds (cells.fadeTimeKnob);

    // Row labels are plain JUCE labels: their font follows the scale here.
    for (auto* label : { &presetLabel, &inputLabel, &gainMatchLabel, &distanceLabel, &roomToneLabel, &reverbTimeLabel })
        label->setFont (makeFont (18.0f * scale));
}

void ControlPanel::setDimmed (bool shouldBeDimmed)
{
    dimmed = shouldBeDimmed;

    // Covers the labels as well as the controls. Only the opacity changes, so dimmed controls
    // still take clicks, and a child added later stays opaque until the next call.
    for (auto* child : getChildren())
        child->setAlpha (dimmed ? 0.3f : 1.0f);

    repaint();
}
