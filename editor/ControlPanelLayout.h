/*
 * Works down the panel with y as the next free position and rem as the height still left. Four
 * rows of fixed height come first, then two rows of knobs share the remainder, so a taller panel
 * enlarges only the knobs, up to their limit.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

/** Where the control panel's labels and controls go, as a pure function of the panel's size and
    UI scale, so the panel and the host tests share it. Panel coordinates; scaled lengths are
    rounded to the nearest integer. Any thread. */
namespace ControlPanelLayout
{
    struct Cells
    {
        juce::Rectangle<int> presetLabel, inputLabel, gainMatchLabel, distanceLabel, roomToneLabel, reverbTimeLabel;
        juce::Rectangle<int> presetField, inputToggle, gainMatchSelector;
        juce::Rectangle<int> attenuationToggle, distanceDelayToggle, binauralDelayToggle;
        juce::Rectangle<int> lowCutKnob, highCutKnob, reverbTimeKnob, fadeTimeKnob;
    };

    /** The panel's padding (8 at scale 1, rounded) is taken off every side first. */
    inline Cells compute (int width, int height, float scale, int padding = 8) noexcept
    {
        const auto r = [scale] (float v) { return juce::roundToInt (v * scale); };

        const auto p = r ((float) padding);
        const int x0 = p, y0 = p, W = juce::jmax (0, width - 2 * p), H = juce::jmax (0, height - 2 * p);

        Cells cells;
        const int rowH = r (34.0f), gap = r (8.0f), labelW = juce::jmin (W, r (80.0f));
        /* At scale 1 with x0 = 8 and W = 284, the label takes 80 and the gap 8, so the controls
           start at 96 and are 196 wide. */
        const int cx = x0 + labelW + juce::jmin (W - labelW, gap);
        const int cw = W - labelW - juce::jmin (W - labelW, gap);
        int y = y0, rem = H;

        const auto row = [&] (juce::Rectangle<int>& label, juce::Rectangle<int>* control)
        {
            /* A row is cut to the height left: with rem = 20 it gets 20 instead of 34, and 0 once
               rem is used up. */
            const int h = juce::jmin (rem, rowH);
            label = { x0, y, labelW, h };

            if (control != nullptr)
                *control = { cx, y, cw, h };

            return h;
        };

        const auto advance = [&] (int h)
        {
            /* The gap is cut too, so rem stops at 0: from 40, a row of 34 leaves a gap of 6, not
               8. */
            const int g = juce::jmin (rem - h, gap);
            y += h + g;
            rem -= h + g;
        };

        advance (row (cells.presetLabel, &cells.presetField));
        advance (row (cells.inputLabel, &cells.inputToggle));
        advance (row (cells.gainMatchLabel, &cells.gainMatchSelector));

        {
            const int h = row (cells.distanceLabel, nullptr);
            /* The last toggle takes what the division drops: at scale 1, cw = 197 gives widths of
               60, 60 and 61 with two gaps of 8. */
            const int third = (cw - 2 * gap) / 3;
            const int a = juce::jmin (cw, third);
            cells.attenuationToggle = { cx, y, a, h };
            const int g1 = juce::jmin (cw - a, gap);
            const int r1 = cw - a - g1;
            const int b = juce::jmin (r1, third);
            cells.distanceDelayToggle = { cx + a + g1, y, b, h };
            const int g2 = juce::jmin (r1 - b, gap);
            cells.binauralDelayToggle = { cx + a + g1 + b + g2, y, r1 - b - g2, h };
            advance (h);
        }

        const int labelH = juce::jmax (0, rowH);
        const int kgap = r (2.0f), vgap = r (4.0f);
        /* Each knob row gets half the height left after one gap. At scale 1, rem = 216 gives 106;
           rem = 300 would give 148, is held to 118, and the rest stays empty below. */
        const int knobH = juce::jmax (0, juce::jmin (r (118.0f), juce::jmax (0, rem - vgap) / 2));
        const int kl = juce::jmin (cw, (cw - kgap) / 2);
        const int rightX = cx + kl + juce::jmin (cw - kl, kgap);
        const int rightW = cw - kl - juce::jmin (cw - kl, kgap);

        cells.roomToneLabel = { x0, y, labelW, labelH };
        const int k1 = juce::jmin (rem, knobH);
        cells.lowCutKnob = { cx, y, kl, k1 };
        cells.highCutKnob = { rightX, y, rightW, k1 };
        rem -= k1;
        const int v = juce::jmin (rem, vgap);
        y += k1 + v;

        cells.reverbTimeLabel = { x0, y, labelW, labelH };
        /* rem still contains the gap just added to y, so v comes off here: 110 - 4 leaves 106. */
        const int k2 = juce::jmin (rem - v, knobH);
        cells.reverbTimeKnob = { cx, y, kl, k2 };
        cells.fadeTimeKnob = { rightX, y, rightW, k2 };
        return cells;
    }
}
