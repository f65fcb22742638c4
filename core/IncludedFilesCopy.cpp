#include "core/IncludedFilesCopy.h"

#include "core/ExclusiveFileLock.h"
#include "core/FinalPath.h"
#include "core/FolderCreation.h"
#include "core/NoReplaceRename.h"
#include "core/SharedResources.h"
#include "core/UserDataFolder.h"
#include "rooms/IRLibrary.h"
#include "ui_kit/SerialJobThread.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

namespace
{
    constexpr const char* libraryName = "IRLibrary";
    constexpr const char* stagingPrefix = ".included-copy-";

    bool isTaken (const juce::File& file)
    {
        return file.exists() || file.isSymbolicLink();
    }

    /** Tries for up to two seconds: a file that another thread has open for a moment (the
        catalogue checking a room) keeps Windows from moving it until it is closed. */
    template <typename Attempt>
    bool retryBriefly (Attempt&& attempt)
    {
        for (int tries = 1; ! attempt(); ++tries)
        {
            if (tries == 40)
                return false;

            juce::Thread::sleep (50);
        }

        return true;
    }

    /** A folder of this copy's own in a given folder (on the disk of what it stages for, outside
        the library, whose every sub-folder counts as a bundle), removed with what is left in it.
        Staging folders a killed process left behind go after a day. */
    class Staging
    {
    public:
        explicit Staging (const juce::File& parent)
        {
            for (const auto& stale : parent.findChildFiles (juce::File::findDirectories, false, juce::String (stagingPrefix) + "*"))
                if (stale.getLastModificationTime() < juce::Time::getCurrentTime() - juce::RelativeTime::days (1))
                    stale.deleteRecursively();

            folder = parent.getChildFile (stagingPrefix + juce::Uuid().toString());
        }

        ~Staging()    { retryBriefly ([this] { return ! folder.exists() || folder.deleteRecursively(); }); }

        juce::File make (const juce::String& name)
        {
            return FolderCreation::make (folder) ? folder.getChildFile (name) : juce::File();
        }

    private:
        juce::File folder;
        JUCE_DECLARE_NON_COPYABLE (Staging)
    };

    juce::String readStampValue (const juce::File& file)
    {
        return file.existsAsFile() ? juce::StringArray::fromLines (file.loadFileAsString())[0].trim() : juce::String();
    }

    /** A user's record: the install last applied, what of it is left, when a copy last failed,
        the checksum of each file as it was placed, and the user's files set aside and not yet
        reported. A record written before checksums were kept has none: its files keep the rule
        for a file of unknown origin. */
    struct Record
    {
        juce::String value;
        juce::StringArray left;
        juce::Time failed;              // the epoch when none did
        std::map<juce::String, juce::String> placed;
        std::vector<IncludedFilesCopy::Kept> kept;

        static Record read (const juce::File& file)
        {
            Record record;

            if (! file.existsAsFile())
                return record;

            const auto lines = juce::StringArray::fromLines (file.loadFileAsString());
            record.value = lines[0].trim();

            for (int i = 1; i < lines.size(); ++i)
            {
                const auto line = lines[i].trim();

                if (line.startsWith ("left "))
                    record.left.add (line.substring (5));
                else if (line.startsWith ("failed "))
                    record.failed = juce::Time (line.substring (7).getLargeIntValue());
                else if (line.startsWith ("placed "))
                    record.placed[line.substring (7).fromFirstOccurrenceOf (" ", false, false)] = line.substring (7).upToFirstOccurrenceOf (" ", false, false);
                else if (line.startsWith ("kept ") && line.containsChar ('\t'))
                    record.kept.push_back ({ line.substring (5).upToFirstOccurrenceOf ("\t", false, false),
                                             line.fromFirstOccurrenceOf ("\t", false, false) });
            }

            return record;
        }

        juce::String toText() const
        {
            auto text = value + "\n";

            for (const auto& path : left)
                text << "left " << path << "\n";

            if (failed != juce::Time())
                text << "failed " << juce::String (failed.toMilliseconds()) << "\n";

            for (const auto& [path, checksum] : placed)
                text << "placed " << checksum << " " << path << "\n";

            for (const auto& file : kept)
                text << "kept " << file.file << "\t" << file.keptAs << "\n";

            return text;
        }

