#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** What the screen shows of the window that the current OpenGL context draws into. A context can
    draw and swap into a window that the window system never puts on the screen (an OpenGL child
    window that a compositing layer does not copy into its parent stays black): only the screen
    itself tells. This is the one unit that asks the window system for it:
    Windows: the context's window from its device context, the screen through GDI.
    Linux (X11): the context's drawable, the screen from the root window.

    Threads: the OpenGL context's thread, with the context current.
*/
namespace OpenGLWindowReadback
{
    /** The size in pixels of the current context's window; empty when there is none. */
    juce::Rectangle<int> getCurrentWindowSize();

    /** The colour the screen shows at a pixel of the current context's window (from its top
        left); nothing when that cannot be told: no window, the pixel is off the screen, or
        another window covers it (another program's, or another child of the same top-level
        window). */
    std::optional<juce::Colour> readShownPixel (juce::Point<int> pixelInWindow);
}
