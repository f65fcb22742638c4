#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A contact sheet: labelled cells laid out in rows on the window background, written as one PNG. */
class GallerySheet
{
public:
    explicit GallerySheet (juce::String sheetTitle);

    /** Adds an image under a caption; a new row starts when the current one is full. */
    void add (const juce::String& caption, const juce::Image& image);
    void newRow();

    juce::Image render() const;

private:
    struct Cell
    {
        juce::String caption;
        juce::Image image;
        int row;
    };

    juce::String title;
    std::vector<Cell> cells;
    int currentRow = 0;
    int currentRowWidth = 0;
};

/** Writes an image as PNG; false (with a message on stderr) when it cannot. */
bool writePng (const juce::Image& image, const juce::File& file);