        bool operator== (const Record& other) const
        {
            return value == other.value && left == other.left && failed == other.failed && placed == other.placed && kept == other.kept;
        }

        /** Written whole in one step: a stop leaves the earlier record or this one. */
        juce::Result write (const juce::File& file) const
        {
            return file.replaceWithText (toText(), false, false, "\n") ? juce::Result::ok() : juce::Result::fail ("Could not write " + file.getFullPathName());
        }
    };

    /** "name (your copy).ext", then "(your copy 2)" and on, beside the file. */
    juce::File keptName (const juce::File& file, int attempt)
    {
        return file.getSiblingFile (file.getFileNameWithoutExtension() + " (your copy"
                                    + (attempt > 1 ? " " + juce::String (attempt) : juce::String()) + ")"
                                    + file.getFileExtension());
    }

    class Copier
    {
    public:
        Copier (const juce::File& commonFolder, const juce::File& userFolder, const IncludedFilesList::Files& shippedFiles,
                const std::function<bool()>& stop, juce::Time time)
            : common (commonFolder), user (userFolder), shipped (shippedFiles), shouldStop (stop), now (time) {}

        IncludedFilesCopy::Result run()
        {
            const auto stamp = readStampValue (common.getChildFile (IncludedFilesCopy::stampName));
            const auto before = Record::read (user.getChildFile (IncludedFilesCopy::recordName));
            const auto newInstall = stamp.isNotEmpty() && stamp != before.value;

            // After a failure every instance would fail alike and say so: wait a while.
            if (! newInstall && before.failed != juce::Time() && now < before.failed + IncludedFilesCopy::retryAfterFailure
                 && now >= before.failed)
            {
                result.waited = true;
                return std::move (result);
            }

            current = before;
            current.value = newInstall ? stamp : before.value;
            current.left.clear();

            for (const auto& file : shipped)
                if (newInstall || before.left.contains (file.path))
                    current.left.add (file.path);

            // What a copy that was stopped set aside and never reported is reported now.
            current.kept.clear();

            for (const auto& kept : before.kept)
                if (isTaken (user.getChildFile (kept.keptAs)))
                    current.kept.push_back (kept);

            replacing = current.left;
            copyLibrary();
            copyTopLevelFiles();

            // An install that began meanwhile may have been copied in part: the next copy
            // applies it whole.
            if (readStampValue (common.getChildFile (IncludedFilesCopy::stampName)) != stamp)
                current.value = before.value;

            current.failed = result.problems.isEmpty() ? juce::Time() : now;

            if (! (current == before))
                record();

            result.kept = current.kept;
            result.stampRecorded = stamp.isNotEmpty() && current.value == stamp && current.left.isEmpty()
                                && (newInstall || ! before.left.isEmpty()) && result.problems.isEmpty();
            return std::move (result);
        }

    private:
        bool stopped()
        {
            hasStopped = hasStopped || (shouldStop && shouldStop());
            return hasStopped;
        }

        /** The file is as shipped, and was put there by this product. */
        void settle (const IncludedFilesList::File& file)
        {
            current.left.removeString (file.path);
            current.placed[file.path] = file.sha256;
        }

