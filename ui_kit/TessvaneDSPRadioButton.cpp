/*
 * Divides its width into equal segments, one per option, and maps a mouse x back to a segment with
 * the same arithmetic. Moves update the hovered segment and the remembered x that the tooltip
 * lookup uses; presses go through setSelectedIndex, which stores the choice before it calls the
 * listeners. Painting reads the option, icon, selection and hover state and draws the segments
 * from left to right. Icons and tooltips are matched to options by index and may be fewer than the
 * labels.
 */
#include "ui_kit/TessvaneDSPRadioButton.h"

#include "ui_kit/Fonts.h"
#include "ui_kit/Palette.h"

namespace TessvaneDSP
{
TessvaneDSPRadioButton::TessvaneDSPRadioButton()
{
    setInterceptsMouseClicks (true, false);
}

void TessvaneDSPRadioButton::setOptions (const juce::StringArray& labels)
{
    options = labels;
    selectedIndex = 0;
    repaint();
}

void TessvaneDSPRadioButton::setOptionIcons (std::vector<std::unique_ptr<juce::Drawable>> icons)
{
    optionIcons = std::move (icons);
    repaint();
}

void TessvaneDSPRadioButton::setOptionTooltips (const juce::StringArray& tooltips)
{
    optionTooltips = tooltips;
    repaint();
}

void TessvaneDSPRadioButton::setSelectedIndex (int index, juce::NotificationType notification)
{
    // The equality test stops a listener that sets the same index again from looping; with no
    // options every index is out of range.
    if (index < 0 || index >= options.size() || index == selectedIndex)
        return;

    selectedIndex = index;
    repaint();

    if (notification != juce::dontSendNotification)
        listeners.call ([this, index] (Listener& l) { l.radioButtonSelectionChanged (this, index); });
}

void TessvaneDSPRadioButton::addListener (Listener* l)    { listeners.add (l); }
void TessvaneDSPRadioButton::removeListener (Listener* l) { listeners.remove (l); }

int TessvaneDSPRadioButton::optionAtX (int x) const
{
    const auto n = options.size();
    if (n == 0)
        return -1;

    // A width of 300 with 3 options makes segments of 100: x = 150 gives 1, and x = 300 gives 3,
    // which the clamp brings back to 2.
    const auto segmentWidth = (float) getWidth() / (float) n;
    const auto index = segmentWidth > 0.0f ? (int) std::trunc ((float) x / segmentWidth) : 0;
    return juce::jlimit (0, n - 1, index);
}

juce::String TessvaneDSPRadioButton::getTooltip()
{
    // A tooltip request carries no mouse position, so the x from the last move or press stands in
    // for it.
    const auto index = options.isEmpty() ? selectedIndex : optionAtX (lastMouseX);
    return juce::isPositiveAndBelow (index, optionTooltips.size()) ? optionTooltips[index] : juce::String();
}

void TessvaneDSPRadioButton::mouseMove (const juce::MouseEvent& e)
{
    lastMouseX = e.x;
    const auto hovered = optionAtX (e.x);
    // Repaints on a change of segment, not on each pixel of movement.
    if (hovered != hoveredIndex)
    {
        hoveredIndex = hovered;
        repaint();
    }
}

void TessvaneDSPRadioButton::mouseExit (const juce::MouseEvent&)
{
    hoveredIndex = -1;
    repaint();
}

void TessvaneDSPRadioButton::mouseDown (const juce::MouseEvent& e)
{
    lastMouseX = e.x;
    if (options.isEmpty())
        return;

    setSelectedIndex (optionAtX (e.x), juce::sendNotificationAsync);
}

void TessvaneDSPRadioButton::paint (juce::Graphics& g)
{
    const auto n = options.size();
    if (n == 0)
        return;

    const auto s = scale;
    const auto corner = std::round (4.0f * s);
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.fillRoundedRectangle (0.0f, std::round (2.0f * s), w, h, corner);

    g.setColour (Palette::controlInactive.withAlpha (0.3f));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), corner, 1.0f);

    const auto nominalWidth = w / (float) n;
    auto x0 = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        // Rounding in the running x0 could push the last segment past the right edge; the minimum
        // trims it.
        const auto segmentWidth = juce::jmin (w - x0, nominalWidth);
        const juce::Rectangle<float> segment (x0, 0.0f, segmentWidth, h);
        const auto first = i == 0;
        const auto last = i == n - 1;

        // The flags round the left corners of the first segment and the right corners of the last;
        // a single option gets all four.
        juce::Path shape;
        shape.addRoundedRectangle (segment.getX(), segment.getY(), segment.getWidth(), segment.getHeight(),
                                   juce::jmin (corner, segmentWidth / 2.0f), juce::jmin (corner, h / 2.0f),
                                   first, last, first, last);

        const auto selected = i == selectedIndex;
        const auto hovered = i == hoveredIndex;
        const auto centre = segment.getCentre();

        if (selected || hovered)
        {
            // A selected segment gets a solid fill under the glow; a merely hovered one gets the
            // fainter glow and the sheen alone.
            if (selected)
            {
                g.setColour (hovered ? Palette::controlHover : Palette::controlActive);
                g.fillPath (shape);
            }

            const auto glow = juce::Colour::fromRGBA (255, 255, 255, (juce::uint8) (selected ? 15 : 10));
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x00ffffffu), centre, glow, segment.getTopRight(), true));
            g.fillPath (shape);

            g.setGradientFill (juce::ColourGradient (juce::Colour (0x14ffffffu), centre.x, segment.getY(),
                                                     juce::Colour (0x00000000u), centre.x, segment.getBottom(), false));
            g.fillPath (shape);
        }

        if (! last)
        {
            g.setColour (Palette::controlInactive.withAlpha (0.3f));
            g.drawLine (x0 + segmentWidth, 1.0f, x0 + segmentWidth, h - 1.0f, 1.0f);
        }

        const auto contentColour = selected ? juce::Colours::white : Palette::textPrimary;
        const auto* icon = juce::isPositiveAndBelow (i, (int) optionIcons.size()) ? optionIcons[(size_t) i].get()
                                                                                  : nullptr;
        if (icon != nullptr)
        {
            // Recolouring changes the drawable itself, so it works on a copy; the stored icon
            // keeps its black parts for the next paint, which may need the other colour.
            auto copy = icon->createCopy();
            copy->replaceColour (juce::Colours::black, contentColour);
            copy->drawWithin (g, segment.reduced (4.0f * s), juce::RectanglePlacement::centred, 1.0f);
        }
        else
        {
            g.setColour (contentColour);
            g.setFont (makeFont (18.0f * s));
            g.drawText (options[i], segment, juce::Justification::centred, true);
        }

        x0 += segmentWidth;
    }
}
} // namespace TessvaneDSP
