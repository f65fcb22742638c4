#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The included room library and manual, which the installer puts in the machine-wide folder
    (UserDataFolder::getCommonLumiscaFolder), copied into the user's own folder when they are
    missing there: whichever account installed, every user of the machine finds them where the
    plug-in looks, the first time they open it and whenever a shipped bundle or file has gone.

    Only what is missing is copied: a bundle folder of the machine-wide "IRLibrary" that the
    user's "IRLibrary" lacks is copied whole; in a bundle the user has, each file it lacks; the
    manual when the user has none. Each is copied into a staging folder beside its destination
    and renamed into place only while nothing of that name exists there (NoReplaceRename): an
    interrupted copy never looks installed, and nothing of the user's is ever replaced, a file
    they changed or put under a shipped name included. A bundle of the user's own is never looked
    at.

    Threads: copyMissing on any thread but the message and audio threads (it reads and writes
    the disk); requestInBackground and waitUntilIdle on the message thread.
*/
namespace IncludedFilesCopy
{
    struct Result
    {
        juce::StringArray copied;       // what came, relative to the user's folder ("IRLibrary/works")
        juce::StringArray problems;     // what could not be copied, and why
        bool libraryChanged = false;    // something came into the user's "IRLibrary"
    };

    /** Copies what of commonFolder's "IRLibrary" and "Lumisca-Manual.pdf" userFolder lacks.
        `shouldStop`, when given, is asked between files; the copy then ends where it is, with
        nothing half-copied in place. */
    Result copyMissing (const juce::File& commonFolder, const juce::File& userFolder,
                        const std::function<bool()>& shouldStop = {});

    /** Queues copyMissing from the machine-wide folder into this user's folder (both as they are
        named now) on a worker thread of its own. When library files came, the open
        room catalogue is scanned again on that thread, and the room browsers read it again as
        after any scan; problems are posted to the message thread (with the worker's alive flag)
        as a warning in the process-wide log. The worker ends when JUCE shuts down, stopping a
        copy between two files. */
    void requestInBackground();

    /** Waits until no copy waits or runs (tests); false when the time ran out. */
    bool waitUntilIdle (int timeoutMs);

    inline constexpr const char* logCategory = "Install";
}
