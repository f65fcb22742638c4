#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TessvaneDSP
{
/** A one-line label that draws its text in its own font and colour, whatever the look-and-feel
    does for labels: a text wider than the box is never squeezed, it is shortened at its end with
    an ellipsis and the whole text becomes the label's tooltip.

    Message thread only. */
class SingleLineLabel : public juce::Label
{
public:
    SingleLineLabel();

    void paint (juce::Graphics&) override;

    /** The whole text while it is shortened, else nothing. */
    juce::String getTooltip() override;

    /** True when the text does not fit the box in the label's font. */
    bool isShortened() const;

private:
    juce::Rectangle<int> textArea() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingleLineLabel)
};
} // namespace TessvaneDSP
