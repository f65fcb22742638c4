#pragma once

#include "ui_kit/TessvaneDSPComponent.h"

namespace TessvaneDSP
{
/** The dialog frame's close button: the embedded close icon in its own colours, dimmed when
    disabled. Without the icon resource it paints nothing but still works. */
class TessvaneDSPCloseIconButton : public juce::Button,
                                   public TessvaneDSPComponent
{
public:
    TessvaneDSPCloseIconButton();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Opacity of the icon in the given state (also depends on whether the button is enabled). */
    float getIconOpacity (bool highlighted, bool down) const;

    /** The square the icon is drawn in, in local coordinates. */
    juce::Rectangle<float> getIconArea() const;

    std::unique_ptr<juce::Drawable> icon;

    /** Largest icon side in pixels; 0 means as large as the button allows. */
    float iconSize = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessvaneDSPCloseIconButton)
};
} // namespace TessvaneDSP
