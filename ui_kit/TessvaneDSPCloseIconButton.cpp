/*
 * Draws the close icon centred in a square that getIconArea derives from the button's size, and
 * fades it by state through getIconOpacity. paintButton may shrink that square further, but never
 * enlarges it.
 */
#include "ui_kit/TessvaneDSPCloseIconButton.h"

#include "ui_kit/KitPainting.h"

namespace TessvaneDSP
{
TessvaneDSPCloseIconButton::TessvaneDSPCloseIconButton()
    : juce::Button ("dialogPanelClose"), icon (loadEmbeddedDrawable ("close_svg"))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setClickingTogglesState (false);
}

float TessvaneDSPCloseIconButton::getIconOpacity (bool highlighted, bool down) const
{
    auto opacity = isEnabled() ? 1.0f : 0.45f;

    // Pressed wins over highlighted. An enabled button is already at 1, so jmin hides the
    // highlight there; a disabled one goes from 0.45 to 0.4725.
    if (down)
        opacity *= 0.9f;
    else if (highlighted)
        opacity = juce::jmin (1.0f, opacity * 1.05f);

    return opacity;
}

juce::Rectangle<float> TessvaneDSPCloseIconButton::getIconArea() const
{
    const auto inset = 0.5f * scale;
    const auto bounds = getLocalBounds().toFloat();
    const juce::Rectangle<float> area (bounds.getX() + inset, bounds.getY() + inset,
                                       juce::jmax (0.0f, bounds.getWidth() - 2.0f * inset),
                                       juce::jmax (0.0f, bounds.getHeight() - 2.0f * inset));

    auto side = juce::jmin (area.getWidth(), area.getHeight());
    // iconSize is a cap in pixels that is not multiplied by scale here, so whoever sets it must
    // include the scale, as the dialog panel does in resized.
    if (iconSize > 0.0f)
        side = juce::jmin (side, iconSize);

    return juce::Rectangle<float> (side, side).withCentre (area.getCentre());
}

void TessvaneDSPCloseIconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (icon == nullptr)
        return;

    // The icon is never drawn larger than its own size times the scale, so it keeps its proportion
    // to the frame at every zoom instead of staying at its 100 % size.
    auto area = getIconArea();
    const auto own = icon->getDrawableBounds();
    // An icon 16 units across at scale 1.5 grows to 24: in a square of 30 it is drawn at 24, in a
    // square of 20 it stays at 20. An icon with empty bounds gives 0 and leaves the area alone.
    const auto grown = juce::jmax (own.getWidth(), own.getHeight()) * scale;
    if (grown > 0.0f && grown < area.getWidth())
        area = area.withSizeKeepingCentre (grown, grown);

    icon->drawWithin (g, area, juce::RectanglePlacement::centred, getIconOpacity (highlighted, down));
}
} // namespace TessvaneDSP
