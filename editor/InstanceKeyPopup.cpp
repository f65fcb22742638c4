/*
 * Draws the legend's rows and the rounded frame around them. The content keeps its rows const, so
 * painting needs nothing but the snapshot; the container owns the content and stretches it over
 * its whole area. Row i starts at i x 28 x scale, so whoever sizes the container must allow for
 * the number of rows.
 */
#include "editor/InstanceKeyPopup.h"

#include "editor/InstanceAppearance.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/Palette.h"

using TessvaneDSP::Palette;

InstanceKeyPopupContent::InstanceKeyPopupContent (std::vector<InstanceKeyRow> r, float s)
    : rows (std::move (r)), scale (s)
{
}

void InstanceKeyPopupContent::paint (juce::Graphics& g)
{
    const auto s = scale;
    const auto R = rowHeight * s;
    const auto width = (float) getWidth();

    // The outline colour brightened by 0.3: each channel 255 - (255 - c) / 1.3.
    const auto separator = juce::Colour (0xff424e58);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto y0 = (float) i * R;

        // Drawn first, so that the dot and the text lie on top; 0x1f is about 12 % opacity.
        if (row.isThisInstance)
        {
            g.setColour (Palette::controlActive.withAlpha ((juce::uint8) 0x1f));
            g.fillRect (0.0f, y0, width, R);
        }

        drawInstanceDot (g, 13.0f * s, y0 + R / 2.0f, 5.0f * s, row.colour, row.isThisInstance);

        g.setFont (TessvaneDSP::makeFont (14.0f * s));
        g.setColour (row.isThisInstance ? Palette::textPrimary : Palette::textSecondary);
        // Leaves the right end to the sync dot: at width 240 and scale 1 the text covers x 24 to
        // 216 and the dot 222.5 to 229.5.
        g.drawText (row.name, juce::roundToInt (24.0f * s), juce::roundToInt (y0), juce::roundToInt (width - 48.0f * s),
                    juce::roundToInt (R), juce::Justification::centredLeft, true);

        const auto dot = juce::Rectangle<float> (7.0f * s, 7.0f * s).withCentre ({ width - 14.0f * s, y0 + R / 2.0f });

        if (row.syncEnabled)
        {
            g.setColour (Palette::controlActive);
            g.fillEllipse (dot);
        }
        else
        {
            g.setColour (Palette::textDisabled);
            g.drawEllipse (dot, s);
        }

        if (i + 1 < rows.size())
        {
            g.setColour (separator);
            g.drawLine (0.0f, y0 + R, width, y0 + R, 1.0f);
        }
    }
}

//==================================================================================================
InstanceKeyPopupContainer::InstanceKeyPopupContainer (std::unique_ptr<InstanceKeyPopupContent> c)
    : content (std::move (c))
{
    // Without content the container still works and shows an empty frame.
    if (content != nullptr)
        addAndMakeVisible (*content);
}

void InstanceKeyPopupContainer::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (Palette::backgroundMain);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (Palette::controlInactive.withAlpha ((juce::uint8) 0x4c));
    // Inset by half a pixel, so that the 1-pixel stroke lies wholly inside the bounds instead of
    // being half clipped.
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);
}

void InstanceKeyPopupContainer::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds());
}
