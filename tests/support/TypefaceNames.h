#pragma once

#include <juce_graphics/juce_graphics.h>

/** A typeface's family and style as one name, e.g. "Montserrat Medium", alike on every system:
    on Linux JUCE names a typeface by family and style, while JUCE 7's Windows typeface takes the
    font's full name (family and style together) and leaves the style empty. */
inline juce::String fullTypefaceName (const juce::String& name, const juce::String& style)
{
    return (name + " " + style).trim();
}

inline juce::String fullTypefaceName (const juce::Typeface::Ptr& typeface)
{
    return typeface == nullptr ? juce::String() : fullTypefaceName (typeface->getName(), typeface->getStyle());
}

inline juce::String fullTypefaceName (const juce::Font& font)
{
    return fullTypefaceName (font.getTypefacePtr());
}