        void copyLibrary()
        {
            // Each bundle's files with "bundle.json" last: a bundle repaired in part still lists
            // only rooms that are there.
            std::map<juce::String, std::vector<const IncludedFilesList::File*>> bundles;

            for (const auto& file : shipped)
                if (file.path.startsWith (juce::String (libraryName) + "/"))
                    bundles[file.path.fromFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("/", false, false)].push_back (&file);

            for (auto& [name, files] : bundles)
                std::stable_partition (files.begin(), files.end(), [] (auto* file) { return ! file->path.endsWith ("/bundle.json"); });

            if (bundles.empty() || ! common.getChildFile (libraryName).isDirectory())
                return;

            const auto userLibrary = user.getChildFile (libraryName);

            if (const auto made = FolderCreation::make (userLibrary); made.failed())
            {
                result.problems.add ("Could not make the room library folder " + userLibrary.getFullPathName() + ": " + made.getErrorMessage());
                return;
            }

            // Where the folder finally lies, through a link or junction to another disk.
            const auto library = FinalPath::of (userLibrary);
            Staging staging (library.getParentDirectory());

            for (const auto& [name, files] : bundles)
            {
                if (stopped())
                    return;

                const auto target = library.getChildFile (name);

                if (! isTaken (target))
                {
                    copyBundle (name, files, target, staging);
                }
                else if (target.isDirectory() && ! target.isSymbolicLink())
                {
                    // The description only once every other file is in place: a failure leaves
                    // the one there, and it stays left for the next copy.
                    bool whole = true;

                    for (const auto* file : files)
                    {
                        if (stopped())
                            return;

                        if (whole || ! file->path.endsWith ("/bundle.json"))
                            whole = copyFile (*file, target.getChildFile (file->path.fromFirstOccurrenceOf (name + "/", false, false)), staging, true)
                                 && whole;
                    }
                }
                else
                {
                    // A file or link of the user's under a shipped bundle's name: theirs.
                    for (const auto* file : files)
                        current.left.removeString (file->path);
                }
            }
        }

        void copyTopLevelFiles()
        {
            for (const auto& file : shipped)
            {
                if (file.path.containsChar ('/') || stopped())
                    continue;

                if (! common.getChildFile (file.path).existsAsFile())
                    continue;

                const auto folder = FinalPath::of (user);
                Staging staging (folder);
                copyFile (file, folder.getChildFile (file.path), staging, false);
            }
        }

        /** Copies a shipped file from the machine-wide folder to `staged`, keeping it only when
            it is the file this build ships. */
        bool fetch (const IncludedFilesList::File& file, const juce::File& staged)
        {
            const auto source = common.getChildFile (file.path);

            if (! source.existsAsFile())
            {
                result.problems.add (source.getFullPathName() + " is missing");
                return false;
            }

            if (staged == juce::File() || ! source.copyFileTo (staged))
            {
                result.problems.add ("Could not copy " + source.getFullPathName() + " to " + staged.getFullPathName());
                return false;
            }

            if (IncludedFilesList::checksumOf (staged) != file.sha256)
            {
                staged.deleteFile();
                result.problems.add (source.getFullPathName() + " is not the file this version of Lumisca ships, so it was not copied");
                return false;
            }

            return true;
        }

        void copyBundle (const juce::String& name, const std::vector<const IncludedFilesList::File*>& files,
                         const juce::File& target, Staging& staging)
        {
            const auto staged = staging.make (name);

            if (! FolderCreation::make (staged))
            {
                result.problems.add ("Could not make the folder " + staged.getFullPathName());
                return;
            }

            for (const auto* file : files)
            {
                if (stopped())
                    return;

                const auto copy = staged.getChildFile (file->path.fromFirstOccurrenceOf (name + "/", false, false));

                if (! FolderCreation::make (copy.getParentDirectory()))
                {
                    result.problems.add ("Could not make the folder " + copy.getParentDirectory().getFullPathName());
                    return;
                }

                if (! fetch (*file, copy))
                    return;
            }

            if (place (staged, target, juce::String (libraryName) + "/" + name, true) == NoReplaceRename::Outcome::renamed)
                for (const auto* file : files)
                    settle (*file);
        }

