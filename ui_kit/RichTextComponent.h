#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TessvaneDSP
{
/** Word-wrapped text with bold and colour markup (see RichTextMarkup.h). The owner sets text,
    font and colour, calls layoutForWidth and sizes the component by getLayout().getHeight().

    Parsing happens once per change of text, font or colour; the layout is made again only when
    the width changes or after a rebuild or resize. */
class RichTextComponent : public juce::Component
{
public:
    RichTextComponent();

    void setText (const juce::String& text);
    void setFont (const juce::Font& newFont);
    void setTextColour (juce::Colour colour);

    const juce::String& getText() const noexcept            { return markupText; }
    const juce::AttributedString& getAttributedText() const noexcept { return attributedText; }

    /** Lays the text out for this width unless that layout is already current. */
    void layoutForWidth (int width);

    const juce::TextLayout& getLayout() const noexcept      { return layout; }
    int getLayoutWidth() const noexcept                      { return layoutWidth; }
    bool isLayoutStale() const noexcept                      { return needsLayout; }

    /** Parses made so far; lets tests see that an unchanged setter costs nothing. */
    int getRebuildCount() const noexcept                     { return rebuildCount; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void rebuild();

    juce::String markupText;
    juce::Font font { 14.0f };
    juce::Colour textColour { 0xffffffff };
    juce::AttributedString attributedText;
    juce::TextLayout layout;
    int layoutWidth = -1;
    bool needsLayout = true;
    int rebuildCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RichTextComponent)
};
} // namespace TessvaneDSP
