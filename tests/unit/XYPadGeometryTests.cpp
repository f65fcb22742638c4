/*
 * These tests pin down how the editor's XY pad turns values into thumb positions and back. Most of
 * them run over the pads the real layout yields at several zooms, so rounding in the layout is
 * part of what is checked. A value goes to the thumb's top-left corner, may be clamped or snapped
 * there, and is read back as a value. Horizontal values run from -1 to 1 left to right, vertical
 * ones from 1 at the top to 0 at the bottom.
 */
#include "editor/EditorLayout.h"
#include "editor/XYPadGeometry.h"

#include <gtest/gtest.h>

namespace
{
    struct Pad
    {
        float scale;
        double w, h, size;
    };

    /** The pad of the window at each zoom of the header's combo, with and without visualisers. */
    std::vector<Pad> padsAtEveryZoom()
    {
        // Five zoom items, each with and without visualisers, give ten pads. Pad and thumb come
        // from the same scale, so their proportions match those in the editor.
        std::vector<Pad> pads;
        for (int item = 1; item <= 5; ++item)
            for (bool visualisers : { true, false })
            {
                const auto scale = EditorLayout::scaleForZoomId (item);
                const auto size = EditorLayout::windowSizeForScale (scale, visualisers);
                const auto cells = EditorLayout::computeCells (size.x, size.y, scale, visualisers);
                const auto pad = EditorLayout::computeMainContentCells (cells.mainContent.getWidth(), cells.mainContent.getHeight(), scale).xyPad;
                pads.push_back ({ scale, (double) pad.getWidth(), (double) pad.getHeight(), (double) XYPadGeometry::markerSize (scale) });
            }
        return pads;
    }

    /** What a slider with the parameters' step makes of a value. */
    double snapped (double value, double minimum)
    {
        // Steps are counted from the minimum, not from zero. With a step of 0.01 and a minimum of
        // -1, 0.123 is 112.3 steps up, rounds to 112 and becomes 0.12.
        return minimum + std::round ((value - minimum) / XYPadGeometry::valueStep) * XYPadGeometry::valueStep;
    }
}

TEST (XYPadGeometry, EdgesOfTheRangesAreTheEdgesOfThePadAtEveryZoom)
{
    for (const auto& pad : padsAtEveryZoom())
    {
        // Two pads can share a scale, so the trace of a failure does not tell whether visualisers
        // were shown.
        SCOPED_TRACE (pad.scale);
        ASSERT_GT (pad.w, pad.size);
        EXPECT_EQ (pad.w, pad.h) << "the pad is square";

        struct Case { double x, y, left, top; };
        // The thumb's corner can travel only the pad's side less its own: a 220 pixel pad with a
        // 20 pixel thumb leaves 200.
        const auto right = pad.w - pad.size, bottom = pad.h - pad.size;
        for (const auto& c : { Case { -1.0, 1.0, 0.0, 0.0 }, Case { 1.0, 0.0, right, bottom }, Case { 0.0, 0.0, right / 2, bottom },
                               Case { 0.0, 0.5, right / 2, bottom / 2 }, Case { -1.0, 0.0, 0.0, bottom } })
        {
            const auto topLeft = XYPadGeometry::valueToTopLeft (c.x, c.y, pad.w, pad.h, pad.size);
            EXPECT_NEAR (topLeft.x, c.left, 1e-9) << c.x << ", " << c.y;
            EXPECT_NEAR (topLeft.y, c.top, 1e-9) << c.x << ", " << c.y;
        }

        // Every value the parameters can hold comes back from where it is drawn.
        for (int i = 0; i <= 200; ++i)
        {
            // One counter walks both axes: i = 150 gives x = 0.5 and y = 0.49. Each hundredth of
            // either range is reached, but not each pair of them.
            const auto x = -1.0 + i * 0.01, y = (i % 101) * 0.01;
            const auto back = XYPadGeometry::topLeftToValue (XYPadGeometry::valueToTopLeft (x, y, pad.w, pad.h, pad.size), pad.w, pad.h, pad.size);
            EXPECT_NEAR (back.x, x, 1e-9);
            EXPECT_NEAR (back.y, y, 1e-9);
        }
    }
}

