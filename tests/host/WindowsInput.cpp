// The Windows side of XInput.h: pointer and key events through SendInput (as if a user did them;
// under Wine they reach the X server as real input), windows through the window manager's
// z-order, screen pixels through GDI. Message thread.

#include "XInput.h"
#include "PluginHost.h"

#include <windows.h>

#include <map>

namespace host::xinput
{
namespace
{
    // Drives windows as a user would and reads back what the screen shows. A key name is first
    // turned into a virtual key and a Shift flag, then sent as down and up events; a character
    // without a key goes out as UTF-16 units. Pointer actions place the cursor before they send a
    // button event, because button events carry no position here. Actions end by pumping messages,
    // so windows of this process can handle the input before the caller looks at the result.
    void send (DWORD mouseFlags)
    {
        INPUT input {};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = mouseFlags;
        SendInput (1, &input, sizeof (INPUT));
    }

    // A relative move of nothing where the cursor was put: the window underneath sees a move.
    void moveWithoutSettling (juce::Point<int> p)
    {
        SetCursorPos (p.x, p.y);
        send (MOUSEEVENTF_MOVE);
    }

    // Any button other than 3 counts as the left one, here and in upFlag, so a down and its up
    // always match.
    DWORD downFlag (int button) { return button == 3 ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN; }
    DWORD upFlag (int button)   { return button == 3 ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP; }

    void settle() { pump (40); }

    // A null or vanished window gives an empty rectangle, which callers take as "no window".
    juce::Rectangle<int> boundsOf (HWND window)
    {
        RECT r {};
        if (window == nullptr || ! GetWindowRect (window, &r))
            return {};
        return { r.left, r.top, r.right - r.left, r.bottom - r.top };
    }

    /** The virtual key and whether Shift is needed, for an X key name. */
    bool keyFor (const juce::String& keyName, WORD& virtualKey, bool& shift)
    {
        static const std::map<juce::String, WORD> named {
            { "Return", VK_RETURN }, { "KP_Enter", VK_RETURN }, { "Escape", VK_ESCAPE }, { "Tab", VK_TAB },
            { "BackSpace", VK_BACK }, { "Delete", VK_DELETE }, { "Up", VK_UP }, { "Down", VK_DOWN },
            { "Left", VK_LEFT }, { "Right", VK_RIGHT }, { "Home", VK_HOME }, { "End", VK_END },
            { "Page_Up", VK_PRIOR }, { "Page_Down", VK_NEXT }, { "space", VK_SPACE }, { "F1", VK_F1 },
            { "F2", VK_F2 }, { "F5", VK_F5 }, { "F10", VK_F10 } };
        static const std::map<juce::String, juce::juce_wchar> symbols {
            { "grave", '`' }, { "numbersign", '#' }, { "minus", '-' }, { "plus", '+' }, { "equal", '=' },
            { "period", '.' }, { "comma", ',' }, { "slash", '/' }, { "asterisk", '*' }, { "underscore", '_' },
            { "colon", ':' }, { "semicolon", ';' }, { "apostrophe", '\'' }, { "exclam", '!' } };

        shift = false;
        if (const auto found = named.find (keyName); found != named.end())
        {
            virtualKey = found->second;
            return true;
        }

        juce::juce_wchar character = 0;
        if (const auto found = symbols.find (keyName); found != symbols.end())
            character = found->second;
        else if (keyName.length() == 1)
            character = keyName[0];
        else
            return false;

        // The low byte is the virtual key and bit 0 of the high byte is Shift. On a US layout '#'
        // gives 0x0133: key 0x33 (the 3 key) with Shift. -1 means the layout has no key for it.
        const auto scan = VkKeyScanW ((WCHAR) character);
        if (scan == -1)
            return false;

        virtualKey = LOBYTE (scan);
        shift = (HIBYTE (scan) & 1) != 0;
        return true;
    }

