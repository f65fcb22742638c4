#pragma once

#include "generated/BuildKind.h"

#include <juce_core/juce_core.h>

/** Where this user's files live: the settings file, presets, the room library and its
    configuration, the manual and diagnostics reports.

    The root is JUCE's user application-data directory (~/.config on Linux, the roaming
    application-data folder on Windows). Only a test build (LUMISCA_TEST_BUILD, generated when
    the tests are built) lets the environment variable LUMISCA_USER_DATA_DIR, when it holds an
    absolute path, replace it, so that tests and the Windows suites under Wine keep their files
    apart from the user's (JUCE's Windows folder does not follow HOME). The product reads no
    environment variable.

    Header only, so that the test host, which loads the built plug-in, finds the same folder.
    Threads: any; never reads the disk.
*/
namespace UserDataFolder
{
   #if LUMISCA_TEST_BUILD
    inline constexpr const char* rootVariable = "LUMISCA_USER_DATA_DIR";
   #endif

    /** The root; an empty file when the system names none. */
    inline juce::File getRoot()
    {
       #if LUMISCA_TEST_BUILD
        const auto overridden = juce::SystemStats::getEnvironmentVariable (rootVariable, {});

        if (juce::File::isAbsolutePath (overridden))
            return juce::File (overridden);
       #endif

        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }

    /** root/TessvaneDSP/Lumisca; an empty file when there is no root. */
    inline juce::File getLumiscaFolder()
    {
        const auto root = getRoot();
        return root == juce::File() ? juce::File() : root.getChildFile ("TessvaneDSP").getChildFile ("Lumisca");
    }
}
