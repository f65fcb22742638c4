#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

/** The plug-in window's geometry as pure functions of its size, UI scale and visualiser row:
    the window lays itself out with these, and the host tests compute where to click from the
    same formulas. Header-only and free of component classes so a separate program can use it.

    Any thread (pure maths). Sizes are at UI scale 1 and multiplied by the scale; products are
    truncated toward zero unless a name says otherwise.
*/
namespace EditorLayout
{
    constexpr int designWidth = 840;
    constexpr int designHeightWithVisualisers = 644;
    constexpr int designHeightWithoutVisualisers = 504;
    constexpr int maxWidth = 3000, maxHeight = 2000;

    constexpr int headerHeight = 60, visualiserRowHeight = 140, footerHeight = 44;
    constexpr int controlWidth = 300, outputWidth = 220, spacetimeWidth = 300;

    /** Space left around each inset panel, in pixels at every scale. */
    constexpr int panelMargin = 8;

    inline int truncScaled (int length, float scale) noexcept { return (int) ((float) length * scale); }
    inline int roundScaled (float length, float scale) noexcept { return juce::roundToInt (length * scale); }

    /** Zoom combo item ids 1..5 are 85, 100, 125, 150 and 200 %; anything else is 100 %. */
    inline float scaleForZoomId (int itemId) noexcept
    {
        switch (itemId)
        {
            case 1:  return 0.85f;
            case 3:  return 1.25f;
            case 4:  return 1.5f;
            case 5:  return 2.0f;
            default: return 1.0f;
        }
    }

    inline int designHeight (bool visualisersVisible) noexcept
    {
        return visualisersVisible ? designHeightWithVisualisers : designHeightWithoutVisualisers;
    }

    /** The window size at a UI scale: the design size times the scale, truncated. */
    inline juce::Point<int> windowSizeAtScale (float scale, bool visualisersVisible) noexcept
    {
        return { truncScaled (designWidth, scale), truncScaled (designHeight (visualisersVisible), scale) };
    }

    /** The scale that applies for a requested zoom: the zoom itself when its window fits the main
        display's user area less 100 px on each axis (an empty area means no display, so anything
        fits), else the largest whole percentage whose window fits. The whole window takes one
        scale, so a window too large for the display shrinks as a whole instead of being cut. */
    inline float fittedScale (float requestedScale, bool visualisersVisible, juce::Rectangle<int> displayUserArea = {}) noexcept
    {
        if (displayUserArea.isEmpty())
            return requestedScale;

        const auto limitW = displayUserArea.getWidth() - 100, limitH = displayUserArea.getHeight() - 100;
        const auto fits = [&] (float scale)
        {
            const auto size = windowSizeAtScale (scale, visualisersVisible);
            return size.x <= limitW && size.y <= limitH;
        };

        if (fits (requestedScale))
            return requestedScale;

        const auto largest = juce::jmin ((float) limitW / (float) designWidth,
                                         (float) limitH / (float) designHeight (visualisersVisible));
        auto percent = juce::jmin ((int) std::floor (largest * 100.0f), (int) (requestedScale * 100.0f));

        while (percent > 10 && ! fits ((float) percent / 100.0f))
            --percent;

        return (float) juce::jmax (percent, 10) / 100.0f;
    }

    /** The window size for a requested zoom on a display: the size at the scale that applies. */
    inline juce::Point<int> windowSizeForScale (float requestedScale, bool visualisersVisible,
                                                juce::Rectangle<int> displayUserArea = {}) noexcept
    {
        return windowSizeAtScale (fittedScale (requestedScale, visualisersVisible, displayUserArea), visualisersVisible);
    }

    /** Where each panel of the window goes, in the window's coordinates. */
    struct Cells
    {
        juce::Rectangle<int> header, spacetime, spectral, control, mainContent, output, footer;

        /** Between header and footer: where the rooms help and its backdrop go. */
        juce::Rectangle<int> body;
    };

    inline Cells computeCells (int width, int height, float scale, bool visualisersVisible) noexcept
    {
        const auto inset = [] (int x, int y, int w, int h)
        {
            constexpr int m = panelMargin;
            return juce::Rectangle<int> (x + m, y + m, juce::jmax (0, w - 2 * m), juce::jmax (0, h - 2 * m));
        };

        const int W = width, H = height;
        const int headerH = juce::jmin (H, truncScaled (headerHeight, scale));
        int rest = H - headerH;
        const int rowH = visualisersVisible ? juce::jmin (rest, truncScaled (visualiserRowHeight, scale)) : 0;
        rest -= rowH;
        const int footerH = juce::jmin (rest, truncScaled (footerHeight, scale));
        const int middleH = rest - footerH;
        const int middleY = headerH + rowH;
        const int footerY = middleY + middleH;

        const int controlW = juce::jmin (W, truncScaled (controlWidth, scale));
        const int outputW = juce::jmin (W - controlW, truncScaled (outputWidth, scale));
        const int mainW = W - controlW - outputW;
        const int spacetimeW = juce::jmin (W, truncScaled (spacetimeWidth, scale));
        const int spectralW = W - spacetimeW;

        Cells cells;
        cells.header = { 0, 0, W, headerH };

        if (visualisersVisible)
        {
            cells.spacetime = inset (0, headerH, spacetimeW, rowH);
            cells.spectral = inset (spacetimeW, headerH, spectralW, rowH);
        }

        cells.footer = inset (0, footerY, W, footerH);
        cells.control = inset (0, middleY, controlW, middleH);
        cells.mainContent = inset (controlW, middleY, mainW, middleH);
        cells.output = inset (controlW + mainW, middleY, outputW, middleH);

        const int bodyY = juce::jmin (H, truncScaled (headerHeight, scale));
        cells.body = { 0, bodyY, W, H - bodyY - juce::jmin (H - bodyY, truncScaled (footerHeight, scale)) };
        return cells;
    }

