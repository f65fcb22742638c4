#pragma once

#include "generated/BuildKind.h"

#include <juce_core/juce_core.h>

/** Where this user's files live: the settings file, presets, the room library and its
    configuration, the manual and diagnostics reports; and the machine-wide folder from which
    the included room library and manual are copied into each user's (IncludedFilesCopy).

    The root is JUCE's user application-data directory (~/.config on Linux, the roaming
    application-data folder on Windows). Only a test build (LUMISCA_TEST_BUILD, generated when
    the tests are built) lets the environment variable LUMISCA_USER_DATA_DIR, when it holds an
    absolute path, replace it, so that tests and the Windows suites under Wine keep their files
    apart from the user's (JUCE's Windows folder does not follow HOME); LUMISCA_COMMON_DATA_DIR
    does the same for the machine-wide root. The product reads no environment variable.

    Header only, so that the test host, which loads the built plug-in, finds the same folder.
    Threads: any; never reads the disk.
*/
namespace UserDataFolder
{
   #if LUMISCA_TEST_BUILD
    inline constexpr const char* rootVariable = "LUMISCA_USER_DATA_DIR";
    inline constexpr const char* commonRootVariable = "LUMISCA_COMMON_DATA_DIR";
   #endif

    enum class Root { user, common };

    /** JUCE's folder for the root, or in a test build its variable's absolute path. */
    inline juce::File locate (Root root)
    {
       #if LUMISCA_TEST_BUILD
        const auto overridden = juce::SystemStats::getEnvironmentVariable (root == Root::user ? rootVariable : commonRootVariable, {});

        if (juce::File::isAbsolutePath (overridden))
            return juce::File (overridden);
       #endif

        return juce::File::getSpecialLocation (root == Root::user ? juce::File::userApplicationDataDirectory
                                                                  : juce::File::commonApplicationDataDirectory);
    }

    inline juce::File lumiscaFolderIn (const juce::File& root)
    {
        return root == juce::File() ? juce::File() : root.getChildFile ("TessvaneDSP").getChildFile ("Lumisca");
    }

    /** The root; an empty file when the system names none. */
    inline juce::File getRoot()
    {
        return locate (Root::user);
    }

    /** root/TessvaneDSP/Lumisca; an empty file when there is no root. */
    inline juce::File getLumiscaFolder()
    {
        return lumiscaFolderIn (getRoot());
    }

    /** The machine-wide root, shared by every user: the common application-data folder
        (ProgramData on Windows; JUCE's /opt on Linux). */
    inline juce::File getCommonRoot()
    {
        return locate (Root::common);
    }

    /** commonRoot/TessvaneDSP/Lumisca, where the installer puts the included library and manual. */
    inline juce::File getCommonLumiscaFolder()
    {
        return lumiscaFolderIn (getCommonRoot());
    }
}
