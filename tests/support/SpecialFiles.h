#pragma once

#include <juce_core/juce_core.h>

#if ! defined (_WIN32)
 #include <sys/stat.h>
 #include <sys/types.h>
#endif

/** Files that are not regular files, for the tests that make sure nothing opens them: a FIFO
    (a reader waits for a writer for good). Header only: the unit tests, the fuzz
    targets and the test host share it. */
namespace SpecialFiles
{
    /** Whether a FIFO can live in a folder here. Not on Windows: its named pipes live in
        \\.\pipe\, outside every folder, so no path a user picks can name one. */
   #if defined (_WIN32)
    inline constexpr bool fifosExist = false;
   #else
    inline constexpr bool fifosExist = true;
   #endif

    inline constexpr const char* noFifosReason = "Windows has no FIFO in a folder (named pipes live in \\\\.\\pipe\\)";

    /** Makes a FIFO at the file's path (its folder first); false where there are none or the
        system refused. */
    inline bool makeFifo (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
       #if defined (_WIN32)
        return false;
       #else
        return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
       #endif
    }
}

/** Skips the test where no FIFO can be made (see SpecialFiles::fifosExist). */
#define SKIP_WITHOUT_FIFOS() \
    if (! SpecialFiles::fifosExist) GTEST_SKIP() << SpecialFiles::noFifosReason
