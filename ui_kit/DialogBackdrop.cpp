#include "ui_kit/DialogBackdrop.h"

#include "ui_kit/Palette.h"

namespace TessvaneDSP
{
DialogBackdrop::~DialogBackdrop()
{
    onClick = nullptr;
}

void DialogBackdrop::paint (juce::Graphics& g)
{
    g.fillAll (Palette::backgroundMain.withAlpha ((juce::uint8) 0xbf));
}

void DialogBackdrop::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}
} // namespace TessvaneDSP
