/*
 * Shows one of two eye drawables, both loaded at construction, and repaints only when setClosedEye
 * changes the state.
 */
#include "ui_kit/HideIconComponent.h"

#include "ui_kit/KitPainting.h"

namespace TessvaneDSP
{
// Either drawable is null if its resource cannot be loaded.
HideIconComponent::HideIconComponent()
    : PlainIconComponent ("hide"),
      closedEyeIcon (loadEmbeddedDrawable ("hide_svg")),
      openEyeIcon (loadEmbeddedDrawable ("show_svg"))
{
    setTooltip ("Show/hide instance bar");
}

void HideIconComponent::setClosedEye (bool closed)
{
    if (closed == closedEye)
        return;

    closedEye = closed;
    repaint();
}

void HideIconComponent::paint (juce::Graphics& g)
{
    paintIcon (g, closedEye ? closedEyeIcon.get() : openEyeIcon.get());
}
} // namespace TessvaneDSP
