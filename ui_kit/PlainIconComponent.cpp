/*
 * Gives an icon its hover and click behaviour. No hover flag is kept: entering and leaving request
 * a repaint, and paintIcon, called while painting, picks the colour from the mouse state at that
 * moment.
 */
#include "ui_kit/PlainIconComponent.h"

#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"

namespace TessvaneDSP
{
PlainIconComponent::PlainIconComponent (const juce::String& componentName)
    : juce::Component (componentName)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PlainIconComponent::mouseDown (const juce::MouseEvent&)
{
    // Calling an empty std::function throws, so an icon without a handler ignores the click.
    if (onClick != nullptr)
        onClick();
}

void PlainIconComponent::mouseEnter (const juce::MouseEvent&) { repaint(); }
void PlainIconComponent::mouseExit (const juce::MouseEvent&)  { repaint(); }

void PlainIconComponent::paintIcon (juce::Graphics& g, const juce::Drawable* drawable)
{
    if (drawable == nullptr)
        return;

    const auto colour = isMouseOver() ? Palette::textPrimary : Palette::textSecondary;
    // At scale 1.5 the square is 24 pixels wide, whatever the component's size.
    const auto side = 16.0f * scale;
    const auto square = juce::Rectangle<float> (side, side).withCentre (getLocalBounds().toFloat().getCentre());

    recolouredCopy (drawable, juce::Colours::black, colour)->drawWithin (g, square, juce::RectanglePlacement::centred, 1.0f);
}
} // namespace TessvaneDSP