    void sendKeyEvent (WORD virtualKey, bool down)
    {
        INPUT input {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtualKey;
        input.ki.wScan = (WORD) MapVirtualKeyW (virtualKey, MAPVK_VK_TO_VSC);
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        SendInput (1, &input, sizeof (INPUT));
    }

    bool sendKey (const juce::String& keyName, int holdMilliseconds)
    {
        WORD key = 0;
        bool shift = false;
        // The name is resolved before any event goes out, so an unknown one leaves the keyboard
        // untouched.
        if (! keyFor (keyName, key, shift))
            return false;

        if (shift)
            sendKeyEvent (VK_SHIFT, true);
        sendKeyEvent (key, true);
        if (holdMilliseconds > 0)
        {
            // Windows repeats a held key in the sender: a user's auto-repeat, about 30 a second.
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) holdMilliseconds;
            // Further downs without an up are what a window sees as auto-repeat. A hold of 100 ms
            // passes the check at about 0, 33, 66 and 99 ms, so it sends four repeats and ends
            // slightly late.
            while (juce::Time::getMillisecondCounter() < end)
            {
                pump (33);
                sendKeyEvent (key, true);
            }
        }
        sendKeyEvent (key, false);
        if (shift)
            sendKeyEvent (VK_SHIFT, false);
        settle();
        return true;
    }

