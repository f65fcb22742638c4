#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TessvaneDSP
{
/** The kit's hover highlight over a rounded box: a faint radial glow and a top-down sheen. */
void drawHoverSheen (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);

/** A drop-down field: dark rounded box, hover sheen, outline and a chevron centred in the
    rightmost arrowZoneWidth pixels (dimmer when disabled). */
void drawDropdownField (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize,
                        float arrowZoneWidth, bool mouseOver, bool enabled);

/** The kit's tick box, ticked or empty. */
void paintTickBox (juce::Graphics& g, juce::Rectangle<float> area, bool ticked, bool enabled,
                   bool highlighted, float scale);

/** An eighth note (the sign U+266A) as a filled path fitted in the area, for text whose fonts
    lack the sign. */
juce::Path makeEighthNotePath (juce::Rectangle<float> area);

/** Text drawn centred in the area in the current font and colour, with every eighth-note sign in
    it drawn as makeEighthNotePath, so it shows whatever fonts the system has. */
void drawTextWithNoteSigns (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area);

/** A copy of a drawable with one colour replaced; null for a null source. */
std::unique_ptr<juce::Drawable> recolouredCopy (const juce::Drawable* source, juce::Colour from,
                                                juce::Colour to);

/** A drawable from an embedded SVG resource; null when the resource is missing or unreadable. */
std::unique_ptr<juce::Drawable> loadEmbeddedDrawable (const char* resourceName);

/** A drawable from SVG bytes; null for no data or unreadable data. */
std::unique_ptr<juce::Drawable> drawableFromData (const void* data, size_t size);
} // namespace TessvaneDSP
