#include "XInput.h"

#include "PluginHost.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace host::xinput
{
namespace
{
    // The harness's own connection, apart from JUCE's.
    Display* display()
    {
        static Display* connection = XOpenDisplay (nullptr);
        return connection;
    }

    void settle()
    {
        XSync (display(), False);
        pump (40);
    }
}

bool isAvailable()
{
    int event = 0, error = 0, major = 0, minor = 0;
    return display() != nullptr && XTestQueryExtension (display(), &event, &error, &major, &minor);
}

void moveTo (juce::Point<int> p)
{
    if (! isAvailable())
        return;

    XTestFakeMotionEvent (display(), -1, p.x, p.y, CurrentTime);
    settle();
}

void click (juce::Point<int> p, int button)
{
    if (! isAvailable())
        return;

    // Held about as long as a user holds a click: a JUCE button that reads the pointer's real
    // state when it takes the focus on press loses a click already released by then.
    moveTo (p);
    XTestFakeButtonEvent (display(), (unsigned int) button, True, CurrentTime);
    XSync (display(), False);
    pump (120);
    XTestFakeButtonEvent (display(), (unsigned int) button, False, CurrentTime);
    settle();
}

void doubleClick (juce::Point<int> p)
{
    if (! isAvailable())
        return;

    // Both clicks reach the server at once: JUCE times a double-click by the server's event
    // times, and a loaded machine could otherwise stretch the gap past the double-click time.
    moveTo (p);
    for (int i = 0; i < 2; ++i)
    {
        XTestFakeButtonEvent (display(), 1, True, CurrentTime);
        XTestFakeButtonEvent (display(), 1, False, CurrentTime);
    }
    settle();
}

void press (juce::Point<int> p)
{
    if (! isAvailable())
        return;

    moveTo (p);
    XTestFakeButtonEvent (display(), 1, True, CurrentTime);
    settle();
}

void release()
{
    if (! isAvailable())
        return;

    XTestFakeButtonEvent (display(), 1, False, CurrentTime);
    settle();
}

void drag (juce::Point<int> from, juce::Point<int> to, int steps, int button)
{
    if (! isAvailable())
        return;

    moveTo (from);
    XTestFakeButtonEvent (display(), (unsigned int) button, True, CurrentTime);
    settle();

    steps = juce::jmax (1, steps);
    for (int i = 1; i <= steps; ++i)
    {
        const auto p = from + (to - from) * i / steps;
        XTestFakeMotionEvent (display(), -1, p.x, p.y, CurrentTime);
        XSync (display(), False);
        pump (15);
    }

    XTestFakeButtonEvent (display(), (unsigned int) button, False, CurrentTime);
    settle();
}

namespace
{
    /** The symbol's key as the server maps keys now (the connection's own copy of the map may
        lag behind a binding below): its keycode, and whether it needs Shift. When no key has the
        symbol, a keycode no key uses is bound to it on every level (so Shift changes nothing).
        A binding stays: a window looks a key's symbol up only when it takes the event, which a
        busy one may do after any later change of the map. When no keycode is left, the one
        bound longest ago is bound anew. 0 when there is no key. */
    KeyCode keyFor (KeySym symbol, bool& shift)
    {
        static std::vector<KeyCode> bound;
        auto* d = display();
        int first = 0, last = 0, perCode = 0;
        XDisplayKeycodes (d, &first, &last);
        auto* map = XGetKeyboardMapping (d, (KeyCode) first, last - first + 1, &perCode);
        if (map == nullptr)
            return 0;

        const auto at = [&] (int code, int level) { return level < perCode ? map[(code - first) * perCode + level] : NoSymbol; };
        KeyCode found = 0, spare = 0;
        shift = false;

        for (int code = first; code <= last && found == 0; ++code)
        {
            if (at (code, 0) == symbol || at (code, 1) == symbol)
            {
                found = (KeyCode) code;
                shift = at (code, 0) != symbol;
            }

            bool unused = true;
            for (int level = 0; level < perCode; ++level)
                unused = unused && at (code, level) == NoSymbol;
            spare = unused ? (KeyCode) code : spare;
        }

        XFree (map);
        if (found != 0)
            return found;

        if (spare == 0 && ! bound.empty())
        {
            spare = bound.front();
            bound.erase (bound.begin());
        }

        if (spare == 0)
            return 0;

        std::vector<KeySym> symbols ((size_t) perCode, symbol);
        XChangeKeyboardMapping (d, spare, perCode, symbols.data(), 1);
        settle();
        bound.push_back (spare);
        return spare;
    }

    /** Presses the symbol's key (with Shift when the symbol needs it; a spare key bound to it
        when no key has it), waits, releases. */
    bool sendKey (KeySym symbol, int holdMilliseconds)
    {
        if (! isAvailable() || symbol == NoSymbol)
            return false;

        bool needsShift = false;
        const auto code = keyFor (symbol, needsShift);
        if (code == 0)
            return false;

        const auto shift = XKeysymToKeycode (display(), XK_Shift_L);

        if (needsShift)
            XTestFakeKeyEvent (display(), shift, True, CurrentTime);

        XTestFakeKeyEvent (display(), code, True, CurrentTime);

        if (holdMilliseconds > 0)
        {
            XSync (display(), False);
            pump (holdMilliseconds);
        }

        XTestFakeKeyEvent (display(), code, False, CurrentTime);

        if (needsShift)
            XTestFakeKeyEvent (display(), shift, False, CurrentTime);

        settle();
        return true;
    }

    bool sendKey (const juce::String& keyName, int holdMilliseconds)
    {
        return sendKey (XStringToKeysym (keyName.toRawUTF8()), holdMilliseconds);
    }
}

bool typeCharacter (juce::juce_wchar c)
{
    // Latin-1 characters are their own symbols; every other one has Unicode's range of symbols.
    const bool latin1 = (c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c <= 0xff);
    return sendKey (latin1 ? (KeySym) c : 0x01000000 + (KeySym) c, 0);
}

bool pressKeyWithControl (const juce::String& keyName)
{
    if (! isAvailable())
        return false;

    const auto control = XKeysymToKeycode (display(), XK_Control_L);
    XTestFakeKeyEvent (display(), control, True, CurrentTime);
    const auto sent = sendKey (keyName, 0);
    XTestFakeKeyEvent (display(), control, False, CurrentTime);
    settle();
    return sent;
}

bool pressKey (const juce::String& keyName)
{
    return sendKey (keyName, 0);
}

bool pressKeyAt (juce::Point<int> p, const juce::String& keyName)
{
    moveTo (p);
    return sendKey (keyName, 0);
}

bool holdKey (const juce::String& keyName, int milliseconds)
{
    return sendKey (keyName, juce::jmax (1, milliseconds));
}

juce::String readClipboardText (int timeoutMilliseconds)
{
    if (display() == nullptr)
        return {};

    auto* d = display();
    const auto requestor = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1, 1, 0, 0, 0);
    const auto clipboard = XInternAtom (d, "CLIPBOARD", False);
    const auto utf8 = XInternAtom (d, "UTF8_STRING", False);
    const auto property = XInternAtom (d, "LUMISCA_HOST_CLIPBOARD", False);

    XConvertSelection (d, clipboard, utf8, property, requestor, CurrentTime);
    XFlush (d);

    juce::String text;
    bool answered = false;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (! answered && juce::Time::getMillisecondCounter() < deadline)
    {
        pump (20);

        XEvent event;
        while (! answered && XCheckTypedWindowEvent (d, requestor, SelectionNotify, &event))
        {
            answered = true;
            if (event.xselection.property == None)
                break;

            Atom type = None;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;

            if (XGetWindowProperty (d, requestor, property, 0, 1 << 24, True, AnyPropertyType,
                                    &type, &format, &count, &remaining, &data) == Success && data != nullptr)
            {
                text = juce::String::fromUTF8 ((const char*) data, (int) count);
                XFree (data);
            }
        }
    }

    XDestroyWindow (d, requestor);
    XFlush (d);
    return text;
}

