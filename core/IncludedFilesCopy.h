#pragma once

#include "core/IncludedFilesList.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** The included room library and manual, which the installer puts in the machine-wide folder
    (UserDataFolder::getCommonLumiscaFolder), copied into the user's own folder: whichever account
    installed, every user of the machine finds them where the plug-in looks, the first time they
    open it, whenever a shipped bundle or file has gone, and after every install, which repairs
    each user's copy as it repairs the machine-wide one.

    Only what this build ships is copied (IncludedFilesList: each file's name and SHA-256, built
    in): a machine-wide file is copied only when its copy matches the checksum, and anything else
    in the machine-wide folder, under a shipped name or not, is never copied.

    Nothing of the user's is ever removed. A shipped bundle the user lacks is copied whole; in a
    shipped bundle the user has, each shipped file they lack; the manual when they have none.
    Files the user added, in a shipped bundle or beside the bundles, are never looked at.

    The installer writes a stamp of its own into the machine-wide folder last, once the library
    and the manual are complete (stampName: a value of that install's own on its first line);
    each user's folder records the value last applied there, what of it is left, and the
    checksum of every file this product placed there as it placed it (recordName; the set-up's
    scripts on Linux record what they place too). When the stamp is new to the user (a
    reinstall, an update, or a user who has no record yet), every shipped file the user has is
    replaced by the shipped one. A file still as it was placed (an earlier version's, which the
    user never changed) is replaced silently; one that differs from both what was placed and what
    is shipped now, or of which nothing was recorded (a record from before checksums were kept),
    is the user's: it is first copied beside it, "name (your copy).ext" (or "(your copy 2)",
    ...), and the result lists it for the notice. That name goes into the record before the file
    is copied, and stays there until the notice has been shown (markReported): a copy stopped at
    any point leaves a notice for the next start naming every file set aside, and the next copy
    replaces silently a file still as it was kept. The shipped file is renamed over the one it
    replaces, so a file is never missing meanwhile, even for a moment. A bundle's
    "bundle.json" is replaced or copied only once every other file of the bundle is in place, so
    a failure leaves the earlier one, which stays left for the next copy. A repair that fails
    part-way, or is stopped, records what is left and later retries only that; after a failure,
    nothing is tried again for retryAfterFailure, however many instances start.

    One copy at a time works in a user's folder, across processes (ExclusiveFileLock on
    lockName there, which the set-up's scripts take too): another waits up to lockWait for it to
    end and then finds its result, or leaves the copy to it.

    Each file or bundle is copied into a staging folder beside the library (outside it, on the
    disk the library folder finally lies on, through any link or junction) and renamed into place
    only while nothing of that name exists there (NoReplaceRename). An interrupted copy never
    looks installed, and a bundle copied whole is only ever absent or whole.

    Threads: copyIntoUserFolder and markReported on any thread but the message and audio threads
    (they read and write the disk); requestInBackground and waitUntilIdle on the message thread.
*/
namespace IncludedFilesCopy
{
    /** A file of the user's that a shipped one replaced, and where it was kept. */
    struct Kept
    {
        juce::String file, keptAs;      // relative to the user's folder

        bool operator== (const Kept& other) const    { return file == other.file && keptAs == other.keptAs; }
    };

    struct Result
    {
        juce::StringArray copied;       // what came, relative to the user's folder ("IRLibrary/works")
        std::vector<Kept> kept;         // the user's versions of replaced files, copied beside them, by
                                        // this copy or by one stopped before it was reported
        juce::StringArray problems;     // what could not be copied, and why
        bool libraryChanged = false;    // something came into the user's "IRLibrary"
        bool stampRecorded = false;     // the machine-wide install is now applied whole here
        bool waited = false;            // nothing tried: an earlier failure was too recent, or another
                                        // program's copy held the folder for lockWait
    };

    /** After a copy that went wrong, how long later copies leave everything as it is. */
    inline const juce::RelativeTime retryAfterFailure = juce::RelativeTime::hours (1);

    /** How long a copy waits for another program's copy into the same folder to end. */
    inline const juce::RelativeTime lockWait = juce::RelativeTime::minutes (2);

    /** Copies into userFolder the files of `shipped` from commonFolder: what the user lacks, or
        all of it when the machine-wide stamp is new there. `shouldStop`, when given, is asked
        while it waits for another program's copy and before each step; the copy then ends where
        it is, with nothing half-copied in place. `now` is the time a failure is recorded with
        and compared to. */
    Result copyIntoUserFolder (const juce::File& commonFolder, const juce::File& userFolder,
                               const IncludedFilesList::Files& shipped,
                               const std::function<bool()>& shouldStop = {},
                               juce::Time now = juce::Time::getCurrentTime());

    /** Drops from the user's record the files kept aside that a notice has now named. */
    void markReported (const juce::File& userFolder, const std::vector<Kept>& reported);

    /** Queues copyIntoUserFolder of what this build ships from the machine-wide folder into this
        user's folder (both as they are named now) on a worker thread of its own. When library
        files came, the open room catalogue is scanned again on that thread, and the room browsers
        read it again as after any scan; problems, and the user's files kept beside the ones
        replaced, are posted to the message thread (with the worker's alive flag) as a notice in
        the process-wide log, after which the files kept are marked reported. The worker ends when JUCE shuts down, stopping a copy between two
        files. */
    void requestInBackground();

    /** Waits until no copy waits or runs (tests); false when the time ran out. */
    bool waitUntilIdle (int timeoutMs);

    inline constexpr const char* logCategory = "Install";

    /** The installer's stamp in the machine-wide folder (a line with a value per install) and
        the user's record: the value last applied in their folder, a line "left <path>" for each
        shipped file its repair has yet to replace, "failed <milliseconds since 1970>" after a
        copy that went wrong, "placed <sha256> <path>" for each file placed there, and
        "kept <path><tab><path kept as>" for each file set aside and not yet reported. The lock
        file beside it holds one copy at a time. */
    inline constexpr const char* stampName = "install-stamp.txt";
    inline constexpr const char* recordName = "included-files-stamp.txt";
    inline constexpr const char* lockName = "included-files.lock";
}