        /** A shipped file: copied when the user lacks it. When a repair replaces it, the shipped
            file is renamed over what is there unless that is the shipped file already: silently
            when it is still as this product placed it (an earlier version's) or was kept already
            by a copy that was stopped; otherwise after a copy of it is kept beside it, as the
            user's (it differs from what was placed too, or nothing was recorded of it). True when
            the file is in place: the shipped one, or one of the user's that stays. */
        bool copyFile (const IncludedFilesList::File& file, const juce::File& destination, Staging& staging, bool intoLibrary)
        {
            if (! isTaken (destination))
            {
                if (const auto made = FolderCreation::make (destination.getParentDirectory()); made.failed())
                {
                    result.problems.add ("Could not make the folder " + destination.getParentDirectory().getFullPathName() + ": " + made.getErrorMessage());
                    return false;
                }

                const auto staged = staging.make (juce::Uuid().toString());
                const auto placed = fetch (file, staged) && place (staged, destination, file.path, intoLibrary) == NoReplaceRename::Outcome::renamed;

                if (placed)
                    settle (file);

                return placed || isTaken (destination);
            }

            if (! replacing.contains (file.path))
                return true;

            // A folder or link under the name is the user's; so is nothing else here.
            if (! destination.existsAsFile() || destination.isSymbolicLink())
            {
                current.left.removeString (file.path);
                return true;
            }

            const auto there = IncludedFilesList::checksumOf (destination);

            if (there == file.sha256)
            {
                settle (file);
                return true;
            }

            const auto staged = staging.make (juce::Uuid().toString());

            if (! fetch (file, staged))
                return false;

            const auto placedBefore = current.placed.find (file.path);
            const auto saved = (placedBefore != current.placed.end() && placedBefore->second == there) || keptAlready (file.path, there);
            const auto kept = saved ? juce::File() : keepCopy (file.path, destination, staging);

            if (! saved && kept == juce::File())
                return false;

            // Renamed over what is there, which is never missing meanwhile: a bundle that lists
            // the file has it at every moment.
            if (! stopped() && place (staged, destination, file.path, intoLibrary, true) == NoReplaceRename::Outcome::renamed)
            {
                settle (file);
                return true;
            }

            // The user's file stays as it is; the copy of it goes, or stays named for the notice.
            if (! saved && kept.deleteFile())
                current.kept.pop_back();

            return false;
        }

        /** Whether a copy that was stopped kept the file as it is now, beside it: what is there
            is the user's file saved already, which a stop before it was replaced left in place. */
        bool keptAlready (const juce::String& path, const juce::String& checksum) const
        {
            return std::any_of (current.kept.begin(), current.kept.end(), [&] (const IncludedFilesCopy::Kept& kept)
                                { return kept.file == path && IncludedFilesList::checksumOf (user.getChildFile (kept.keptAs)) == checksum; });
        }

        /** Copies a file of the user's that a shipped one replaces to the first free "(your copy)"
            name beside it, after recording that name: however the copy ends from here, the next
            one names it in the notice. */
        juce::File keepCopy (const juce::String& path, const juce::File& file, Staging& staging)
        {
            for (int attempt = 1; attempt <= 100; ++attempt)
            {
                const auto keptAs = keptName (file, attempt);

                if (isTaken (keptAs))
                    continue;

                current.kept.push_back ({ path, (path.containsChar ('/') ? path.upToLastOccurrenceOf ("/", true, false) : juce::String())
                                                    + keptAs.getFileName() });

                if (! record() || stopped())
                {
                    current.kept.pop_back();
                    return {};
                }

                const auto copy = staging.make (juce::Uuid().toString());
                const auto renamed = copy != juce::File() && file.copyFileTo (copy) ? NoReplaceRename::rename (copy, keptAs)
                                                                                      : NoReplaceRename::Result { NoReplaceRename::Outcome::failed, "it could not be copied" };

                if (renamed.outcome == NoReplaceRename::Outcome::renamed)
                    return keptAs;

                result.problems.add ("Could not keep " + file.getFullPathName() + " as " + keptAs.getFullPathName() + " beside the file that replaces it: "
                                     + (renamed.error.isNotEmpty() ? renamed.error : juce::String ("that name is taken")));
                current.kept.pop_back();
                return {};
            }

            result.problems.add ("Could not keep " + file.getFullPathName() + " beside the file that replaces it: every name is taken");
            return {};
        }

