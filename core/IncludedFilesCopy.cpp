#include "core/IncludedFilesCopy.h"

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

    /** A user's record: the install last applied, what of it is left, and when a copy last failed. */
    struct Record
    {
        juce::String value;
        juce::StringArray left;
        juce::Time failed;              // the epoch when none did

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

            return text;
        }

        bool operator== (const Record& other) const
        {
            return value == other.value && left == other.left && failed == other.failed;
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

            for (const auto& file : shipped)
                if (newInstall || before.left.contains (file.path))
                    left.add (file.path);

            replacing = left;
            copyLibrary();
            copyTopLevelFiles();

            // An install that began meanwhile may have been copied in part: the next copy
            // applies it whole.
            if (readStampValue (common.getChildFile (IncludedFilesCopy::stampName)) == stamp)
            {
                Record after { newInstall ? stamp : before.value, left, result.problems.isEmpty() ? juce::Time() : now };

                if (! (after == before))
                    record (after);

                result.stampRecorded = stamp.isNotEmpty() && after.value == stamp && left.isEmpty()
                                    && (newInstall || ! before.left.isEmpty()) && result.problems.isEmpty();
            }

            return std::move (result);
        }

    private:
        bool stopped()
        {
            hasStopped = hasStopped || (shouldStop && shouldStop());
            return hasStopped;
        }

        void settle (const juce::String& path)    { left.removeString (path); }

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

            if (! FolderCreation::make (userLibrary))
            {
                result.problems.add ("Could not make the room library folder " + userLibrary.getFullPathName());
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
                    for (const auto* file : files)
                    {
                        if (stopped())
                            return;

                        copyFile (*file, target.getChildFile (file->path.fromFirstOccurrenceOf (name + "/", false, false)), staging, true);
                    }
                }
                else
                {
                    // A file or link of the user's under a shipped bundle's name: theirs.
                    for (const auto* file : files)
                        settle (file->path);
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

                if (! FolderCreation::make (user))
                {
                    result.problems.add ("Could not make the folder " + user.getFullPathName());
                    return;
                }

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
                    settle (file->path);
        }

        /** A shipped file: copied when the user lacks it; when a repair replaces it, what the
            user has there goes beside it first unless it is the shipped file already. */
        void copyFile (const IncludedFilesList::File& file, const juce::File& destination, Staging& staging, bool intoLibrary)
        {
            if (! isTaken (destination))
            {
                if (! FolderCreation::make (destination.getParentDirectory()))
                {
                    result.problems.add ("Could not make the folder " + destination.getParentDirectory().getFullPathName());
                    return;
                }

                const auto staged = staging.make (juce::Uuid().toString());

                if (fetch (file, staged) && place (staged, destination, file.path, intoLibrary) == NoReplaceRename::Outcome::renamed)
                    settle (file.path);

                return;
            }

            if (! replacing.contains (file.path))
                return;

            // A folder or link under the name is the user's; so is nothing else here.
            if (! destination.existsAsFile() || destination.isSymbolicLink()
                 || IncludedFilesList::checksumOf (destination) == file.sha256)
            {
                settle (file.path);
                return;
            }

            const auto staged = staging.make (juce::Uuid().toString());

            if (! fetch (file, staged))
                return;

            const auto keptAs = keepAside (destination);

            if (keptAs == juce::File())
                return;

            const auto kept = IncludedFilesCopy::Kept { file.path, (file.path.containsChar ('/') ? file.path.upToLastOccurrenceOf ("/", true, false) : juce::String())
                                                                + keptAs.getFileName() };

            if (place (staged, destination, file.path, intoLibrary) == NoReplaceRename::Outcome::renamed)
            {
                result.kept.push_back (kept);
                settle (file.path);
                return;
            }

            const auto back = NoReplaceRename::rename (keptAs, destination);

            if (back.outcome != NoReplaceRename::Outcome::renamed)
                result.kept.push_back (kept);
        }

        /** Renames the user's file to the first free "(your copy)" name beside it. */
        juce::File keepAside (const juce::File& file)
        {
            NoReplaceRename::Result moved { NoReplaceRename::Outcome::taken, {} };

            for (int attempt = 1; attempt <= 100 && moved.outcome == NoReplaceRename::Outcome::taken; ++attempt)
            {
                const auto keptAs = keptName (file, attempt);
                retryBriefly ([&]
                {
                    moved = NoReplaceRename::rename (file, keptAs);
                    return moved.outcome != NoReplaceRename::Outcome::failed;
                });

                if (moved.outcome == NoReplaceRename::Outcome::renamed)
                    return keptAs;
            }

            result.problems.add ("Could not rename " + file.getFullPathName() + " to keep it beside the file that replaces it: "
                                 + (moved.error.isNotEmpty() ? moved.error : juce::String ("every name is taken")));
            return {};
        }

        /** Renames the staged copy into place; another process that got there first wins. */
        NoReplaceRename::Outcome place (const juce::File& staged, const juce::File& destination, const juce::String& relative, bool intoLibrary)
        {
            const auto renamed = NoReplaceRename::rename (staged, destination);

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

        void record (const Record& record)
        {
            const auto file = user.getChildFile (IncludedFilesCopy::recordName);

            if (! FolderCreation::make (user) || ! file.replaceWithText (record.toText()))
                result.problems.add ("Could not write " + file.getFullPathName());
        }

        const juce::File common, user;
        const IncludedFilesList::Files& shipped;
        const std::function<bool()>& shouldStop;
        const juce::Time now;
        bool hasStopped = false;
        juce::StringArray replacing;    // the shipped files this copy replaces
        juce::StringArray left;         // of those, the ones not yet as shipped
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

        juce::MessageManager::callAsync ([alive, problems = result.problems, kept]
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
        });
    }
}

IncludedFilesCopy::Result IncludedFilesCopy::copyIntoUserFolder (const juce::File& commonFolder, const juce::File& userFolder,
                                                                 const IncludedFilesList::Files& shipped,
                                                                 const std::function<bool()>& shouldStop, juce::Time now)
{
    if (commonFolder == juce::File() || userFolder == juce::File() || ! commonFolder.isDirectory())
        return {};

    return Copier (commonFolder, userFolder, shipped, shouldStop, now).run();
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
