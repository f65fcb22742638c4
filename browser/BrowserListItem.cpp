/*
 * Draws one row of the browser's list and passes its mouse events on through callbacks. The kind
 * given at construction decides the look: a heading is a line with dim text, other rows can be
 * highlighted, and a room adds a coloured dot and, while busy, a spinner. The row runs no timer of
 * its own: the spinner moves only when setBusy() is called with a new angle.
 */
#include "browser/BrowserListItem.h"

#include "ui_kit/Fonts.h"
#include "ui_kit/Palette.h"

using namespace TessvaneDSP;

BrowserListItem::BrowserListItem (Kind k, juce::String rowId, juce::String rowText, juce::Colour dot,
                                  bool current, bool selected, float s)
    : kind (k), id (std::move (rowId)), text (std::move (rowText)), dotColour (dot),
      isCurrent (current), isSelected (selected), scale (s)
{
    setName (id);
    setRepaintsOnMouseActivity (true);
}

void BrowserListItem::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    if (kind == Kind::heading)
    {
        g.setColour (Palette::panelOutline.withAlpha ((juce::uint8) 0x8c));
        g.drawLine (6.0f * scale, 0.0f, w - 6.0f * scale, 0.0f, juce::jmax (scale, 1.0f));
        g.setColour (Palette::textDisabled);
        g.setFont (makeFont (14.0f * scale));
        // The margin is cut to whole pixels on both sides: at scale 1.25 it is 7, leaving 186 of a
        // 200 pixel row. A row narrower than its margins gets width 0, not a negative one.
        g.drawText (text, juce::Rectangle<int> ((int) (6 * scale), 0, juce::jmax (0, getWidth() - 2 * (int) (6 * scale)), getHeight()),
                    juce::Justification::centredLeft, true);
        return;
    }

    const auto highlighted = isCurrent || isSelected;

    // A current or selected row keeps its stronger tint under the mouse; hovering alone gives half
    // of it.
    if (highlighted || isMouseOver (false))
    {
        g.setColour (Palette::controlActive.withAlpha ((juce::uint8) (highlighted ? 0x33 : 0x1a)));
        g.fillRect (2.0f * scale, 1.0f * scale, juce::jmax (0.0f, w - 4.0f * scale), juce::jmax (0.0f, h - 2.0f * scale));
    }

    auto textStart = 6.0f * scale;

    if (kind == Kind::room)
    {
        g.setColour (dotColour);
        g.fillEllipse (10.0f * scale - 3.0f * scale, h / 2 - 3.0f * scale, 6.0f * scale, 6.0f * scale);
        textStart = 20.0f * scale;
    }

    g.setColour (highlighted ? Palette::controlActive : Palette::textPrimary);
    g.setFont (makeFont (18.0f * scale));
    g.drawText (text, juce::Rectangle<float> (textStart, 1.0f * scale, juce::jmax (0.0f, w - textStart), juce::jmax (0.0f, h - 2.0f * scale)),
                juce::Justification::centredLeft, true);

    if (kind == Kind::room && busy)
    {
        const auto r = 4.5f * scale;
        const juce::Point<float> centre (w - 9.0f * scale, h / 2);
        g.setColour (Palette::controlActive.withAlpha ((juce::uint8) 0x40));
        g.drawEllipse (centre.x - r, centre.y - r, 2 * r, 2 * r, juce::jmax (0.9f * scale, 1.0f));

        // The arc spans 3.926991 radians, 225 degrees, clockwise from the angle last given to
        // setBusy().
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, r, r, 0.0f, spinnerAngle, spinnerAngle + 3.926991f, true);
        g.setColour (Palette::controlActive);
        g.strokePath (arc, juce::PathStrokeType (juce::jmax (1.3f * scale, 1.2f), juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
    }
}

void BrowserListItem::mouseDown (const juce::MouseEvent&)
{
    // Acts on the press, not the release; headings ignore it.
    if (kind != Kind::heading && onClick)
        onClick();
}

void BrowserListItem::mouseEnter (const juce::MouseEvent&)
{
    // The callback must leave this row alive, because repaint() follows it.
    if (onMouseEnter)
        onMouseEnter();

    repaint();
}

void BrowserListItem::mouseExit (const juce::MouseEvent&)
{
    if (onMouseExit)
        onMouseExit();

    repaint();
}

void BrowserListItem::setBusy (bool isBusy, float angle)
{
    // An idle row stores the angle without repainting, so calling this repeatedly on idle rows
    // costs no drawing; only the change from busy to idle repaints, to remove the spinner.
    if (! isBusy)
    {
        spinnerAngle = angle;

        if (busy)
        {
            busy = false;
            repaint();
        }

        return;
    }

    // Compared before the fields are overwritten: a row that turns busy repaints even at an
    // unchanged angle, and a busy one only when the angle has moved.
    const auto changed = ! busy || std::abs (angle - spinnerAngle) > 0.0001f;
    busy = true;
    spinnerAngle = angle;

    if (changed)
        repaint();
}
