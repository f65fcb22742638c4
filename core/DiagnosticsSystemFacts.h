#pragma once

#include <juce_core/juce_core.h>

/** Facts about this computer for the diagnostics report that JUCE does not give on Linux, or
    gives only by blocking: the device's name and maker (from the firmware's DMI table), the
    language and region of the user's locale, whether a file lives on a removable drive, the
    host's executable and the processor's clock. On Windows JUCE gives them all
    (juce::SystemStats, juce::File::isOnRemovableDrive).

    Everything here reads files: call it from a background thread, never the message thread.
    The parsing helpers are pure.
*/
namespace DiagnosticsSystemFacts
{
    struct LanguageAndRegion
    {
        juce::String language, region;
    };

    /** A locale name such as "de_AT.UTF-8@euro" as language and region; "en" and "US" stand in
        for what it does not say (C, POSIX, empty). */
    LanguageAndRegion parseLocaleName (const juce::String& localeName);

    /** The locale in force for messages: LC_ALL, else LC_MESSAGES, else LANG (Linux); the
        user's language and region as the system gives them (Windows). */
    LanguageAndRegion getUserLanguageAndRegion();

    /** The product name and maker of the machine ("" when the firmware does not say). */
    juce::String getDeviceName();
    juce::String getDeviceManufacturer();

    /** True when the block device that holds the file reports itself removable. */
    bool isOnRemovableDrive (const juce::File&);

    /** The running host program's executable. */
    juce::File getHostExecutable();

    /** The processor clock in MHz, measured on the first call and kept for the process (later
        callers wait for that first measurement). */
    int getCachedCpuSpeedInMegahertz();
}
