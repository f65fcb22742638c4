#pragma once

#include <juce_graphics/juce_graphics.h>

namespace TessvaneDSP
{
/** The kit's three embedded typefaces, each made once from its font resource on first use.
    Each may be null when the resource cannot be turned into a typeface. */
juce::Typeface::Ptr getDefaultTypeface();   // Montserrat Regular
juce::Typeface::Ptr getMediumTypeface();    // Montserrat Medium
juce::Typeface::Ptr getTooltipTypeface();   // Roboto Mono Medium

/** A typeface from an embedded font resource; null when the resource is missing, empty or not a
    font. */
juce::Typeface::Ptr loadEmbeddedTypeface (const char* resourceName);

/** Text font: the default typeface at the given height and JUCE style flags. */
juce::Font makeFont (float height, int styleFlags = juce::Font::plain);

/** Font for numbers (meters, scales, value boxes, visualiser labels, footer). */
juce::Font makeNumericFont (float height);

/** The medium-weight font (room browser). */
juce::Font makeMediumFont (float height);

/** The factories above with the typeface given, for callers that hold their own (and for the
    fallback when a typeface is missing: pass null). */
juce::Font makeFontOn (juce::Typeface::Ptr typeface, float height, int styleFlags);
juce::Font makeNumericFontOn (juce::Typeface::Ptr typeface, float height);
} // namespace TessvaneDSP
