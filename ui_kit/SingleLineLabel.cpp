/*
 * Paints the label's background and one line of text itself, and offers the full text as a tooltip
 * when it is too wide. paint and isShortened share textArea, so the tooltip is decided by the
 * width the text is drawn in.
 */
#include "ui_kit/SingleLineLabel.h"

namespace TessvaneDSP
{
SingleLineLabel::SingleLineLabel()
{
    setMinimumHorizontalScale (1.0f);
}

juce::Rectangle<int> SingleLineLabel::textArea() const
{
    return getBorderSize().subtractedFrom (getLocalBounds());
}

bool SingleLineLabel::isShortened() const
{
    return getFont().getStringWidthFloat (getText()) > (float) textArea().getWidth();
}

void SingleLineLabel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (backgroundColourId));

    // During editing only the background is painted, so the text does not show behind the editor.
    if (isBeingEdited())
        return;

    g.setColour (findColour (textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    g.setFont (getFont());
    g.drawText (getText(), textArea(), getJustificationType(), true);
}

juce::String SingleLineLabel::getTooltip()
{
    return isShortened() ? getText() : juce::String();
}
} // namespace TessvaneDSP
