#if defined (__linux__)
 // The X11 declarations JUCE uses itself, for its loaded X11 functions.
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
 #include <juce_gui_basics/juce_gui_basics.h>
 #include <X11/Xutil.h>
 #include <GL/glx.h>
#endif

#include "core/OpenGLWindowReadback.h"

#if defined (__linux__)

namespace
{
    struct CurrentDrawable
    {
        ::Display* display = glXGetCurrentDisplay();
        ::Window window = (::Window) glXGetCurrentDrawable();

        bool exists() const noexcept { return display != nullptr && window != 0; }
    };

    /** Whether the screen shows `window` (or a window inside it) at a point of the root: the
        deepest window there, as the server stacks them, is that window or one of its children.
        Another window over the point, another program's or a child of the same top-level
        window (a host's overlay, another plug-in's view), hides what the context drew. */
    bool isFrontmostAt (::Display* display, ::Window window, ::Window root, int x, int y)
    {
        auto& x11 = *juce::X11Symbols::getInstance();
        auto deepest = root;

        for (;;)
        {
            ::Window child = 0;
            int childX = 0, childY = 0;

            if (x11.xTranslateCoordinates (display, root, deepest, x, y, &childX, &childY, &child) == 0)
                return false;

            if (child == 0)
                break;

            deepest = child;
        }

        for (auto w = deepest; w != 0 && w != root;)
        {
            if (w == window)
                return true;

            ::Window foundRoot = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;

            if (x11.xQueryTree (display, w, &foundRoot, &parent, &children, &count) == 0)
                return false;

            if (children != nullptr)
                x11.xFree (children);

            w = parent;
        }

        return false;
    }

    juce::uint8 channelOf (unsigned long pixel, unsigned long mask)
    {
        if (mask == 0)
            return 0;

        while ((mask & 1) == 0)
        {
            mask >>= 1;
            pixel >>= 1;
        }

        return (juce::uint8) (((pixel & mask) * 255) / mask);
    }
}

juce::Rectangle<int> OpenGLWindowReadback::getCurrentWindowSize()
{
    const CurrentDrawable drawable;
    if (! drawable.exists())
        return {};

    juce::XWindowSystemUtilities::ScopedXLock lock;
    ::XWindowAttributes attributes {};

    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (drawable.display, drawable.window, &attributes) == 0)
        return {};

    return { attributes.width, attributes.height };
}

std::optional<juce::Colour> OpenGLWindowReadback::readShownPixel (juce::Point<int> pixelInWindow)
{
    const CurrentDrawable drawable;
    if (! drawable.exists())
        return {};

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto& x11 = *juce::X11Symbols::getInstance();
    ::XWindowAttributes window {}, root {};

    if (x11.xGetWindowAttributes (drawable.display, drawable.window, &window) == 0
         || x11.xGetWindowAttributes (drawable.display, window.root, &root) == 0)
        return {};

    int x = 0, y = 0;
    ::Window front = 0;

    if (x11.xTranslateCoordinates (drawable.display, drawable.window, window.root,
                                   pixelInWindow.x, pixelInWindow.y, &x, &y, &front) == 0
         || ! juce::Rectangle<int> (root.width, root.height).contains (x, y)
         || ! isFrontmostAt (drawable.display, drawable.window, window.root, x, y))
        return {};

    auto* image = x11.xGetImage (drawable.display, window.root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};

    const auto pixel = XGetPixel (image, 0, 0);
    const juce::Colour colour (channelOf (pixel, image->red_mask), channelOf (pixel, image->green_mask),
                               channelOf (pixel, image->blue_mask));
    XDestroyImage (image);
    return colour;
}

#elif defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>

namespace
{
    HWND currentWindow()
    {
        const auto dc = wglGetCurrentDC();
        return dc != nullptr ? WindowFromDC (dc) : nullptr;
    }

    /** Whether the screen shows `window` (or a window inside it) at a screen point: the top-level
        window there is its own, and the deepest visible child there, by the stacking of the
        windows rather than by their answers to hit tests (JUCE's OpenGL window lets clicks
        through), is that window or one of its children. Another window over the point, another
        program's or a child of the same top-level window (a host's overlay, another plug-in's
        view), hides what the context drew. */
    bool isFrontmostAt (HWND window, POINT point)
    {
        const auto root = GetAncestor (window, GA_ROOT);
        const auto front = WindowFromPoint (point);

        if (front == nullptr || GetAncestor (front, GA_ROOT) != root)
            return false;

        auto deepest = root;

        for (;;)
        {
            auto inDeepest = point;
            ScreenToClient (deepest, &inDeepest);
            const auto child = ChildWindowFromPointEx (deepest, inDeepest, CWP_SKIPINVISIBLE);

            if (child == nullptr || child == deepest)
                break;

            deepest = child;
        }

        return deepest == window || IsChild (window, deepest);
    }
}

juce::Rectangle<int> OpenGLWindowReadback::getCurrentWindowSize()
{
    RECT client {};
    const auto window = currentWindow();

    if (window == nullptr || ! GetClientRect (window, &client))
        return {};

    return { (int) (client.right - client.left), (int) (client.bottom - client.top) };
}

std::optional<juce::Colour> OpenGLWindowReadback::readShownPixel (juce::Point<int> pixelInWindow)
{
    const auto window = currentWindow();
    POINT point { pixelInWindow.x, pixelInWindow.y };

    if (window == nullptr || ! ClientToScreen (window, &point))
        return {};

    // Another window in front of ours: the screen says nothing about ours.
    if (! isFrontmostAt (window, point))
        return {};

    const auto screen = GetDC (nullptr);
    if (screen == nullptr)
        return {};

    const auto pixel = GetPixel (screen, point.x, point.y);
    ReleaseDC (nullptr, screen);

    if (pixel == CLR_INVALID)
        return {};

    return juce::Colour (GetRValue (pixel), GetGValue (pixel), GetBValue (pixel));
}

#else

juce::Rectangle<int> OpenGLWindowReadback::getCurrentWindowSize()                          { return {}; }
std::optional<juce::Colour> OpenGLWindowReadback::readShownPixel (juce::Point<int>)        { return {}; }

#endif
