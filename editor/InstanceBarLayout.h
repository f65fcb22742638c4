#pragma once

#include <juce_graphics/juce_graphics.h>

/** Where the instance bar puts its two icons, in the bar's own coordinates: the eye takes the
    rightmost 28 x scale pixels, then a gap of 4 x scale, then the key. Products are rounded.
    Any thread (pure maths); the host tests click the icons from it. */
namespace InstanceBarLayout
{
    struct Cells
    {
        juce::Rectangle<int> hideIcon, keyIcon;
    };

    inline Cells compute (int width, int height, float scale) noexcept
    {
        const auto m = juce::jmin (width, juce::roundToInt (28.0f * scale));
        auto remaining = width - m;
        remaining -= juce::jmin (remaining, juce::roundToInt (4.0f * scale));
        const auto k = juce::jmin (juce::roundToInt (28.0f * scale), remaining);
        return { { width - m, 0, m, height }, { remaining - k, 0, k, height } };
    }
}
