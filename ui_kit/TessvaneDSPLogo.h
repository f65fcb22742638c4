#pragma once

#include "ui_kit/TessvaneDSPComponent.h"

namespace TessvaneDSP
{
/** Draws a logo drawable in one colour, filling the component's height, centred on whole pixels;
    without a drawable it paints a placeholder box. */
class TessvaneDSPLogo : public juce::Component,
                        public TessvaneDSPComponent
{
public:
    TessvaneDSPLogo (int naturalWidthAtScale1 = 0, int naturalHeightAtScale1 = 0);

    void setLogo (const void* svgData, size_t size);
    void setLogoColour (juce::Colour);

    /** The transform that paint applies to the drawable for the current size. */
    juce::AffineTransform getLogoTransform() const;

    void paint (juce::Graphics&) override;

    int naturalWidth = 0;
    int naturalHeight = 0;
    std::unique_ptr<juce::Drawable> logoDrawable;
    juce::Colour logoColour = juce::Colours::white;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessvaneDSPLogo)
};
} // namespace TessvaneDSP
