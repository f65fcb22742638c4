#pragma once

#include <juce_core/juce_core.h>

/** Takes the user's identity out of a path for the standard diagnostics report.

    In this order: the home folder's prefix becomes "~"; the folder after a "Users" or "home"
    component (C:\Users\NAME, /Users/NAME, /home/NAME) becomes "<user>"; every other component that
    is the logon name (case ignored) becomes "<user>". Only whole path components are compared,
    so a short logon name never garbles other folders, and an empty one changes nothing. Both "/"
    and "\" separate components and are kept as they were.

    Pure; any thread.
*/
juce::String sanitisePath (const juce::String& path, const juce::String& homeFolder, const juce::String& logonName);

/** The same with this process's home folder and logon name. Any thread. */
juce::String sanitisePath (const juce::String& path);
