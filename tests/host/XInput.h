#pragma once

// Real input for window tests: pointer and keyboard events sent to the X server through its
// XTest extension (as if a user did them), and screenshots of the screen. Screen coordinates.
// Each action waits until the server has it and then runs the message loop briefly, so the
// window has seen it when the call returns. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace host::xinput
{
/** True when the display offers the XTest extension (without it every action does nothing). */
bool isAvailable();

void moveTo (juce::Point<int> screenPosition);

/** Button 1 is the left button, 3 the right one. */
void click (juce::Point<int> screenPosition, int button = 1);
void doubleClick (juce::Point<int> screenPosition);

/** Presses the left button at a point and keeps it down (moveTo then drags); release lets it go
    wherever the pointer is. For tests that act in the middle of a drag. */
void press (juce::Point<int> screenPosition);
void release();

/** Press at `from`, move to `to` in `steps` steps, release; button 1 left, 3 right. */
void drag (juce::Point<int> from, juce::Point<int> to, int steps = 10, int button = 1);

/** Presses and releases one key by its X key name ("Return", "Escape", "Down", "grave",
    "numbersign", "a"), holding Shift when the key's symbol needs it. False for an unknown name. */
bool pressKey (const juce::String& keyName);

/** Types one character as a user whose keyboard has it would: its own key, with Shift when it
    needs it. A character the keyboard lacks (letters beyond ASCII on a US layout) is sent as
    itself: on X a spare key is bound to it (for the rest of the run); on Windows it goes as a
    Unicode key event, which the system's own text fields take and, under Wine, JUCE's drop.
    False when it cannot be sent. */
bool typeCharacter (juce::juce_wchar character);

/** Presses a key (by its X key name) with Control held: Control+V pastes. */
bool pressKeyWithControl (const juce::String& keyName);

/** Rests the pointer at a screen position, then presses the key: a host's frame that holds a
    plug-in's window may have the focus, and the server then gives a key to the window under the
    pointer, as it does for a user whose pointer rests on the window they type into. */
bool pressKeyAt (juce::Point<int> screenPosition, const juce::String& keyName);

/** Waits for a window (a menu, a list) to show over the topmost window given, lets it settle and
    returns the topmost window's bounds then: the given ones when nothing showed in time (a
    loaded machine may take a few seconds to map a window). */
juce::Rectangle<int> waitForWindowOver (juce::Rectangle<int> underneath, int timeoutMilliseconds = 8000);

/** Clicks an item of the pop-up menu that shows as the topmost window. A menu takes an item only
    when it saw the button down over it, so this hovers first, holds the button a moment, and
    presses again while the menu still shows (a loaded machine may miss a quick click). True
    when the menu went away. */
bool clickMenuItem (juce::Point<int> screenPosition);

/** Like pressKey, but holds the key down for a while, so that the server repeats it as it does
    for a user who keeps it pressed. */
bool holdKey (const juce::String& keyName, int milliseconds);

/** The text on the system clipboard, asked for as another program would (empty when nobody
    offers any within the time). The message loop runs meanwhile, so a window of this process
    can answer. */
juce::String readClipboardText (int timeoutMilliseconds = 3000);

/** The screen bounds of the window that has the keyboard focus (empty when none or the root). */
juce::Rectangle<int> focusedWindowBounds();

/** The screen bounds of the topmost top-level window (a menu or pop-up that just opened). */
juce::Rectangle<int> topmostWindowBounds();

/** The screen bounds of every shown top-level window, topmost first. */
std::vector<juce::Rectangle<int>> shownWindowBounds();

/** Writes the whole screen, or the given area of it, to a PNG file (ImageMagick's import). */
bool screenshot (const juce::File& png, juce::Rectangle<int> area = {});

/** An area of the screen read straight from the server in one request, with no file and no
    grab of the server: far quicker than screenshot(), for states that last only a moment and
    for checks repeated while waiting. Assumes the 24-bit colour screen the harness runs on. */
juce::Image grabScreen (juce::Rectangle<int> area);

/** Loads a screenshot written by screenshot(). */
juce::Image loadScreenshot (const juce::File& png);
} // namespace host::xinput
