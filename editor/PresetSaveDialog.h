#pragma once

#include "core/PresetSaveRules.h"
#include "ui_kit/TessvaneDSPDialogPanel.h"

class LumiscaAudioProcessor;
class PresetComponent;

/** The modal dialog that saves the current state as a user preset: a name and three groups
    (Room, Position, Processing). It refuses empty and reserved names, asks before replacing the
    preset that the save would overwrite (naming that preset), writes the very file it asked
    about and then applies the new preset.

    Message thread only. Its message dialogs are shown over it and never close it: a cancelled
    overwrite or a failed save leaves it open as it was. */
class PresetSaveDialog : public TessvaneDSP::TessvaneDSPDialogPanel
{
public:
    PresetSaveDialog (LumiscaAudioProcessor&, PresetComponent& owner);
    ~PresetSaveDialog() override;

    void layoutContent (juce::Rectangle<int> contentArea) override;
    juce::Component* getInitialFocusComponent() override { return &nameEditor; }

    /** The save button's work. */
    void save();

    /** What the invalid-name message says for a name that checkName refused. */
    static juce::String invalidNameMessage (PresetSaveRules::NameCheck, const juce::String& name);

    juce::Label nameLabel;
    juce::TextEditor nameEditor;
    juce::ToggleButton roomToggle, positionToggle, processingToggle;
    juce::TextButton saveButton, cancelButton;

private:
    void updateSaveButton();
    void write (const juce::String& name, const PresetSaveRules::Contents&, const juce::File& target);

    LumiscaAudioProcessor& processor;
    juce::Component::SafePointer<PresetComponent> owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSaveDialog)
};