    /** A character no key of the keyboard gives, sent as itself (Windows hands it to the
        window as that character). */
    void sendUnicode (juce::juce_wchar character)
    {
        // Beyond the 16-bit plane a character goes as its two UTF-16 halves.
        juce::CharPointer_UTF16::CharType units[2] {};
        juce::CharPointer_UTF16 (units).write (character);
        // The array starts zeroed, so the second unit is set only for a surrogate pair: U+00E9
        // fills one unit, U+1F600 fills two (D83D, DE00).
        const int count = units[1] != 0 ? 2 : 1;

        for (int i = 0; i < count; ++i)
            for (const auto up : { false, true })
            {
                INPUT input {};
                input.type = INPUT_KEYBOARD;
                // With KEYEVENTF_UNICODE the unit travels in wScan and wVk must stay 0.
                input.ki.wScan = (WORD) units[i];
                input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
                SendInput (1, &input, sizeof (INPUT));
            }

        settle();
    }
} // namespace

bool isAvailable() { return true; }

bool typeCharacter (juce::juce_wchar c)
{
    // The range check comes before the cast, which would otherwise cut U+10041 down to 'A'.
    if (c < 0x10000 && VkKeyScanW ((WCHAR) c) != -1)
        return sendKey (juce::String::charToString (c), 0);

    sendUnicode (c);
    return true;
}

void moveTo (juce::Point<int> p)
{
    moveWithoutSettling (p);
    settle();
}

void click (juce::Point<int> p, int button)
{
    moveTo (p);
    send (downFlag (button));
    // Pumping rather than sleeping lets the window handle the down while the button is still held.
    pump (120);
    send (upFlag (button));
    settle();
}

void doubleClick (juce::Point<int> p)
{
    moveTo (p);
    for (int i = 0; i < 2; ++i)
    {
        // Nothing is pumped between the four events, so a slow window cannot stretch the gap past
        // the double-click time.
        send (MOUSEEVENTF_LEFTDOWN);
        send (MOUSEEVENTF_LEFTUP);
    }
    settle();
}

void press (juce::Point<int> p)
{
    moveTo (p);
    send (MOUSEEVENTF_LEFTDOWN);
    settle();
}

void release()
{
    send (MOUSEEVENTF_LEFTUP);
    settle();
}

void drag (juce::Point<int> from, juce::Point<int> to, int steps, int button)
{
    moveTo (from);
    send (downFlag (button));
    settle();
    // At least one step avoids a division by zero and still makes the pointer reach the end.
    steps = juce::jmax (1, steps);
    for (int i = 1; i <= steps; ++i)
    {
        // Multiplying before dividing keeps the whole-number steps even and the last one exact: x
        // from 10 to 40 in 4 steps gives 17, 25, 32, 40.
        moveWithoutSettling (from + (to - from) * i / steps);
        pump (15);
    }
    send (upFlag (button));
    settle();
}

bool pressKey (const juce::String& keyName) { return sendKey (keyName, 0); }

bool pressKeyWithControl (const juce::String& keyName)
{
    sendKeyEvent (VK_CONTROL, true);
    // sendKey settles before it returns, so the window handles the key with Control still down.
    // The result is kept so that Control is released even when the name is unknown.
    const auto sent = sendKey (keyName, 0);
    sendKeyEvent (VK_CONTROL, false);
    settle();
    return sent;
}

bool pressKeyAt (juce::Point<int> p, const juce::String& keyName)
{
    moveTo (p);
    return sendKey (keyName, 0);
}

// Zero or less would skip the repeat loop and become a plain press.
bool holdKey (const juce::String& keyName, int milliseconds) { return sendKey (keyName, juce::jmax (1, milliseconds)); }

juce::String readClipboardText (int)
{
    // Windows has one clipboard for every program: reading it here reads what another would.
    pump (50);
    return juce::SystemClipboard::getTextFromClipboard();
}

juce::Rectangle<int> focusedWindowBounds()
{
    // GetFocus sees only windows of the calling thread; when the focus is elsewhere, the
    // foreground window stands in for it.
    auto focus = GetFocus();
    if (focus == nullptr)
        focus = GetForegroundWindow();
    return boundsOf (focus);
}

std::vector<juce::Rectangle<int>> shownWindowBounds()
{
    // The z-order from the top.
    std::vector<juce::Rectangle<int>> shown;
    for (auto window = GetTopWindow (nullptr); window != nullptr; window = GetWindow (window, GW_HWNDNEXT))
        if (IsWindowVisible (window) && ! boundsOf (window).isEmpty())
            shown.push_back (boundsOf (window));
    return shown;
}

juce::Image grabScreen (juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return {};

    auto screen = GetDC (nullptr);
    auto memory = CreateCompatibleDC (screen);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = area.getWidth();
    info.bmiHeader.biHeight = -area.getHeight();   // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The bitmap owns the memory behind bits, so the pixels must be copied out before
    // DeleteObject.
    auto bitmap = CreateDIBSection (memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    juce::Image result;

    if (bitmap != nullptr)
    {
        auto previous = SelectObject (memory, bitmap);
        if (BitBlt (memory, 0, 0, area.getWidth(), area.getHeight(), screen, area.getX(), area.getY(), SRCCOPY))
        {
            result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
            const auto* pixels = static_cast<const juce::uint8*> (bits);
            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    // Four bytes a pixel leave no row padding, and they lie blue, green, red. At
                    // width 100, x 5, y 2 the offset is (200 + 5) * 4 = 820.
                    const auto* p = pixels + ((size_t) y * (size_t) area.getWidth() + (size_t) x) * 4;
                    result.setPixelAt (x, y, juce::Colour (p[2], p[1], p[0]));
                }
        }
        // A bitmap must be out of the device context before it can be deleted.
        SelectObject (memory, previous);
        DeleteObject (bitmap);
    }

    DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return result;
}

bool screenshot (const juce::File& png, juce::Rectangle<int> area)
{
    // FileOutputStream appends to an existing file, and a failed grab must not leave an older
    // picture behind.
    png.deleteFile();
    // An empty area means the whole desktop over all monitors; its origin is negative when one
    // lies left of or above the primary.
    if (area.isEmpty())
        area = { GetSystemMetrics (SM_XVIRTUALSCREEN), GetSystemMetrics (SM_YVIRTUALSCREEN),
                 GetSystemMetrics (SM_CXVIRTUALSCREEN), GetSystemMetrics (SM_CYVIRTUALSCREEN) };

    const auto image = grabScreen (area);
    if (! image.isValid())
        return false;

    png.getParentDirectory().createDirectory();
    juce::FileOutputStream out (png);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

juce::Image loadScreenshot (const juce::File& png)
{
    return juce::ImageFileFormat::loadFrom (png);
}
} // namespace host::xinput
