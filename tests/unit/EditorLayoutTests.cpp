/*
 * Checks the editor's geometry as plain arithmetic, without opening a window. A zoom choice
 * becomes a scale, the display caps that scale, the result gives the window size, and the size is
 * split into cells and then into the items of the header and the main content. The sizes and the
 * scale are passed in as arguments, so the expected rectangles can be worked out by hand.
 */
#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

TEST (EditorLayout, ZoomIdsGiveTheirScalesAndAnythingElseIsOne)
{
    const std::pair<int, float> cases[] = { { 1, 0.85f }, { 2, 1.0f }, { 3, 1.25f }, { 4, 1.5f }, { 5, 2.0f },
                                            { 0, 1.0f }, { 6, 1.0f }, { -1, 1.0f } };
    for (auto [id, scale] : cases)
        EXPECT_EQ (EditorLayout::scaleForZoomId (id), scale) << id;
}

TEST (EditorLayout, OneScaleForTheWholeWindowTheZoomOrTheLargestThatFitsTheDisplay)
{
    using EditorLayout::fittedScale;
    using EditorLayout::windowSizeForScale;

    // Requested zoom, row shown, display user area -> scale that applies, window size.
    struct Case { float zoom; bool row; juce::Rectangle<int> display; float scale; juce::Point<int> size; };
    // The window may take the display less 100 each way. The scale is cut down to hundredths and
    // the size to whole pixels: 980 / 644 = 1.521 gives 1.52, and 840 x 1.52 = 1276.8 gives 1276.
    const Case cases[] = {
        { 1.0f,  true,  {},                    1.0f,  { 840, 644 } },     // no display: nothing limits
        { 1.0f,  false, {},                    1.0f,  { 840, 504 } },
        { 0.85f, true,  {},                    0.85f, { 714, 547 } },
        { 2.0f,  true,  { 0, 0, 1920, 1080 },  1.52f, { 1276, 978 } },    // 1680 x 1288 would not fit 1820 x 980
        { 1.5f,  true,  { 0, 0, 1920, 1080 },  1.5f,  { 1260, 966 } },    // fits as asked
        { 2.0f,  false, { 0, 0, 1920, 1080 },  1.94f, { 1629, 977 } },    // without the row more fits
        { 2.0f,  true,  { 0, 0, 1600, 1000 },  1.39f, { 1167, 895 } },    // the height decides
        { 2.0f,  true,  { 0, 0, 1000, 2000 },  1.07f, { 898, 689 } },     // the width decides
        { 1.25f, false, { 0, 0, 1600, 1000 },  1.25f, { 1050, 630 } },
        { 1.0f,  true,  { 0, 0, 1366, 740 },   0.99f, { 831, 637 } },     // even 100 % shrinks on a small display
    };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (fittedScale (c.zoom, c.row, c.display), c.scale) << c.zoom << " on " << c.display.toString();
        // This takes the requested zoom, not the fitted scale, so it has to apply the same cap
        // itself.
        EXPECT_EQ (windowSizeForScale (c.zoom, c.row, c.display), c.size) << c.zoom << " on " << c.display.toString();
    }
}