juce::Rectangle<int> focusedWindowBounds()
{
    if (display() == nullptr)
        return {};

    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus (display(), &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == DefaultRootWindow (display()))
        return {};

    XWindowAttributes attributes;
    ::Window child = 0;
    int x = 0, y = 0;
    if (XGetWindowAttributes (display(), focus, &attributes) == 0
        || XTranslateCoordinates (display(), focus, DefaultRootWindow (display()), 0, 0, &x, &y, &child) == 0)
        return {};

    return { x, y, attributes.width, attributes.height };
}

std::vector<juce::Rectangle<int>> shownWindowBounds()
{
    std::vector<juce::Rectangle<int>> shown;
    if (display() == nullptr)
        return shown;

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display(), DefaultRootWindow (display()), &root, &parent, &children, &count) != 0)
    {
        // Children come bottom to top: the last mapped one is on top.
        for (int i = (int) count - 1; i >= 0; --i)
        {
            XWindowAttributes attributes;
            if (XGetWindowAttributes (display(), children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                shown.push_back ({ attributes.x, attributes.y, attributes.width, attributes.height });
        }

        XFree (children);
    }

    return shown;
}

bool screenshot (const juce::File& png, juce::Rectangle<int> area)
{
    png.deleteFile();
    juce::StringArray command { "import", "-window", "root" };

    if (! area.isEmpty())
        command.addArray ({ "-crop", juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                                         + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY()) });

    command.add (png.getFullPathName());

    juce::ChildProcess grab;
    if (grab.start (command))
        grab.waitForProcessToFinish (20000);

    return png.existsAsFile();
}

juce::Image grabScreen (juce::Rectangle<int> area)
{
    if (display() == nullptr || area.isEmpty())
        return {};

    auto* d = display();
    auto* image = XGetImage (d, DefaultRootWindow (d), area.getX(), area.getY(), (unsigned int) area.getWidth(),
                             (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};

    juce::Image result (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            result.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel & image->red_mask) >> 16),
                                                   (juce::uint8) ((pixel & image->green_mask) >> 8),
                                                   (juce::uint8) (pixel & image->blue_mask)));
        }

    XDestroyImage (image);
    return result;
}

juce::Image loadScreenshot (const juce::File& png)
{
    return juce::ImageFileFormat::loadFrom (png);
}
} // namespace host::xinput
