#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The included room library and manual, which the installer puts in the machine-wide folder
    (UserDataFolder::getCommonLumiscaFolder), copied into the user's own folder: whichever account
    installed, every user of the machine finds them where the plug-in looks, the first time they
    open it, whenever a shipped bundle or file has gone, and after every install, which repairs
    each user's copy as it repairs the machine-wide one.

    The installer writes a stamp of its own into the machine-wide folder last, once the library
    and the manual are complete (stampName: a value of that install's own, then the names of the
    bundles it ships); each user's folder records the value last applied there (recordName).
    While the two are the same, or the machine-wide folder has no stamp, only what is missing is
    copied: a bundle folder of the machine-wide "IRLibrary" that the user's "IRLibrary" lacks is
    copied whole; in a bundle the user has, each file it lacks; the manual when the user has none.
    Nothing of the user's is replaced, a file they changed or put under a shipped name included.
    When the stamp is new to the user (a reinstall, an update, or a user who has no record yet),
    every bundle that install ships which the user has as a folder is
    replaced whole, and the manual too (a bundle someone added to the machine-wide library is
    still only copied when missing); the stamp is recorded only once all of that went through,
    so a repair that failed or was stopped is tried again the next time.

    Each bundle or file is copied into a staging folder beside its destination (outside the
    library) and renamed into place only while nothing of that name exists there
    (NoReplaceRename); a copy that replaces moves the old one aside into the staging folder first
    and back when the new one cannot go in. An interrupted copy never looks installed, a bundle is
    only ever absent or whole, and a bundle of the user's own, or anything else in their folders
    that the machine-wide folder does not ship, is never looked at.

    Threads: copyIntoUserFolder on any thread but the message and audio threads (it reads and
    writes the disk); requestInBackground and waitUntilIdle on the message thread.
*/
namespace IncludedFilesCopy
{
    struct Result
    {
        juce::StringArray copied;       // what came, relative to the user's folder ("IRLibrary/works")
        juce::StringArray problems;     // what could not be copied, and why
        bool libraryChanged = false;    // something came into the user's "IRLibrary"
        bool stampRecorded = false;     // a machine-wide install new to the user was applied whole
    };

    /** Copies commonFolder's "IRLibrary" and "Lumisca-Manual.pdf" into userFolder: what it lacks,
        or all of it when the machine-wide stamp is new there. `shouldStop`, when given, is asked
        between files; the copy then ends where it is, with nothing half-copied in place. */
    Result copyIntoUserFolder (const juce::File& commonFolder, const juce::File& userFolder,
                               const std::function<bool()>& shouldStop = {});

    /** Queues copyIntoUserFolder from the machine-wide folder into this user's folder (both as
        they are named now) on a worker thread of its own. When library files came, the open room
        catalogue is scanned again on that thread, and the room browsers read it again as
        after any scan; problems are posted to the message thread (with the worker's alive flag)
        as a warning in the process-wide log. The worker ends when JUCE shuts down, stopping a
        copy between two files. */
    void requestInBackground();

    /** Waits until no copy waits or runs (tests); false when the time ran out. */
    bool waitUntilIdle (int timeoutMs);

    inline constexpr const char* logCategory = "Install";

    /** The installer's stamp in the machine-wide folder (a line with a value per install, then a
        line per bundle it ships) and the user's record of the last value applied in theirs. */
    inline constexpr const char* stampName = "install-stamp.txt";
    inline constexpr const char* recordName = "included-files-stamp.txt";
}
