#pragma once

#include <juce_core/juce_core.h>

/** Takes the user's identity out of a path for the standard diagnostics report.

    In this order: the home folder's prefix becomes "~"; the folder after a "Users" or "home"
    component (C:\Users\NAME, /Users/NAME, /home/NAME) becomes "<user>"; every other component that
    is the logon name (case ignored) becomes "<user>"; inside the remaining components, the logon
    name where it stands as a whole word (between characters that are not letters or digits, as
    in /opt/alice-projects) becomes "<user>" too, when the name has at least
    minimumLogonNameLengthInsideAFolderName characters. Shorter names (al, bob, dev) are also
    common words of paths (lib, bin, src, app), so for them only whole components are compared.
    An empty name changes nothing. Both "/" and "\" separate components and are kept as they were.

    Pure; any thread.
*/
juce::String sanitisePath (const juce::String& path, const juce::String& homeFolder, const juce::String& logonName);

inline constexpr int minimumLogonNameLengthInsideAFolderName = 4;

/** The same with this process's home folder and logon name. Any thread. */
juce::String sanitisePath (const juce::String& path);
