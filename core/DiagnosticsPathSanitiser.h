#pragma once

#include <juce_core/juce_core.h>

/** Takes the user's identity out of a path for the standard diagnostics report.

    In this order: the home folder's prefix becomes "~"; the folder after a "Users" or "home"
    component (C:\Users\NAME, /Users/NAME, /home/NAME) becomes "<user>"; in every other component,
    each occurrence of the logon name (case ignored, however short, also inside a longer name as
    in /data/alice2024) becomes "<user>". An empty name changes nothing. Both "/" and "\"
    separate components and are kept as they were.

    Pure; any thread.
*/
juce::String sanitisePath (const juce::String& path, const juce::String& homeFolder, const juce::String& logonName);

/** The same with this process's home folder (none on Windows, whose reports show
    C:\Users\<user>) and logon name. Any thread. */
juce::String sanitisePath (const juce::String& path);
