/*
 * Keeps marked-up text in three stages: the source string, the parsed attributed string and the
 * layout. A setter that changes something reparses at once, but the layout waits for
 * layoutForWidth, called by the owner or by paint. Until then getLayout() still describes the
 * former text.
 */
#include "ui_kit/RichTextComponent.h"

#include "ui_kit/RichTextMarkup.h"

namespace TessvaneDSP
{
namespace
{
    // Tall enough that the height does not limit the number of lines.
    constexpr float unlimitedHeight = 10000000.0f;
}

RichTextComponent::RichTextComponent()
{
    attributedText.setJustification (juce::Justification::topLeft);
    attributedText.setWordWrap (juce::AttributedString::byWord);
}

void RichTextComponent::setText (const juce::String& text)
{
    if (text == markupText)
        return;

    markupText = text;
    rebuild();
}

void RichTextComponent::setFont (const juce::Font& newFont)
{
    if (newFont == font)
        return;

    font = newFont;
    rebuild();
}

void RichTextComponent::setTextColour (juce::Colour colour)
{
    if (colour == textColour)
        return;

    textColour = colour;
    rebuild();
}

void RichTextComponent::rebuild()
{
    attributedText = parseMarkup (markupText, font, textColour);
    ++rebuildCount;
    needsLayout = true;
    repaint();
}

void RichTextComponent::layoutForWidth (int width)
{
    if (! needsLayout && width == layoutWidth)
        return;

    layout.createLayout (attributedText, (float) width, unlimitedHeight);
    needsLayout = false;
    layoutWidth = width;
}

void RichTextComponent::paint (juce::Graphics& g)
{
    layoutForWidth (juce::jmax (getWidth(), 1));
    layout.draw (g, {});
}

void RichTextComponent::resized()
{
    // Marks the layout stale even if the width stayed the same; the next layoutForWidth remakes
    // it.
    needsLayout = true;
}
} // namespace TessvaneDSP
