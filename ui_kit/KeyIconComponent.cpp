/*
 * Tracks one press from mouseDown to its end in mouseUp or mouseExit, reporting both through
 * onPressChanged, with pressed ensuring a single end report.
 */
#include "ui_kit/KeyIconComponent.h"

namespace TessvaneDSP
{
KeyIconComponent::KeyIconComponent (const juce::String& componentName)
    : PlainIconComponent (componentName)
{
}

void KeyIconComponent::mouseDown (const juce::MouseEvent&)
{
    pressTime = clock();
    pressed = true;

    if (onPressChanged != nullptr)
        onPressChanged (true);
}

void KeyIconComponent::mouseUp (const juce::MouseEvent& e)
{
    // mouseExit may have ended this press already.
    if (! pressed)
        return;

    pressed = false;
    if (onPressChanged != nullptr)
        onPressChanged (false);

    // A long hold only shows and ends the press; a short one is also a click.
    if (clock() - pressTime <= clickMaxMs && ! e.mouseWasDraggedSinceMouseDown() && onClick != nullptr)
        onClick();
}

void KeyIconComponent::mouseExit (const juce::MouseEvent&)
{
    // While a button is still held, leaving the icon keeps the press alive for mouseUp to end.
    if (pressed && ! anyMouseButtonDown())
    {
        pressed = false;
        if (onPressChanged != nullptr)
            onPressChanged (false);
    }

    repaint();
}

void KeyIconComponent::paint (juce::Graphics& g)
{
    paintIcon (g, keyIcon.get());
}
} // namespace TessvaneDSP
