/*
 * Builds the save form, keeps its Save button in step with the three toggles, and carries a save
 * through to the processor. save() runs a chain of checks: the name, then the groups, then whether
 * the target file exists. A failed check shows a message and returns with the form untouched.
 * write() is reached directly when the file is new, or from the confirm callback when it is not,
 * and it alone changes the processor's presets and state.
 */
#include "editor/PresetSaveDialog.h"

#include "core/LumiscaAudioProcessor.h"
#include "core/UiStrings.h"
#include "editor/PresetComponent.h"
#include "editor/PresetSaveDialogLayout.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/MessageDialogs.h"
#include "ui_kit/Palette.h"

using namespace TessvaneDSP;

PresetSaveDialog::PresetSaveDialog (LumiscaAudioProcessor& p, PresetComponent& o)
    : TessvaneDSPDialogPanel (getUIString ("label.dialog.savePresetTitle"), 34.0f), processor (p), owner (&o)
{
    const auto s = o.scale;
    // The scale is set first because setSize() calls resized() at once in JUCE, and a layout run
    // from there needs it. At a scale of 1.5 the dialog is 600 by 450.
    setScale (s);
    setSize ((int) (400.0f * s), (int) (300.0f * s));

    nameLabel.setText (getUIString ("label.dialog.presetName"), juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    nameLabel.setColour (juce::Label::textColourId, Palette::textSecondary);
    nameLabel.setFont (makeFont (18.0f * s));
    addAndMakeVisible (nameLabel);

    nameEditor.setTextToShowWhenEmpty (getUIString ("label.dialog.presetNamePlaceholder"), Palette::textDisabled);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, Palette::panelBackground);
    nameEditor.setColour (juce::TextEditor::textColourId, Palette::textPrimary);
    nameEditor.setColour (juce::TextEditor::outlineColourId, Palette::panelOutline);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, Palette::panelOutline);
    nameEditor.setBorder (juce::BorderSize<int> (2));
    nameEditor.setFont (makeFont (18.0f * s));
    // This limits what is typed or pasted; save() still runs checkName, which covers more than
    // length, such as empty and reserved names.
    nameEditor.setInputRestrictions (PresetSaveRules::maxNameLength);
    nameEditor.onEscapeKey = [this] { closeIfDismissable(); };
    // Return starts no save from the name field; save() is wired to the button's click.
    nameEditor.onReturnKey = [] {};
    addAndMakeVisible (nameEditor);

    const auto room = processor.getRoomIdentity();

    if (room->roomId.startsWith ("user:"))
    {
        // A user room can only be stored by reference to its file, so without a path the toggle is
        // off and disabled, and the Room group cannot be chosen.
        const auto hasPath = room->userIRPath.isNotEmpty();
        roomToggle.setButtonText ("User IR (reference)");
        roomToggle.setToggleState (hasPath, juce::dontSendNotification);
        roomToggle.setEnabled (hasPath);
    }
    else
    {
        roomToggle.setButtonText (getUIString ("label.dialog.room"));
        roomToggle.setToggleState (true, juce::dontSendNotification);
    }

    positionToggle.setButtonText (getUIString ("label.dialog.position"));
    positionToggle.setToggleState (true, juce::dontSendNotification);
    processingToggle.setButtonText (getUIString ("label.dialog.processing"));
    processingToggle.setToggleState (true, juce::dontSendNotification);

    for (auto* toggle : { &roomToggle, &positionToggle, &processingToggle })
    {
        toggle->setColour (juce::ToggleButton::textColourId, Palette::textSecondary);
        toggle->onClick = [this] { updateSaveButton(); };
        addAndMakeVisible (*toggle);
    }

    saveButton.setButtonText (getUIString ("label.dialog.save"));
    saveButton.setColour (juce::TextButton::buttonColourId, Palette::controlActive);
    saveButton.setColour (juce::TextButton::textColourOffId, Palette::textPrimary);
    saveButton.setColour (juce::TextButton::textColourOnId, Palette::textPrimary);
    saveButton.onClick = [this] { save(); };
    addAndMakeVisible (saveButton);

    cancelButton.setButtonText (getUIString ("label.dialog.cancel"));
    cancelButton.onClick = [this] { closeIfDismissable(); };
    addAndMakeVisible (cancelButton);

    // The toggles were set without notification, so no click handler has run yet; this gives the
    // button its first state.
    updateSaveButton();
}

PresetSaveDialog::~PresetSaveDialog()
{
    // The Escape handler captures this, so it is dropped before the members are destroyed.
    nameEditor.onEscapeKey = nullptr;
    nameEditor.onReturnKey = nullptr;
}

// One chosen group is enough. save() tests the same condition again, since it is public and can be
// called without the button.
void PresetSaveDialog::updateSaveButton()
{
    saveButton.setEnabled (roomToggle.getToggleState() || positionToggle.getToggleState() || processingToggle.getToggleState());
}

