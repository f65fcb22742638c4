#pragma once

#include <juce_graphics/juce_graphics.h>

/** Where the preset save dialog's rows go inside its content area, as a pure function so the
    dialog and the host tests share it. Lengths are rounded half away from zero; each height is
    limited to what is left. Any thread. */
namespace PresetSaveDialogLayout
{
    struct Cells
    {
        juce::Rectangle<int> nameLabel, nameEditor, roomToggle, positionToggle, processingToggle;
        juce::Rectangle<int> buttonArea;   // what is left for the frame's button row
    };

    inline Cells compute (juce::Rectangle<int> area, float scale) noexcept
    {
        const auto r = [scale] (float v) { return (int) std::round (v * scale); };
        const auto take = [&area] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };

        Cells cells;
        cells.nameLabel = take (r (24.0f));
        take (r (4.0f));
        cells.nameEditor = take (r (28.0f));
        take (r (16.0f));
        cells.roomToggle = take (r (28.0f));
        cells.positionToggle = take (r (28.0f));
        cells.processingToggle = take (r (28.0f));
        take (r (16.0f));
        cells.buttonArea = area;
        return cells;
    }

    /** The frame's content area for a dialog of this size: 16 in from the sides, below the
        title row (34 high title text) and an 8 gap. */
    inline juce::Rectangle<int> contentAreaFor (int width, int height, float scale) noexcept
    {
        const auto r = [scale] (float v) { return (int) std::round (v * scale); };
        const auto titleRow = juce::jmax (r (34.0f + 16.0f), r (24.0f + 16.0f));
        const auto header = juce::jmin (titleRow + r (8.0f), height);
        const auto inset = r (16.0f);
        return { inset, header + inset, juce::jmax (width - 2 * inset, 0), juce::jmax (height - header - 2 * inset, 0) };
    }
}
