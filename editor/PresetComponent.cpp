/*
 * Shows the current preset's name and carries out what the preset list asks for. A click builds a
 * new list in a call-out box; its rows call loadPreset(), deletePresetAfterConfirmation() or
 * openSaveDialog(), and each of these closes the list first. Loading a preset may leave the field
 * busy, and the timer ends that state once the processor has no room load pending. The name and
 * modified mark are read from the processor at every paint, so the timer's repaint also keeps them
 * current.
 */
#include "editor/PresetComponent.h"

#include "core/LumiscaAudioProcessor.h"
#include "core/UiStrings.h"
#include "editor/EditorLayout.h"
#include "editor/LumiscaAudioProcessorEditor.h"
#include "editor/PresetPopup.h"
#include "editor/PresetSaveDialog.h"
#include "ui_kit/CallOutBoxLauncher.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/MessageDialogs.h"
#include "ui_kit/Palette.h"

using namespace TessvaneDSP;

using EditorLayout::truncScaled;

PresetComponent::PresetComponent (LumiscaAudioProcessor& p) : processor (p)
{
    setTooltip (getUIString ("tooltip.presetComboBox"));
    // Added without being shown; the spinner belongs to the busy state alone.
    addChildComponent (spinner);
    startTimer (250);
}

PresetComponent::~PresetComponent()
{
    // No tick may arrive during teardown, and the box has to go before the container it displays.
    stopTimer();
    popupBox.reset();
    popupContainer.reset();
}

juce::String PresetComponent::currentNameOrNone() const
{
    return processor.currentPresetName.isNotEmpty() ? processor.currentPresetName : getUIString ("label.preset.none");
}

juce::String PresetComponent::getDisplayText() const
{
    auto text = currentNameOrNone();

    if (! busy && processor.isPresetModified())
        text << " *";

    return text;
}

void PresetComponent::paint (juce::Graphics& g)
{
    const auto s = scale;
    const auto bounds = getLocalBounds().toFloat();
    const auto enabled = isEnabled() && (getParentComponent() == nullptr || getParentComponent()->isEnabled());

    drawDropdownField (g, bounds, 3.0f * s, 20.0f * s, isMouseOver() && ! busy, enabled);

    if (busy)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
        g.fillRoundedRectangle (bounds, 3.0f * s);
    }

    // The right-hand 20 units belong to the arrow. At scale 1 and width 200 the text runs from 10
    // to 170, and the arrow zone starts at 180. The jmin keeps the width from going negative in a
    // very narrow field.
    const auto width = juce::jmax (0.0f, (float) getWidth() - 20.0f * s);
    g.setFont (makeFont (18.0f * s));
    g.setColour (busy || ! enabled ? Palette::textSecondary : Palette::textPrimary);
    g.drawText (getDisplayText(), juce::Rectangle<float> (10.0f * s, 0.0f, width - juce::jmin (width, 20.0f * s), (float) getHeight()),
                juce::Justification::centredLeft, true);
}

void PresetComponent::timerCallback()
{
    // The room a preset asked for has arrived (or failed) when nothing is pending any more.
    if (busy && ! processor.isRoomLoadPending())
        setLoading (false);

    // Runs on every tick, busy or not, because the field polls for a changed name or modified
    // state.
    repaint();
}

void PresetComponent::setLoading (bool loading)
{
    busy = loading;

    if (loading)
    {
        const auto s = scale;
        const auto side = truncScaled (18, s);
        // Measures the bare name, which is what getDisplayText() returns while busy. At scale 1 a
        // name 80 wide puts the spinner at x = 96.
        const auto textWidth = makeFont (18.0f * s).getStringWidthFloat (currentNameOrNone());
        spinner.setScale (s);
        spinner.setBounds ((int) (textWidth + 10.0f * s + 6.0f * s), (getHeight() - side) / 2, side, side);
        spinner.start();
    }
    else
    {
        // This stops the spinner's own animation timer; the field's timer keeps running.
        spinner.stopTimer();
        spinner.setVisible (false);
    }

    repaint();
}