void PresetSaveDialog::layoutContent (juce::Rectangle<int> area)
{
    // At scale 1 the rows and gaps above the buttons take 24 + 4 + 28 + 16 + 3 * 28 + 16 = 172
    // pixels; the button row gets the rest.
    const auto cells = PresetSaveDialogLayout::compute (area, scale);

    nameLabel.setBounds (cells.nameLabel);
    nameLabel.setFont (makeFont (18.0f * scale));
    nameEditor.setBounds (cells.nameEditor);
    roomToggle.setBounds (cells.roomToggle);
    positionToggle.setBounds (cells.positionToggle);
    processingToggle.setBounds (cells.processingToggle);

    auto buttons = cells.buttonArea;
    layoutButtonRow (buttons, { &cancelButton, &saveButton });
}

//==================================================================================================
juce::String PresetSaveDialog::invalidNameMessage (PresetSaveRules::NameCheck check, const juce::String& name)
{
    using PresetSaveRules::NameCheck;

    // There is no default case, so a compiler can warn when a new NameCheck value is left out. An
    // empty name gets the general message; save() never passes ok.
    switch (check)
    {
        case NameCheck::reserved: return getUIString ("label.dialog.reservedNameMessage", { { "name", name } });
        case NameCheck::tooLong:  return getUIString ("label.dialog.nameTooLongMessage",
                                                      { { "count", juce::String (PresetSaveRules::maxNameLength) } });
        case NameCheck::empty:
        case NameCheck::ok:       break;
    }

    return getUIString ("label.dialog.invalidNameMessage");
}

void PresetSaveDialog::save()
{
    // Trimmed once here, so the check, the file lookup and the saved preset all use the same text;
    // a name of spaces alone becomes empty.
    const auto name = nameEditor.getText().trim();
    const auto check = PresetSaveRules::checkName (name, getUIString ("label.preset.none"));

    if (check != PresetSaveRules::NameCheck::ok)
    {
        showInfoDialog (getUIString ("label.dialog.invalidNameTitle"), invalidNameMessage (check, name), this);
        return;
    }

    const PresetSaveRules::Groups groups { roomToggle.getToggleState(), positionToggle.getToggleState(), processingToggle.getToggleState() };

    if (! groups.any())
    {
        showInfoDialog (getUIString ("label.dialog.noParamsTitle"), getUIString ("label.dialog.noParamsMessage"), this);
        return;
    }

    // Read again rather than kept from the constructor, so the preset describes the room in use at
    // the moment of saving.
    const auto room = processor.getRoomIdentity();
    const auto contents = PresetSaveRules::contentsFor (groups, room->roomId, room->userIRPath);

    // The file asked about is the file written, and the question names the preset in it.
    const auto target = processor.presetManager.fileForSaving (name);

    if (! target.existsAsFile())
    {
        write (name, contents, target);
        return;
    }

    // The name stored in the file can differ from the typed one; the typed name stands in when the
    // file yields none.
    auto replaced = PresetManager::presetNameInFile (target);
    if (replaced.isEmpty())
        replaced = name;

    juce::Component::SafePointer<PresetSaveDialog> safeThis (this);

    // The answer may come after save() has returned, so the callback holds copies of the name,
    // contents and target. Later edits to the form cannot change what is written, and the safe
    // pointer turns null if the dialog has been deleted meanwhile.
    showConfirmDialog (getUIString ("label.dialog.overwritePresetTitle"),
                       getUIString ("label.dialog.overwritePresetMessage", { { "name", replaced } }),
                       getUIString ("label.dialog.save"),
                       [safeThis, name, contents, target] (bool confirmed)
                       {
                           if (confirmed && safeThis != nullptr)
                               safeThis->write (name, contents, target);
                       },
                       this);
}

void PresetSaveDialog::write (const juce::String& name, const PresetSaveRules::Contents& contents, const juce::File& target)
{
    // A failed write returns before the processor's state is touched, so the user can change the
    // name and try again.
    if (! processor.presetManager.savePreset (name, processor.parameters, contents.parameterIds, contents.roomId,
                                              contents.roomPath, target))
    {
        showInfoDialog (getUIString ("label.dialog.saveFailedTitle"),
                        getUIString ("label.dialog.saveFailedMessage", { { "name", name } }), this);
        return;
    }

    // The preset's room is the one playing: nothing to load again.
    processor.skipPresetRoomIfCurrent = true;
    // The flag must already be set when this call runs, or it could not affect how the preset is
    // applied.
    processor.applyPreset (name);

    // The owner is held by a safe pointer because it may have been deleted while the dialog was
    // open.
    if (owner != nullptr)
        owner->repaint();

    closeIfDismissable();
}
