/*
 * Paints a label as a filled, outlined rounded box and prepares the text editor that takes over
 * during editing. While that editor is open, paint switches to the label's editing colours and
 * leaves out both the sheen and the text.
 */
#include "ui_kit/RoundedLabel.h"

#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"

namespace TessvaneDSP
{
void RoundedLabel::paint (juce::Graphics& g)
{
    const auto q = cornerRadius * scale;
    const auto editing = isBeingEdited();
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (editing ? findColour (backgroundWhenEditingColourId) : Palette::backgroundMain);
    g.fillRoundedRectangle (bounds, q);

    if (! editing && isMouseOver (true))
        drawHoverSheen (g, bounds, q);

    g.setColour (editing ? findColour (outlineWhenEditingColourId) : Palette::controlInactive.withAlpha (0.3f));
    // Inset by half a pixel and made one pixel smaller, so a stroke one pixel wide at scale 1
    // stays inside the bounds; jmax stops an empty label from giving a negative size.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                            juce::jmax (0.0f, bounds.getHeight() - 1.0f), q, scale);

    if (! editing)
    {
        g.setColour (findColour (textColourId));
        g.setFont (getFont());
        drawTextWithNoteSigns (g, getText(), getLocalBounds());
    }
}

juce::TextEditor* RoundedLabel::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    editor->setFont (getFont());
    // setFont applies only to text added later, so the text already in the editor needs this call
    // too.
    editor->applyFontToAllText (getFont());
    editor->setJustification (juce::Justification::centred);
    return editor;
}
} // namespace TessvaneDSP
