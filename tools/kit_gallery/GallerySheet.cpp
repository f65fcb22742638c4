/*
 * Collects captioned images into rows, then paints them all onto one image. Adding a cell only
 * stores it with its row index and keeps a running width for wrapping. Rendering first measures
 * the rows from the stored cells, then walks the same cells in the order they were added. Both
 * passes work out a cell's width by the same formula, so these must change together.
 */
#include "tools/kit_gallery/GallerySheet.h"

#include "ui_kit/Fonts.h"
#include "ui_kit/Palette.h"

#include <iostream>

namespace
{
    constexpr int margin = 12;
    constexpr int captionHeight = 16;
    constexpr int maxRowWidth = 1400;
    constexpr int titleHeight = 28;
}

GallerySheet::GallerySheet (juce::String sheetTitle) : title (std::move (sheetTitle)) {}

void GallerySheet::newRow()
{
    // A call on an empty row does nothing, so repeated calls leave no gaps in the row indices that
    // render steps through.
    if (currentRowWidth > 0)
    {
        ++currentRow;
        currentRowWidth = 0;
    }
}

void GallerySheet::add (const juce::String& caption, const juce::Image& image)
{
    const auto captionWidth = (int) TessvaneDSP::makeFont (12.0f).getStringWidthFloat (caption) + 4;
    const auto cellWidth = juce::jmax (image.getWidth(), captionWidth) + margin;

    // An empty row takes a cell of any width, so an oversized image gets a row of its own. With
    // 1300 used, a cell of 112 would reach 1412 and wraps.
    if (currentRowWidth > 0 && currentRowWidth + cellWidth > maxRowWidth)
        newRow();

    cells.push_back ({ caption, image, currentRow });
    currentRowWidth += cellWidth;
}

juce::Image GallerySheet::render() const
{
    const auto font = TessvaneDSP::makeFont (12.0f);
    std::vector<int> rowHeights ((size_t) currentRow + 1, 0);
    std::vector<int> rowWidths ((size_t) currentRow + 1, 0);

    for (const auto& cell : cells)
    {
        auto& h = rowHeights[(size_t) cell.row];
        h = juce::jmax (h, cell.image.getHeight() + captionHeight);
        rowWidths[(size_t) cell.row] += juce::jmax (cell.image.getWidth(), (int) font.getStringWidthFloat (cell.caption) + 4) + margin;
    }

    auto width = 2 * margin;
    auto height = titleHeight + margin;
    for (size_t r = 0; r < rowHeights.size(); ++r)
    {
        // Each cell's width already includes a margin on its right, so one more covers the left
        // edge: a single 100-pixel image gives 112 + 12 = 124.
        width = juce::jmax (width, rowWidths[r] + margin);
        height += rowHeights[r] + margin;
    }

    juce::Image sheet (juce::Image::ARGB, width, height, true);
    juce::Graphics g (sheet);
    g.fillAll (TessvaneDSP::Palette::backgroundMain);
    g.setColour (TessvaneDSP::Palette::textPrimary);
    g.setFont (TessvaneDSP::makeFont (16.0f));
    g.drawText (title, margin, 4, width - 2 * margin, titleHeight - 4, juce::Justification::centredLeft);

    auto y = titleHeight;
    auto x = margin;
    auto row = 0;
    g.setFont (font);

    for (const auto& cell : cells)
    {
        if (cell.row != row)
        {
            y += rowHeights[(size_t) row] + margin;
            row = cell.row;
            x = margin;
        }

        g.setColour (TessvaneDSP::Palette::textSecondary);
        g.drawText (cell.caption, x, y, juce::jmax (cell.image.getWidth(), 200), captionHeight, juce::Justification::centredLeft);
        g.drawImageAt (cell.image, x, y + captionHeight);
        x += juce::jmax (cell.image.getWidth(), (int) font.getStringWidthFloat (cell.caption) + 4) + margin;
    }

    return sheet;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // FileOutputStream starts at the end of an existing file, so without the delete a second run
    // would append its PNG to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
    {
        std::cerr << "kit_gallery: cannot write " << file.getFullPathName() << std::endl;
        return false;
    }

    return true;
}
