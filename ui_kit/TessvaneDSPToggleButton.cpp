/*
 * Draws an on/off button whose look is worked out afresh on each paint from stored settings, the
 * toggle state, the mouse state and the current scale. The setters store their values and request
 * a repaint, so they can be called in any order. Painting goes from back to front: shadow, body,
 * then icon and text inside an inset content area. When on, the body asks makeStereoGradient for a
 * fill and falls back to a flat colour if it gets none.
 */
#include "ui_kit/TessvaneDSPToggleButton.h"

#include "ui_kit/Fonts.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"

namespace TessvaneDSP
{
TessvaneDSPToggleButton::TessvaneDSPToggleButton (const juce::String& buttonName)
    : juce::ToggleButton (buttonName)
{
}

void TessvaneDSPToggleButton::setIcons (std::unique_ptr<juce::Drawable> newOnIcon,
                                        std::unique_ptr<juce::Drawable> newOffIcon)
{
    onIcon = std::move (newOnIcon);
    offIcon = std::move (newOffIcon);
    repaint();
}

// Calling this once makes the pair replace the button text for good, even if both strings are
// empty, since nothing here clears useOnOffTexts.
void TessvaneDSPToggleButton::setOnOffTexts (const juce::String& newOnText, const juce::String& newOffText)
{
    onText = newOnText;
    offText = newOffText;
    useOnOffTexts = true;
    repaint();
}

void TessvaneDSPToggleButton::setGradientMode (int mode)
{
    gradientMode = mode;
    repaint();
}

void TessvaneDSPToggleButton::setIconSize (float width, float height)
{
    iconWidth = width;
    iconHeight = height;
    repaint();
}

void TessvaneDSPToggleButton::setKeepIconColours (bool shouldKeep)
{
    if (keepIconColours == shouldKeep)
        return;

    keepIconColours = shouldKeep;
    repaint();
}

// Static and free of button state, so it works for a body area of any origin. Modes 1 and 2 run
// left to right, 3 and 4 top to bottom; the even modes swap the end colours. Mode 4, for example,
// starts with stereoRight at the top and ends with stereoLeft at the bottom.
std::optional<juce::ColourGradient> TessvaneDSPToggleButton::makeStereoGradient (int mode, juce::Rectangle<float> body,
                                                                                 bool hot)
{
    if (mode < 1 || mode > 4)
        return std::nullopt;

    const auto horizontal = mode <= 2;
    const auto leftToRight = mode == 1 || mode == 3;
    const auto start = leftToRight ? Palette::stereoLeft : Palette::stereoRight;
    const auto end = leftToRight ? Palette::stereoRight : Palette::stereoLeft;

    const auto from = horizontal ? juce::Point<float> (body.getX(), body.getCentreY())
                                 : juce::Point<float> (body.getCentreX(), body.getY());
    const auto to = horizontal ? juce::Point<float> (body.getRight(), body.getCentreY())
                               : juce::Point<float> (body.getCentreX(), body.getBottom());

    // Hover raises alpha by 30 percent, capped before the narrowing cast so it cannot wrap: 200
    // gives 260, stored as 255. Opaque colours stay as they are.
    const auto boost = [hot] (juce::Colour c) {
        return hot ? c.withAlpha ((juce::uint8) juce::jmin (255, (int) ((float) c.getAlpha() * 1.3f))) : c;
    };

    juce::ColourGradient gradient (boost (start), from, boost (end), to, false);
    gradient.addColour (0.5, boost (Palette::stereoCenter));
    return gradient;
}

void TessvaneDSPToggleButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto s = scale;
    const auto corner = std::round (4.0f * s);
    const auto hot = isMouseOver() || shouldDrawButtonAsHighlighted;
    const auto on = getToggleState();
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const juce::Rectangle<float> body (0.0f, 0.0f, w, h);

    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.fillRoundedRectangle (0.0f, std::round (2.0f * s), w, h, corner);

    if (on)
    {
        if (auto gradient = makeStereoGradient (gradientMode, body, hot))
            g.setGradientFill (*gradient);
        else
            g.setColour (hot ? Palette::controlHover : Palette::controlActive);

        g.fillRoundedRectangle (body, corner);
        drawHoverSheen (g, body, corner);
    }
    else
    {
        g.setColour (Palette::backgroundMain);
        g.fillRoundedRectangle (body, corner);

        if (hot)
            drawHoverSheen (g, body, corner);

        g.setColour (Palette::controlInactive.withAlpha (0.3f));
        // The half-pixel inset centres the 1 px line on whole pixels at scale 1 and keeps it
        // inside the bounds; jmax stops a tiny button from giving a negative size.
        g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), corner, 1.0f);
    }

    const auto sideInset = (int) std::round (8.0f * s);
    const auto topInset = (int) std::round (4.0f * s);
    juce::Rectangle<int> content (sideInset, topInset, juce::jmax (0, getWidth() - 2 * sideInset),
                                  juce::jmax (0, getHeight() - 2 * topInset));

    const auto contentColour = hot ? juce::Colours::white : (on ? Palette::textPrimary : Palette::textSecondary);
    const auto text = useOnOffTexts ? (on ? onText : offText) : getButtonText();

    // The on icon also serves the off state when no off icon is set. The reverse does not hold:
    // with only an off icon, the on state shows none.
    const juce::Drawable* icon = nullptr;
    if (on && onIcon != nullptr)
        icon = onIcon.get();
    else if (! on && offIcon != nullptr)
        icon = offIcon.get();
    else if (onIcon != nullptr)
        icon = onIcon.get();

    auto textArea = content;

    if (icon != nullptr)
    {
        // The 10 px margin is added and the sum truncated before scaling. An icon width of 16 at
        // scale 1.5 gives 26, then 39 px, the same as the default box. Both sizes must be
        // positive, or the default applies.
        int bw, bh;
        if (iconWidth > 0.0f && iconHeight > 0.0f)
        {
            bw = (int) std::round (std::trunc (iconWidth + 10.0f) * s);
            bh = (int) std::round (std::trunc (iconHeight + 10.0f) * s);
        }
        else
        {
            bw = bh = (int) std::round (26.0f * s);
        }

        juce::Rectangle<int> slot;
        if (text.isNotEmpty())
        {
            // With text, the icon takes the left edge and the text is later centred in what
            // remains, not in the whole button. The clamps keep the area's width from going
            // negative.
            slot = textArea.removeFromLeft (juce::jmin (textArea.getWidth(), bw));
            textArea.removeFromLeft (juce::jmin (textArea.getWidth(), (int) std::round (4.0f * s)));
        }
        else
        {
            slot = content;
        }

        const juce::Rectangle<float> box ((float) slot.getX() + ((float) slot.getWidth() - (float) bw) / 2.0f,
                                          (float) content.getY() + ((float) content.getHeight() - (float) bh) / 2.0f,
                                          (float) bw, (float) bh);

        // Recolouring changes the drawable, so it is done on a copy. The stored icon keeps its
        // black parts, which the next paint may need to replace with a different content colour.
        auto copy = icon->createCopy();
        if (! keepIconColours)
            copy->replaceColour (juce::Colours::black, contentColour);
        copy->drawWithin (g, box, juce::RectanglePlacement::centred, 1.0f);
    }

    if (text.isNotEmpty())
    {
        g.setColour (contentColour);
        g.setFont (makeFont (18.0f * s));
        g.drawText (text, textArea, juce::Justification::centred, false);
    }
}
} // namespace TessvaneDSP