        /** Renames the staged copy into place: where nothing is (another process that got there
            first wins), or over the file there (tried for a moment while another thread has it
            open, which keeps Windows from replacing it). */
        NoReplaceRename::Outcome place (const juce::File& staged, const juce::File& destination, const juce::String& relative, bool intoLibrary,
                                        bool over = false)
        {
            NoReplaceRename::Result renamed { NoReplaceRename::Outcome::failed, {} };

            if (over)
                retryBriefly ([&]
                {
                    renamed = NoReplaceRename::renameOver (staged, destination);
                    return renamed.outcome == NoReplaceRename::Outcome::renamed;
                });
            else
                renamed = NoReplaceRename::rename (staged, destination);

            if (renamed.outcome == NoReplaceRename::Outcome::renamed)
            {
                result.copied.add (relative);
                result.libraryChanged = result.libraryChanged || intoLibrary;
            }
            else if (renamed.outcome == NoReplaceRename::Outcome::failed)
            {
                result.problems.add ("Could not move " + staged.getFullPathName() + " to " + destination.getFullPathName()
                                     + ": " + renamed.error);
            }

            return renamed.outcome;
        }

        /** Writes the record as the copy stands. */
        bool record()
        {
            const auto written = current.write (user.getChildFile (IncludedFilesCopy::recordName));

            if (written.failed())
                result.problems.add (written.getErrorMessage());

            return written.wasOk();
        }

        const juce::File common, user;
        const IncludedFilesList::Files& shipped;
        const std::function<bool()>& shouldStop;
        const juce::Time now;
        bool hasStopped = false;
        juce::StringArray replacing;    // the shipped files this copy replaces
        Record current;                 // the record as the copy goes: of `replacing`, what is left
        IncludedFilesCopy::Result result;
    };

    //==============================================================================================
    /** The worker: ends when JUCE shuts down, on the message thread, after stopping a copy. */
    struct CopyWorker : private juce::DeletedAtShutdown
    {
        ~CopyWorker() override
        {
            alive->store (false);
            clearSingletonInstance();
        }

        std::shared_ptr<std::atomic<bool>> alive { std::make_shared<std::atomic<bool>> (true) };
        SerialJobThread thread { "Lumisca included files" };

        JUCE_DECLARE_SINGLETON (CopyWorker, false)
    };

    JUCE_IMPLEMENT_SINGLETON (CopyWorker)

    /** Holds the user's folder for one copy at a time, in any process: the system lets go of a
        lock whose holder ended. Waits up to `lockWait` for another copy to end, asking
        `shouldStop` meanwhile; the lock is held unless it did not end, the copy is to stop, or
        the lock file cannot be opened (a folder the user cannot write to). */
    std::unique_ptr<ExclusiveFileLock> holdUserFolder (const juce::File& user, const std::function<bool()>& shouldStop)
    {
        const auto until = juce::Time::getCurrentTime() + IncludedFilesCopy::lockWait;

        for (;;)
        {
            auto lock = std::make_unique<ExclusiveFileLock> (user.getChildFile (IncludedFilesCopy::lockName));

            if (lock->getState() != ExclusiveFileLock::State::heldByAnother || (shouldStop && shouldStop())
                 || juce::Time::getCurrentTime() > until)
                return lock;

            juce::Thread::sleep (20);
        }
    }

