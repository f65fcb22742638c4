#pragma once

#include "ui_kit/TessvaneDSPComponent.h"

#include <optional>

namespace TessvaneDSP
{
/** On/off button with an optional pair of icons, on/off texts and a stereo-gradient look. */
class TessvaneDSPToggleButton : public juce::ToggleButton,
                                public TessvaneDSPComponent
{
public:
    explicit TessvaneDSPToggleButton (const juce::String& buttonName = {});

    /** Takes both icons (either may be null). Icons are recoloured to the content colour unless
        keepIconColours is set. */
    void setIcons (std::unique_ptr<juce::Drawable> newOnIcon, std::unique_ptr<juce::Drawable> newOffIcon);
    void setOnOffTexts (const juce::String& newOnText, const juce::String& newOffText);

    /** 0 plain fill; 1, 2 horizontal stereo gradients; 3, 4 vertical ones (see the .cpp). */
    void setGradientMode (int mode);

    /** Icon box size at scale 1 less 10 px of margin; 0 selects the default 26 px box. */
    void setIconSize (float width, float height);
    void setKeepIconColours (bool shouldKeep);

    /** The colour gradient of a mode over a body area; the plain case returns nothing. */
    static std::optional<juce::ColourGradient> makeStereoGradient (int mode, juce::Rectangle<float> body, bool hot);

    std::unique_ptr<juce::Drawable> onIcon, offIcon;
    juce::String onText, offText;
    bool useOnOffTexts = false;
    int gradientMode = 0;
    bool keepIconColours = false;
    float iconWidth = 0.0f, iconHeight = 0.0f;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessvaneDSPToggleButton)
};
} // namespace TessvaneDSP
