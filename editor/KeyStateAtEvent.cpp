/*
 * Finds the key for a character on the current Windows layout and reads its state as of the last
 * message; on other platforms it asks JUCE.
 */
#include "editor/KeyStateAtEvent.h"

#if defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>

bool isKeyDownAsOfThisEvent (int keyCode)
{
    // A WCHAR holds 16 bits, so a larger code would be cut down to some other character.
    if (keyCode <= 0 || keyCode > 0xffff)
        return false;

    // The key that gives this character on the current layout.
    const auto scan = VkKeyScanW ((WCHAR) keyCode);
    if (scan == -1)
        return false;

    return (GetKeyState (LOBYTE (scan)) & 0x8000) != 0;
}

#else

#include <juce_gui_basics/juce_gui_basics.h>

bool isKeyDownAsOfThisEvent (int keyCode)
{
    return juce::KeyPress::isKeyCurrentlyDown (keyCode);
}

#endif
