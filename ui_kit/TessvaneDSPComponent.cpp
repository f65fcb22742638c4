/*
 * Stores a new UI scale and makes the component that carries it lay itself out and repaint.
 */
#include "ui_kit/TessvaneDSPComponent.h"

namespace TessvaneDSP
{
void TessvaneDSPComponent::setScale (float newScale)
{
    if (newScale == scale)
        return;

    scale = newScale;
    scaleChanged();

    if (auto* component = dynamic_cast<juce::Component*> (this))
    {
        // The bounds have not changed, so JUCE would not call resized by itself.
        component->resized();
        component->repaint();
    }
}
} // namespace TessvaneDSP
