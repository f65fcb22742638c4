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
        juce::Rectangle<int> changeLibraryPathButton, statusBar, statusText, searchButton, searchField,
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
            c.statusText = { px (8, scale), c.statusBar.getY() + margin2, juce::jmax (0, w - 2 * px (8, scale)),
                             juce::jmax (0, statusHeight - 2 * margin2) };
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

    /** A text fitted into an area on at most so many lines. */
    struct FittedText
    {
        juce::Rectangle<int> area;
        int lines = 0;
    };

    /** The warnings' font height, times the scale. */
    inline constexpr float userIRWarningFontHeight = 18.0f;

    /** The user-IR warnings, taken off the top of what the details pane has left: after a gap
        of 6 the general warning on three detail lines (22 each), after a gap of 2 the length
        limits on two, and, when there is a third text, after a gap of 2 that on two. A block
        gets what is left when the pane is shorter. */
    inline std::vector<FittedText> userIRWarningBlocks (juce::Rectangle<int> area, float scale, bool hasThird)
    {
        const auto take = [&area] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };
        const auto line = px (22, scale);
        std::vector<FittedText> blocks;

        take (px (6, scale));
        blocks.push_back ({ take (3 * line), 3 });
        take (px (2, scale));
        blocks.push_back ({ take (2 * line), 2 });

        if (hasThird)
        {
            take (px (2, scale));
            blocks.push_back ({ take (2 * line), 2 });
        }

        return blocks;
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
