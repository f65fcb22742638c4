#pragma once

// The hosted plug-in's editor in a real top-level window, as a DAW shows it. The editor itself
// lives in the plug-in module with its own copy of JUCE, so its components cannot be reached
// from here: tests find things from the window's on-screen origin and the editor's layout
// formulas (editor/EditorLayout.h) at the zoom in force. Message thread.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace host
{
class EditorWindow
{
public:
    /** Creates the instance's editor and shows it with its top-left corner at `screenTopLeft`;
        check isOpen(). */
    explicit EditorWindow (juce::AudioPluginInstance&, juce::Point<int> screenTopLeft = { 0, 0 });

    /** Closes the window and deletes the editor, as a host does when the user closes it. */
    ~EditorWindow();

    bool isOpen() const noexcept { return editor != nullptr; }

    /** The editor's current size (it follows the plug-in's own resize requests). */
    juce::Point<int> getSize() const;

    /** Waits until the editor has this size; true when it got there in time. */
    bool waitForSize (juce::Point<int> size, int timeoutMilliseconds = 8000) const;

    /** Screen position of a point given in the editor's own coordinates. */
    juce::Point<int> toScreen (juce::Point<int> inEditor) const;

    /** Screen position of the centre of a rectangle given in the editor's own coordinates. */
    juce::Point<int> centreOnScreen (juce::Rectangle<int> inEditor) const;

    /** The editor's area on the screen. */
    juce::Rectangle<int> screenBounds() const;

    /** Picks a zoom from the header's combo with real clicks: open it, click the item (0 to 4,
        85 % to 200 %). The layout is found at the scale in force, with the visualiser row shown. */
    void chooseZoom (float currentScale, int itemIndex);

    /** A screenshot of just the editor's area; false when it could not be written. */
    bool screenshot (const juce::File& png) const;

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace host