TEST (XYPadGeometry, AnOwnDragStaysOnThePadAndNeverLooksLikeSomeoneElsesMove)
{
    for (const auto& pad : padsAtEveryZoom())
    {
        SCOPED_TRACE (pad.scale);

        // Every whole-pixel place the mouse can ask for, on the pad and well beyond it.
        for (int p = -60; p <= (int) pad.w + 60; ++p)
        {
            // One loop pushes both axes past their ends: p = -60 lies 60 pixels left of and below
            // the pad, and since the pad is square, p = w + 60 lies as far right of and above it.
            const auto wanted = juce::Point<double> (p, (int) pad.h - p);
            const auto topLeft = XYPadGeometry::clampTopLeft (wanted, pad.w, pad.h, pad.size);
            ASSERT_TRUE (topLeft.x >= 0.0 && topLeft.y >= 0.0 && topLeft.x + pad.size <= pad.w && topLeft.y + pad.size <= pad.h)
                << "the thumb leaves the pad at " << p;

            const auto written = XYPadGeometry::topLeftToValue (topLeft, pad.w, pad.h, pad.size);
            // Snapping shifts a written value by up to half a step, and that echo of the own drag
            // must not count as a foreign move.
            EXPECT_FALSE (XYPadGeometry::movedByOthers (written.x, snapped (written.x, XYPadGeometry::xMin)));
            EXPECT_FALSE (XYPadGeometry::movedByOthers (written.y, snapped (written.y, XYPadGeometry::yMin)));
        }
    }
}

TEST (XYPadGeometry, AMoveOfMoreThanOneStepDuringADragIsSomeoneElses)
{
    struct Case { double written, current; bool foreign; };
    // A gap of exactly one step, 0.12 to 0.13, still counts as the own drag. Such differences are
    // not exact in binary doubles, so the limit must not hang on the last bit. Two steps are
    // foreign in either direction.
    for (const auto& c : { Case { 0.123, 0.12, false }, Case { 0.123, 0.13, false }, Case { 0.12, 0.13, false },
                           Case { 0.12, 0.14, true }, Case { -1.0, 1.0, true }, Case { 0.5, 0.48, true } })
        EXPECT_EQ (XYPadGeometry::movedByOthers (c.written, c.current), c.foreign) << c.written << " -> " << c.current;
}

// Clicks are compared with the thumb's top-left corner at each point. In the tie at the end, a 220
// pad and a 20 thumb leave 200 of travel, so (0, 0) lies at (100, 200) and (0, 0.5) at (100, 100),
// both 50 from the click.
TEST (XYPadGeometry, ADoubleClickSnapsToTheNearestOfSevenPoints)
{
    for (const auto& pad : padsAtEveryZoom())
    {
        SCOPED_TRACE (pad.scale);

        // A click where a thumb at the point would have its top-left corner, and a few pixels off.
        for (const auto& point : XYPadGeometry::snapPoints)
            for (const auto offset : { juce::Point<int>(), juce::Point<int> (3, -2), juce::Point<int> (-4, 4) })
            {
                // At the pad's edges the offsets give coordinates below zero, such as (3, -2) for
                // the top left point, so clicks just outside the pad must snap too.
                const auto topLeft = XYPadGeometry::valueToTopLeft (point.first, point.second, pad.w, pad.h, pad.size).toInt() + offset;
                EXPECT_EQ (XYPadGeometry::nearestSnapPoint (topLeft, pad.w, pad.h, pad.size), point)
                    << point.first << ", " << point.second << " offset " << offset.toString();
            }

        EXPECT_EQ (XYPadGeometry::nearestSnapPoint ({ 2, 2 }, pad.w, pad.h, pad.size), std::make_pair (-1.0, 1.0));
        EXPECT_EQ (XYPadGeometry::nearestSnapPoint ({ (int) (pad.w / 2), (int) pad.h - 1 }, pad.w, pad.h, pad.size), std::make_pair (0.0, 0.0));
    }

    // Halfway between front centre and middle: the earlier point wins the tie.
    EXPECT_EQ (XYPadGeometry::nearestSnapPoint ({ 100, 150 }, 220, 220, 20), std::make_pair (0.0, 0.0));
}

TEST (XYPadGeometry, APadNoBiggerThanTheThumbReadsAsItsMiddle)
{
    // Travel is 0 across and -10 down, so a plain division would give NaN or a reversed value. The
    // middle of each range, 0 and 0.5, is expected instead.
    const auto value = XYPadGeometry::topLeftToValue ({ 0.0, 0.0 }, 20.0, 10.0, 20.0);
    EXPECT_EQ (value, juce::Point<double> (0.0, 0.5));
    EXPECT_EQ (XYPadGeometry::clampTopLeft ({ 5.0, -3.0 }, 10.0, 10.0, 20.0), juce::Point<double> (0.0, 0.0));
}
