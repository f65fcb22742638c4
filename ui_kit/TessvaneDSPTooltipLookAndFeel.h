#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TessvaneDSP
{
/** Look-and-feel of the editor's tooltip window: pale boxes with wrapped monospaced text. */
class TessvaneDSPTooltipLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TessvaneDSPTooltipLookAndFeel() = default;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** The tooltip typeface at 11 x scale, or JUCE's default font when the typeface is missing. */
    juce::Font getTooltipFont() const;

    float scale = 1.0f;

private:
    juce::TextLayout layoutText (const juce::String& text, float maxWidth) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessvaneDSPTooltipLookAndFeel)
};
} // namespace TessvaneDSP
