/*
 * Paints an optional rounded fill and border and gives layouts a padded content area; the
 * appearance setters repaint, while a padding change runs the layout again because it moves
 * children, not the panel's own drawing.
 */
#include "ui_kit/TessvaneDSPPanel.h"

namespace TessvaneDSP
{
TessvaneDSPPanel::TessvaneDSPPanel()
{
    // Rounded corners and a switched-off fill leave pixels unpainted, so the parent has to draw
    // behind.
    setOpaque (false);
}

void TessvaneDSPPanel::setBackgroundColour (juce::Colour c) { backgroundColour = c; repaint(); }
void TessvaneDSPPanel::setBorderColour (juce::Colour c)     { borderColour = c; repaint(); }
void TessvaneDSPPanel::setFillBackground (bool shouldFill)  { fillBackground = shouldFill; repaint(); }
void TessvaneDSPPanel::setDrawBorder (bool shouldDraw)      { drawBorder = shouldDraw; repaint(); }
void TessvaneDSPPanel::setCornerRadius (float radius)       { cornerRadius = radius; repaint(); }
void TessvaneDSPPanel::setPadding (int newPadding)          { padding = newPadding; resized(); }

juce::Rectangle<int> TessvaneDSPPanel::getContentBounds() const
{
    const auto p = (int) std::round ((float) padding * scale);
    // Padding 8 at scale 1.5 gives 12 a side, so a panel 20 pixels wide would come to -4 and is
    // held at 0.
    return { p, p, juce::jmax (0, getWidth() - 2 * p), juce::jmax (0, getHeight() - 2 * p) };
}

void TessvaneDSPPanel::setScaleIncludingChildren (float newScale)
{
    setScale (newScale);

    for (auto* child : getChildren())
        if (auto* kitChild = dynamic_cast<TessvaneDSPComponent*> (child))
            kitChild->setScale (newScale);
}

void TessvaneDSPPanel::paint (juce::Graphics& g)
{
    const auto corner = cornerRadius * scale;

    if (fillBackground)
    {
        g.setColour (backgroundColour);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), corner);
    }

    if (drawBorder)
    {
        g.setColour (borderColour);
        // The half-pixel inset centres the 1 px stroke on the edge pixels, so it is not cut off.
        g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, getWidth() - 1),
                                (float) juce::jmax (0, getHeight() - 1), corner, 1.0f);
    }
}
} // namespace TessvaneDSP
