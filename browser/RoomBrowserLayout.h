#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The room browser popup's geometry: pure formulas shared by the popup and the tests.

    Every length is given at UI scale 1; each term is scaled and truncated toward zero on its
    own (so 2 x 6 is twice the truncated 6 x scale). Any thread. */
namespace RoomBrowserLayout
{
    /** k x scale, truncated toward zero. */
    inline int px (float k, float scale)     { return (int) (k * scale); }

    inline constexpr int visibleRowsAtLeast = 10;

    /** The popup's size: three columns of 142, 162 and 312; rows of 28 for the longer of the
        bundle and room lists (at least ten, at most 384 high), the header, the bottom rows and
        the status bar when the scan left a message. */
    inline juce::Point<int> popupSize (float scale, int numRows, bool hasStatusMessage)
    {
        const auto rows = juce::jmin (px (384, scale), px (28, scale) * juce::jmax (visibleRowsAtLeast, numRows));
        const auto statusBar = hasStatusMessage ? px (24, scale) : 0;
        return { px (616, scale), statusBar + rows + px (4, scale) + px (5, scale) + 2 * px (24, scale) + px (28, scale) };
    }

    struct Cells
    {
        juce::Rectangle<int> changeLibraryPathButton, statusBar, searchButton, searchField,
                             bundleColumn, roomColumn, details;
        int headerHeight = 0, separatorBottom = 0;
    };

    inline Cells computeCells (int w, int h, float scale, bool hasStatusMessage)
    {
        Cells c;
        const auto bottom = juce::jmin (h, px (28, scale));
        const auto margin4 = px (4, scale), margin2 = px (2, scale);
        c.changeLibraryPathButton = { margin4, h - bottom + margin2, juce::jmax (0, w - 2 * margin4),
                                      juce::jmax (0, bottom - 2 * margin2) };

        auto rest = h - bottom;

        if (hasStatusMessage)
        {
            const auto statusHeight = juce::jmin (rest, px (24, scale));
            c.statusBar = { 0, rest - statusHeight, w, statusHeight };
            rest -= statusHeight;
        }

        c.headerHeight = juce::jmin (rest, px (24, scale));
        const auto body = rest - c.headerHeight;
        const auto bundleWidth = juce::jmin (w, px (142, scale));
        const auto q = px (24, scale) - px (4, scale);
        c.searchButton = { bundleWidth - margin2 - q, margin2, q, q };
        c.searchField = { margin2, margin2,
                          juce::jmax (0, juce::jmax (0, bundleWidth - 2 * margin2) - px (4, scale) - q),
                          juce::jmax (0, c.headerHeight - 2 * margin2) };
        c.bundleColumn = { 0, c.headerHeight, bundleWidth, body };
        c.roomColumn = { bundleWidth, c.headerHeight, juce::jmin (px (162, scale), w - bundleWidth), body };

        const auto footer = px (28, scale) + (hasStatusMessage ? px (24, scale) : 0);
        c.separatorBottom = h - footer;
        const auto columns = px (142, scale) + px (162, scale);
        c.details = { columns + px (6, scale), px (24, scale) + px (4, scale),
                      juce::jmax (0, juce::jmax (0, w - columns) - 2 * px (6, scale)),
                      juce::jmax (0, juce::jmax (0, h - px (24, scale)) - footer - 2 * px (4, scale)) };
        return c;
    }

    /** Where the tag chips go, in order, given each chip's natural width (text width rounded up
        plus 10 x scale), and the height of the area that holds them. */
    struct ChipLayout
    {
        std::vector<juce::Rectangle<int>> chips;
        int areaWidth = 0, areaHeight = 0;
    };

    inline ChipLayout layoutTagChips (const std::vector<int>& naturalWidths, float scale)
    {
        ChipLayout layout;
        layout.areaWidth = px (142, scale);
        const auto gap = px (4, scale), height = px (18, scale), minimum = px (26, scale);
        auto x = gap, y = gap;

        for (auto natural : naturalWidths)
        {
            const auto width = natural < minimum ? minimum : juce::jmin (layout.areaWidth - 2 * gap, natural);

            if (x + width > layout.areaWidth - gap)
            {
                x = gap;
                y += gap + height;
            }

            layout.chips.push_back ({ x, y, width, height });
            x += width + gap;
        }

        layout.areaHeight = juce::jmax (y + gap + height, px (1, scale));
        return layout;
    }

    /** The import-error panel, centred in the popup. */
    inline juce::Rectangle<int> errorPanelBounds (int w, int h, float scale)
    {
        const auto width = juce::jmin (juce::roundToInt (400.0f * scale), juce::jmax (220, w - 16));
        const auto height = juce::jmin (juce::roundToInt (220.0f * scale), juce::jmax (150, h - 16));
        return { w / 2 - width / 2, h / 2 - height / 2, width, height };
    }

    /** Room rows: full column width less the scroll bar, 28 high. */
    inline int roomRowWidth (float scale, int scrollBarThickness)
    {
        return juce::jmax (1, px (162, scale) - px (2, scale) - scrollBarThickness);
    }

    inline int rowHeight (float scale)    { return px (28, scale); }
}
