/*
 * Measures, places and paints tooltips. Both the bounds and the painting go through layoutText
 * with the same scaled font, so the text wraps when drawn as it did when measured. The scale must
 * therefore not change between the two steps.
 */
#include "ui_kit/TessvaneDSPTooltipLookAndFeel.h"

#include "ui_kit/Fonts.h"

namespace TessvaneDSP
{
juce::Font TessvaneDSPTooltipLookAndFeel::getTooltipFont() const
{
    return makeFontOn (getTooltipTypeface(), 11.0f * scale, juce::Font::plain);
}

juce::TextLayout TessvaneDSPTooltipLookAndFeel::layoutText (const juce::String& text, float maxWidth) const
{
    juce::AttributedString attributed;
    attributed.append (text, getTooltipFont(), juce::Colours::black);

    juce::TextLayout layout;
    // The huge height leaves only the width as a limit, so long text wraps into more lines.
    layout.createLayout (attributed, maxWidth, 10000000.0f);
    return layout;
}

juce::Rectangle<int> TessvaneDSPTooltipLookAndFeel::getTooltipBounds (const juce::String& tipText,
                                                                      juce::Point<int> screenPos,
                                                                      juce::Rectangle<int> parentArea)
{
    const auto maxW = (int) (300.0f * scale);
    const auto pad = (int) (8.0f * scale);
    const auto layout = layoutText (tipText, (float) (maxW - pad));

    // Rounding up keeps the last word from wrapping again: at scale 1, text 120.2 wide gives 8 +
    // 121 = 129, and drawTooltip lays it out in 129 - 8 = 121.
    const auto w = juce::jmin (maxW, pad + (int) std::ceil (layout.getWidth()));
    const auto h = pad + (int) std::ceil (layout.getHeight());

    // Centred on the pointer, then moved 5 px inside whichever side it crosses; the left edge is
    // tested first.
    auto x = screenPos.x - w / 2;
    if (x < parentArea.getX())
        x = parentArea.getX() + 5;
    else if (x + w > parentArea.getRight())
        x = parentArea.getRight() - w - 5;

    auto y = screenPos.y - h - 10;
    if (y < parentArea.getY())
        y = screenPos.y + 20;

    return { x, y, w, h };
}

void TessvaneDSPTooltipLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto p = (int) (4.0f * scale);
    const auto corner = 3.0f * scale;

    g.setColour (juce::Colour (0xffffffe1u));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, corner);
    g.setColour (juce::Colour (0xff505050u));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, corner, 1.0f);

    const auto layout = layoutText (text, (float) (width - 2 * p));
    layout.draw (g, { (float) p, (float) p, (float) (width - 2 * p), (float) (height - 2 * p) });
}
} // namespace TessvaneDSP
