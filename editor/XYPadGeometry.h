#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>
#include <limits>

/** Where a source sits on the XY pad and what a position on the pad means, as pure functions
    of the pad's size and the UI scale. The pad uses them, and so do the tests that work out
    where to click and what values a click must give.

    Any thread (pure maths). x runs from -1 (left edge) to 1 (right edge), y from 0 (bottom
    edge, where the listener sits) to 1 (top edge). A source is drawn as a square of side
    markerSize; its place is the square's top-left corner.
*/
namespace XYPadGeometry
{
    constexpr double xMin = -1.0, xMax = 1.0, yMin = 0.0, yMax = 1.0;

    /** The parameters' step: a drag writes values that the sliders snap to it. */
    constexpr double valueStep = 0.01;

    /** Diameter of the thumb and of every other instance's marker. */
    inline float markerSize (float scale) noexcept      { return 20.0f * scale; }
    inline int thumbSize (float scale) noexcept         { return (int) (20.0f * scale); }

    /** The room a corner can travel on one axis (never negative). */
    inline double travel (double length, double size) noexcept { return juce::jmax (0.0, length - size); }

    /** Top-left corner of a source at (x, y) on a pad of width w and height h. */
    inline juce::Point<double> valueToTopLeft (double x, double y, double w, double h, double size) noexcept
    {
        return { travel (w, size) * (x - xMin) / (xMax - xMin),
                 travel (h, size) * (1.0 - (y - yMin) / (yMax - yMin)) };
    }

    /** The top-left corner moved inside the pad, so the whole square stays on it. */
    inline juce::Point<double> clampTopLeft (juce::Point<double> topLeft, double w, double h, double size) noexcept
    {
        return { juce::jlimit (0.0, travel (w, size), topLeft.x), juce::jlimit (0.0, travel (h, size), topLeft.y) };
    }

    /** The values of a square whose top-left corner is here, limited to the ranges. A pad too
        small to move on an axis reads as that axis' middle. */
    inline juce::Point<double> topLeftToValue (juce::Point<double> topLeft, double w, double h, double size) noexcept
    {
        const auto tx = travel (w, size), ty = travel (h, size);
        const auto nx = tx > 0.0 ? topLeft.x / tx : 0.5;
        const auto ny = ty > 0.0 ? 1.0 - topLeft.y / ty : 0.5;
        return { juce::jlimit (xMin, xMax, xMin + (xMax - xMin) * nx),
                 juce::jlimit (yMin, yMax, yMin + (yMax - yMin) * ny) };
    }

    /** The values of a square whose centre is here (a marker dragged by its centre). */
    inline juce::Point<double> centreToValue (juce::Point<double> centre, double w, double h, double size) noexcept
    {
        return topLeftToValue (centre - juce::Point<double> (size / 2.0, size / 2.0), w, h, size);
    }

    /** The square of a source at (x, y). */
    inline juce::Rectangle<double> markerBounds (double x, double y, double w, double h, double size) noexcept
    {
        const auto topLeft = valueToTopLeft (x, y, w, h, size);
        return { topLeft.x, topLeft.y, size, size };
    }

    /** The seven places a double-click snaps to: front centre, front left, front right,
        middle, back centre, back left, back right. */
    inline constexpr std::array<std::pair<double, double>, 7> snapPoints { { { 0.0, 0.0 }, { -1.0, 0.0 }, { 1.0, 0.0 },
                                                                              { 0.0, 0.5 }, { 0.0, 1.0 }, { -1.0, 1.0 },
                                                                              { 1.0, 1.0 } } };

    /** The snap point nearest to a thumb whose top-left corner is at the click, compared in
        normalised 0..1 units; on a tie the earlier point wins. */
    inline std::pair<double, double> nearestSnapPoint (juce::Point<int> click, double w, double h, double size) noexcept
    {
        const auto tx = travel (w, size), ty = travel (h, size);
        const auto nx = tx > 0.0 ? click.x / tx : 0.5;
        const auto ny = ty > 0.0 ? 1.0 - click.y / ty : 0.5;

        auto best = snapPoints[0];
        auto bestDistance = std::numeric_limits<double>::max();

        for (const auto& point : snapPoints)
        {
            const auto px = (point.first - xMin) / (xMax - xMin), py = (point.second - yMin) / (yMax - yMin);
            const auto distance = (nx - px) * (nx - px) + (ny - py) * (ny - py);

            if (distance < bestDistance)
            {
                best = point;
                bestDistance = distance;
            }
        }

        return best;
    }

    /** Whether someone else moved a value during a drag: it left the value the drag itself
        wrote by more than one step (the sliders' own snapping moves it by half a step at most). */
    inline bool movedByOthers (double writtenByDrag, double current) noexcept
    {
        return std::abs (current - writtenByDrag) > valueStep * 1.001;
    }
}
