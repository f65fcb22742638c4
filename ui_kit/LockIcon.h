#pragma once

#include <juce_graphics/juce_graphics.h>

namespace TessvaneDSP
{
/** Paints the embedded padlock fitted into the area (grown to at least 2 x 2 px) in the colour;
    the colour's alpha becomes the drawing opacity. Message thread only. */
void drawLockIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);
} // namespace TessvaneDSP