    void copyForThisUser (const juce::File& common, const juce::File& user, std::shared_ptr<std::atomic<bool>> alive)
    {
        const auto result = IncludedFilesCopy::copyIntoUserFolder (common, user, IncludedFilesList::shipped(),
                                                                   [alive] { return ! alive->load(); });

        if (result.libraryChanged)
            if (auto library = TessvaneDSP::SharedResources::getOpenRoomLibrary())
                library->rescan();

        if (result.problems.isEmpty() && result.kept.empty())
            return;

        juce::StringArray kept;

        for (const auto& file : result.kept)
            kept.add (file.file + " as " + file.keptAs);

        // The record names what was kept until the notice is shown: a program that ends first
        // leaves it to the next start.
        juce::MessageManager::callAsync ([alive, user, problems = result.problems, kept, reported = result.kept]
        {
            if (! alive->load())
                return;


            auto& log = TessvaneDSP::SharedResources::getDiagnosticLog();
            log.removeCategory (IncludedFilesCopy::logCategory);

            if (! kept.isEmpty())
                log.add (DiagnosticLog::warning,
                         "The included rooms and manual in your folder were repaired; your own versions of the files replaced were kept beside them: "
                             + kept.joinIntoString ("; "),
                         IncludedFilesCopy::logCategory);

            if (! problems.isEmpty())
                log.add (DiagnosticLog::warning,
                         "The included rooms or manual could not all be copied into your folder (tried again in an hour): "
                             + problems.joinIntoString ("; "),
                         IncludedFilesCopy::logCategory);

            if (! reported.empty())
                if (auto* worker = CopyWorker::getInstanceWithoutCreating())
                    worker->thread.addJob ([user, reported] { IncludedFilesCopy::markReported (user, reported); });
        });
    }
}

IncludedFilesCopy::Result IncludedFilesCopy::copyIntoUserFolder (const juce::File& commonFolder, const juce::File& userFolder,
                                                                 const IncludedFilesList::Files& shipped,
                                                                 const std::function<bool()>& shouldStop, juce::Time now)
{
    if (commonFolder == juce::File() || userFolder == juce::File() || ! commonFolder.isDirectory())
        return {};

    if (const auto made = FolderCreation::make (userFolder); made.failed())
    {
        Result result;
        result.problems.add ("Could not make the folder " + userFolder.getFullPathName() + ": " + made.getErrorMessage());
        return result;
    }

    // Another program copying into the folder: its result is waited for, or the copy left to it.
    const auto lock = holdUserFolder (userFolder, shouldStop);

    if (lock->getState() != ExclusiveFileLock::State::held)
    {
        Result result;
        result.waited = lock->getState() == ExclusiveFileLock::State::heldByAnother;

        if (! result.waited)
            result.problems.add ("Could not open " + userFolder.getChildFile (lockName).getFullPathName());

        return result;
    }

    return Copier (commonFolder, userFolder, shipped, shouldStop, now).run();
}

void IncludedFilesCopy::markReported (const juce::File& userFolder, const std::vector<Kept>& reported)
{
    if (reported.empty())
        return;

    const auto lock = holdUserFolder (userFolder, {});

    if (lock->getState() != ExclusiveFileLock::State::held)
        return;

    const auto file = userFolder.getChildFile (recordName);
    auto record = Record::read (file);
    const auto before = record.kept.size();
    record.kept.erase (std::remove_if (record.kept.begin(), record.kept.end(), [&] (const Kept& kept)
                                       { return std::find (reported.begin(), reported.end(), kept) != reported.end(); }),
                       record.kept.end());

    if (record.kept.size() != before)
        record.write (file);
}

void IncludedFilesCopy::requestInBackground()
{
    // Each start looks again: a job finds what is there already at the cost of a folder listing.
    auto* worker = CopyWorker::getInstance();
    worker->thread.addJob ([common = UserDataFolder::getCommonLumiscaFolder(), user = UserDataFolder::getLumiscaFolder(),
                            alive = worker->alive]
    {
        // On the worker, where nothing may escape. Refused memory on the way, the copy leaves
        // the user's folder as it was (its staging is removed) and is tried at the next start.
        try
        {
            copyForThisUser (common, user, alive);
        }
        catch (const std::bad_alloc&)
        {
            try
            {
                juce::MessageManager::callAsync ([alive]
                {
                    if (! alive->load())
                        return;

                    auto& log = TessvaneDSP::SharedResources::getDiagnosticLog();
                    log.removeCategory (IncludedFilesCopy::logCategory);
                    log.add (DiagnosticLog::warning,
                             "Not enough memory to copy the included rooms and manual into your folder (tried again at the next start).",
                             IncludedFilesCopy::logCategory);
                });
            }
            catch (const std::bad_alloc&) {}
        }
    });
}

bool IncludedFilesCopy::waitUntilIdle (int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! CopyWorker::getInstance()->thread.isIdle())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}