TEST (EditorLayout, CellsOfTheDesignWindowAndOfATinyOne)
{
    // Cells below the header are inset by 8, so neighbours lie 16 apart. The columns are 300 + 320
    // + 220 = 840 and the rows 60 + 140 + 400 + 44 = 644; the body spans the two middle rows
    // without an inset.
    const auto design = EditorLayout::computeCells (840, 644, 1.0f, true);
    EXPECT_EQ (design.header, juce::Rectangle<int> (0, 0, 840, 60));
    EXPECT_EQ (design.spacetime, juce::Rectangle<int> (8, 68, 284, 124));
    EXPECT_EQ (design.spectral, juce::Rectangle<int> (308, 68, 524, 124));
    EXPECT_EQ (design.control, juce::Rectangle<int> (8, 208, 284, 384));
    EXPECT_EQ (design.mainContent, juce::Rectangle<int> (308, 208, 304, 384));
    EXPECT_EQ (design.output, juce::Rectangle<int> (628, 208, 204, 384));
    EXPECT_EQ (design.footer, juce::Rectangle<int> (8, 608, 824, 28));
    EXPECT_EQ (design.body, juce::Rectangle<int> (0, 60, 840, 540));

    // Hiding the row takes its 140 off the window height, and the control cell moves up by as much
    // with its height unchanged.
    const auto hidden = EditorLayout::computeCells (840, 504, 1.0f, false);
    EXPECT_TRUE (hidden.spacetime.isEmpty() && hidden.spectral.isEmpty());
    EXPECT_EQ (hidden.control, juce::Rectangle<int> (8, 68, 284, 384));

    // Extra width goes to the main content and the spectral view only.
    const auto wide = EditorLayout::computeCells (1040, 644, 1.0f, true);
    EXPECT_EQ (wide.mainContent.getWidth(), 504);
    EXPECT_EQ (wide.spectral.getWidth(), 724);
    EXPECT_EQ (wide.output, juce::Rectangle<int> (828, 208, 204, 384));

    // Below the header 20 pixels remain, and the insets leave 4. Cells without room stop at 0
    // instead of going negative.
    const auto tiny = EditorLayout::computeCells (90, 80, 1.0f, true);
    EXPECT_EQ (tiny.header, juce::Rectangle<int> (0, 0, 90, 60));
    EXPECT_EQ (tiny.spacetime, juce::Rectangle<int> (8, 68, 74, 4));
    EXPECT_EQ (tiny.spectral.getWidth(), 0);
    EXPECT_EQ (tiny.control.getHeight(), 0);
    EXPECT_EQ (tiny.footer.getHeight(), 0);
}

TEST (EditorLayout, HeaderAndMainContentItems)
{
    // Items are placed from the right edge with gaps of 8: 840 - 8 - 24 = 808, then 808 - 8 - 24 =
    // 776, then 776 - 8 - 72 = 696.
    const auto header = EditorLayout::computeHeaderCells (840, 60, 1.0f);
    EXPECT_EQ (header.settingsButton, juce::Rectangle<int> (808, 18, 24, 24));
    EXPECT_EQ (header.helpButton, juce::Rectangle<int> (776, 18, 24, 24));
    EXPECT_EQ (header.zoomCombo, juce::Rectangle<int> (696, 16, 72, 28));
    EXPECT_EQ (header.makerLogo, juce::Rectangle<int> (8, 10, 178, 40));
    EXPECT_EQ (header.productLogo, juce::Rectangle<int> (305, 10, 231, 40));

    const auto doubled = EditorLayout::computeHeaderCells (1680, 120, 2.0f);
    EXPECT_EQ (doubled.settingsButton.getWidth(), 48);
    EXPECT_EQ (doubled.zoomCombo.getWidth(), 144);
    EXPECT_EQ (doubled.zoomCombo.getHeight(), 56);
    EXPECT_EQ (doubled.productLogo.getCentreX(), 840);   // centred on the header whatever else is in it

    // Too narrow: the items keep their sizes, centred on what is left.
    const auto narrow = EditorLayout::computeHeaderCells (40, 60, 1.0f);
    EXPECT_EQ (narrow.settingsButton, juce::Rectangle<int> (8, 18, 24, 24));
    EXPECT_EQ (narrow.zoomCombo.getWidth(), 72);

    const auto main = EditorLayout::computeMainContentCells (304, 384, 1.0f);
    // The pad is a square limited by the width, 304 - 16 = 288. It starts 8 below the selector, at
    // 8 + 34 + 8 = 50.
    EXPECT_EQ (main.instanceBar, juce::Rectangle<int> (8, 348, 288, 28));
    EXPECT_EQ (main.syncIcon, juce::Rectangle<int> (268, 11, 28, 28));
    EXPECT_EQ (main.roomSelector, juce::Rectangle<int> (8, 8, 252, 34));
    EXPECT_EQ (main.xyPad, juce::Rectangle<int> (8, 50, 288, 288));
}