//==================================================================================================
bool PresetComponent::isPopupOpen() const
{
    // The pointer alone is not enough: a dismissed box stays owned here, hidden, until the next
    // openPopup() or the destructor.
    return popupBox != nullptr && popupBox->isVisible();
}

// Must not free the list. The name passed to loadPreset() and deletePresetAfterConfirmation() can
// be a reference to the clicked row's own string, which is still used after this call.
void PresetComponent::closePopup()
{
    // Hidden on a later turn: this may run inside one of the list's own rows.
    if (popupBox != nullptr)
        popupBox->dismiss();
}

void PresetComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto enabled = isEnabled() && (getParentComponent() == nullptr || getParentComponent()->isEnabled());

    if (! enabled || busy || ! getLocalBounds().contains (e.getPosition()))
        return;

    // With the list open, a click on the field closes it and does not open a new one.
    if (isPopupOpen())
    {
        closePopup();
        return;
    }

    openPopup();
}

void PresetComponent::openPopup()
{
    // The old box goes first because it displays the container replaced on the next line. Building
    // a new container each time also picks up the present preset names and scale.
    popupBox.reset();
    popupContainer = std::make_unique<PresetPopupContainer> (*this);

    // The box points at the arrow, not the whole field: at scale 1 and width 200 the target covers
    // x 180 to 200, converted to screen coordinates.
    const auto arrowZone = juce::jmin (getWidth(), truncScaled (20, scale));
    const auto target = localAreaToGlobal (juce::Rectangle<int> (getWidth() - arrowZone, 0, arrowZone, getHeight()));
    popupBox = showOwnedCallOutBox (*popupContainer, this, target);
}

//==================================================================================================
void PresetComponent::loadPreset (const juce::String& name)
{
    closePopup();

    // The "no preset" row sends its label as the name. This path clears the current preset and
    // returns before either callback.
    if (PresetManager::isNoPresetName (name))
    {
        processor.clearCurrentPreset();
        repaint();
        return;
    }

    processor.applyPreset (name);

    // Busy only while a room load is really outstanding: a preset whose room is already playing,
    // or that names none, starts no load and must not leave the field waiting.
    setLoading (processor.isRoomLoadPending());

    if (onPresetApplied)
        onPresetApplied();

    // Asked again, not remembered from above, since onPresetApplied has run in between.
    if (! processor.isRoomLoadPending() && onPresetAppliedNoRoomLoad)
        onPresetAppliedNoRoomLoad();
}

void PresetComponent::deletePresetAfterConfirmation (const juce::String& name)
{
    closePopup();

    if (name.isEmpty() || ! processor.presetManager.isUserPreset (name))
        return;

    // The answer comes in a later callback, when the field may be gone. The safe pointer detects
    // that, and the name is captured by copy because the row that supplied it may be gone too.
    juce::Component::SafePointer<PresetComponent> safeThis (this);

    showConfirmDialog (getUIString ("label.dialog.deletePresetTitle"),
                       getUIString ("label.dialog.deletePresetMessage", { { "name", name } }),
                       getUIString ("label.dialog.delete"),
                       [safeThis, name] (bool confirmed)
                       {
                           if (! confirmed || safeThis == nullptr)
                               return;

                           auto& p = safeThis->processor;

                           if (p.presetManager.deletePreset (name))
                           {
                               // Deleting some other preset leaves the current one selected. If
                               // deletion fails, this is skipped and the current preset stays as
                               // it was.
                               if (p.currentPresetName == name)
                                   p.clearCurrentPreset();

                               safeThis->repaint();
                               return;
                           }

                           showInfoDialog (getUIString ("label.dialog.deleteFailedTitle"),
                                           getUIString ("label.dialog.deleteFailedMessage", { { "name", name } }), safeThis.getComponent());
                       },
                       this);
}

void PresetComponent::openSaveDialog()
{
    closePopup();

    std::unique_ptr<TessvaneDSPDialogPanel> dialog = std::make_unique<PresetSaveDialog> (processor, *this);
    LumiscaAudioProcessorEditor::showModalPanel (this, dialog, 400, 300);
}
