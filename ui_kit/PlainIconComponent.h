#pragma once

#include "ui_kit/TessvaneDSPComponent.h"

#include <functional>

namespace TessvaneDSP
{
/** Base of the kit's clickable icons: pointing-hand cursor, tooltip, onClick on mouse down, and
    paintIcon, which draws an icon in the text colours (brighter under the mouse). */
class PlainIconComponent : public juce::Component,
                           public TessvaneDSPComponent,
                           public juce::SettableTooltipClient
{
public:
    explicit PlainIconComponent (const juce::String& componentName);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    /** Draws a copy of the drawable, black replaced by the text colour, fitted into a 16 x scale
        square centred in the bounds. */
    void paintIcon (juce::Graphics&, const juce::Drawable*);

    std::function<void()> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlainIconComponent)
};
} // namespace TessvaneDSP