    /** The rooms help panel in the body: 560 x 420 at the scale, no larger than the body less 20
        in each direction and no smaller than 100, centred. */
    inline juce::Rectangle<int> computeRoomsHelpBounds (int width, juce::Rectangle<int> body, float scale) noexcept
    {
        const auto w = juce::jmin (juce::jmax (width - 20, 100), roundScaled (560.0f, scale));
        const auto h = juce::jmin (juce::jmax (body.getHeight() - 20, 100), roundScaled (420.0f, scale));
        return { width / 2 - w / 2, body.getY() + body.getHeight() / 2 - h / 2, w, h };
    }

    //==============================================================================================
    // Inside the main content panel (its own coordinates). Products are rounded.

    struct MainContentCells
    {
        juce::Rectangle<int> roomSelector, syncIcon, xyPad, instanceBar;
    };

    inline MainContentCells computeMainContentCells (int width, int height, float scale) noexcept
    {
        const auto r8 = roundScaled (8.0f, scale);
        const auto content = juce::Rectangle<int> (width, height).reduced (r8);
        const int x = content.getX(), y = content.getY(), w = juce::jmax (0, content.getWidth()),
                  h = juce::jmax (0, content.getHeight());

        MainContentCells cells;
        const int barH = juce::jmin (h, roundScaled (28.0f, scale));
        cells.instanceBar = { x, y + h - barH, w, barH };

        int remaining = h - barH;
        remaining -= juce::jmin (remaining, roundScaled (4.0f, scale));
        const int topRowH = juce::jmin (remaining, roundScaled (34.0f, scale));
        remaining -= topRowH;
        const int gap = juce::jmin (remaining, r8);
        remaining -= gap;

        const int icon = roundScaled (28.0f, scale);
        const int iconSpan = juce::jmin (w, icon);
        cells.syncIcon = { x + w - iconSpan + (iconSpan - icon) / 2, y + (topRowH - icon) / 2, icon, icon };

        const int selectorSpan = w - iconSpan;
        cells.roomSelector = { x, y, selectorSpan - juce::jmin (selectorSpan, r8), topRowH };

        const int side = juce::jmin (w, remaining);
        cells.xyPad = { x + (w - side) / 2, y + topRowH + gap, side, side };
        return cells;
    }

    //==============================================================================================
    // Inside the header (its own coordinates). Products are rounded; items keep their size and
    // are centred on what is left when the header is too narrow for them.

    struct HeaderCells
    {
        juce::Rectangle<int> makerLogo, productLogo, zoomCombo, helpButton, settingsButton;
    };

    inline HeaderCells computeHeaderCells (int width, int height, float scale) noexcept
    {
        const int p = roundScaled (8.0f, scale);
        const int innerW = juce::jmax (width - 2 * p, 0), innerH = juce::jmax (height - 2 * p, 0);
        int right = p + innerW;

        const auto takeFromRight = [&] (int w, int h)
        {
            const int available = juce::jmin (right - p, w);
            const juce::Rectangle<int> item (right - available + (available - w) / 2, p + (innerH - h) / 2, w, h);
            right -= available;
            return item;
        };
        const auto gap = [&] { right -= juce::jmin (right - p, roundScaled (8.0f, scale)); };

        HeaderCells cells;
        const int centreY = p + innerH / 2;
        const auto logo = [&] (int x, int w, int h) { return juce::Rectangle<int> (x, centreY - h / 2, w, h); };
        cells.makerLogo = logo (p, roundScaled (178.0f, scale), roundScaled (40.0f, scale));
        const int productW = roundScaled (231.0f, scale);
        cells.productLogo = logo (width / 2 - productW / 2, productW, roundScaled (40.0f, scale));   // centred on the whole header

        const int button = roundScaled (24.0f, scale);
        cells.settingsButton = takeFromRight (button, button);
        gap();
        cells.helpButton = takeFromRight (button, button);
        gap();
        cells.zoomCombo = takeFromRight (roundScaled (72.0f, scale), roundScaled (28.0f, scale));
        return cells;
    }
}
