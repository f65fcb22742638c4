#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** Where the output panel's knob, eight meters, four icons and dB scale go, as a pure function
    of the panel's size and UI scale, so the panel and the host tests share it. Panel
    coordinates; scaled lengths are rounded half away from zero. Any thread. */
namespace OutputPanelLayout
{
    struct Cells
    {
        juce::Rectangle<int> knob;
        std::array<juce::Rectangle<int>, 8> meters;   // input L, R, direct L, R, room L, R, output L, R
        std::array<juce::Rectangle<int>, 4> icons;    // input, direct, room, output
        juce::Rectangle<int> scale;

        /** Where a meter draws its bar (it keeps 8 x scale on the left for its marker). */
        juce::Rectangle<int> barOf (int meter, float uiScale) const noexcept
        {
            const auto m = meters[(size_t) meter];
            const auto inset = (int) std::round (8.0f * uiScale);
            return m.withTrimmedLeft (juce::jmin (m.getWidth(), inset)).withTrimmedTop (juce::jmin (m.getHeight(), inset));
        }
    };

    inline Cells compute (int width, int height, float s, int padding = 8) noexcept
    {
        const auto r = [s] (float v) { return (int) std::round (v * s); };

        const auto p = r ((float) padding);
        const juce::Rectangle<int> c (p, p, juce::jmax (0, width - 2 * p), juce::jmax (0, height - 2 * p));

        Cells cells;
        int rest = c.getHeight();
        const int k = juce::jmin (rest, r (140.0f));
        cells.knob = { c.getX(), c.getY(), c.getWidth(), k };
        rest -= k;
        const int g = juce::jmin (rest, r (10.0f));
        rest -= g;
        const int meterTop = c.getY() + k + g;
        const int a = juce::jmin (rest, r (4.0f));
        rest -= a;
        const int i = juce::jmin (rest, r (24.0f));
        rest -= i;
        const int H = rest;

        const int half = (r (24.0f) - r (4.0f)) / 2;
        const int mw = r (8.0f) + half;
        const int pw = r (4.0f) + 2 * half;
        const int gw = r (8.0f) + 3 * r (12.0f) + 4 * pw;
        const int groupX = c.getX() + (c.getWidth() - gw) / 2;

        for (int pair = 0; pair < 4; ++pair)
        {
            const int bx = groupX + pair * (pw + r (12.0f));
            cells.meters[(size_t) (2 * pair)] = { bx - r (8.0f), meterTop, mw, H };
            cells.meters[(size_t) (2 * pair + 1)] = { bx + r (4.0f) + half - r (8.0f), meterTop, mw, H };
            cells.icons[(size_t) pair] = { groupX + pair * (r (24.0f) + r (12.0f)), meterTop + H + juce::jmin (i, r (4.0f)), r (24.0f), r (24.0f) };
        }

        cells.scale = { groupX + 4 * pw + 3 * r (12.0f), meterTop, r (32.0f), H + r (4.0f) + r (24.0f) };
        return cells;
    }
}
