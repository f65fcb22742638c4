#include "editor/SyncIconComponent.h"

#include "core/LumiscaAudioProcessor.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"

SyncIconComponent::SyncIconComponent (LumiscaAudioProcessor& p)
    : processor (p),
      syncOnIcon (TessvaneDSP::loadEmbeddedDrawable ("syncon_svg")),
      syncOffIcon (TessvaneDSP::loadEmbeddedDrawable ("syncoff_svg"))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void SyncIconComponent::paint (juce::Graphics& g)
{
    const auto* icon = processor.instanceSyncEnabled ? syncOnIcon.get() : syncOffIcon.get();
    if (icon == nullptr)
        return;

    using TessvaneDSP::Palette;
    const auto side = 16.0f * scale;
    const auto square = juce::Rectangle<float> (side, side).withCentre (getLocalBounds().toFloat().getCentre());
    TessvaneDSP::recolouredCopy (icon, juce::Colours::black, isMouseOver() ? Palette::textPrimary : Palette::textSecondary)
        ->drawWithin (g, square, juce::RectanglePlacement::centred, 1.0f);
}

void SyncIconComponent::mouseDown (const juce::MouseEvent&)
{
    processor.setInstanceSyncEnabled (! processor.instanceSyncEnabled);
    repaint();
}
