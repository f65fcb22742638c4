#include "core/IncludedFilesCopy.h"

#include "core/NoReplaceRename.h"
#include "core/SharedResources.h"
#include "core/UserDataFolder.h"
#include "rooms/IRLibrary.h"
#include "ui_kit/SerialJobThread.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace
{
    constexpr const char* libraryName = "IRLibrary";
    constexpr const char* manualName = "Lumisca-Manual.pdf";
    constexpr const char* stagingPrefix = ".included-copy-";

    bool isTaken (const juce::File& file)
    {
        return file.exists() || file.isSymbolicLink();
    }

    /** Tries for up to two seconds: a file that another thread has open for a moment (the
        catalogue checking a room) keeps Windows from moving its folder, or removing it until it
        is closed. */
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

    /** A folder of this copy's own beside a destination (on its disk, outside the library, whose
        every sub-folder counts as a bundle), removed with what is left in it. Staging folders a
        killed process left behind go after a day. */
    class Staging
    {
    public:
        explicit Staging (const juce::File& destination)
        {
            const auto parent = destination.getLinkedTarget().getParentDirectory();

            for (const auto& stale : parent.findChildFiles (juce::File::findDirectories, false, juce::String (stagingPrefix) + "*"))
                if (stale.getLastModificationTime() < juce::Time::getCurrentTime() - juce::RelativeTime::days (1))
                    stale.deleteRecursively();

            folder = parent.getChildFile (stagingPrefix + juce::Uuid().toString());
        }

        ~Staging()    { retryBriefly ([this] { return folder.deleteRecursively(); }); }

        juce::File make (const juce::String& name)
        {
            return folder.createDirectory() ? folder.getChildFile (name) : juce::File();
        }

    private:
        juce::File folder;
        JUCE_DECLARE_NON_COPYABLE (Staging)
    };

    /** An installer's stamp, or a user's record of one (its value alone). */
    struct Stamp
    {
        juce::String value;             // empty when there is none
        juce::StringArray bundles;      // the names of the bundles that install ships
    };

    Stamp readStamp (const juce::File& file)
    {
        if (! file.existsAsFile())
            return {};

        auto lines = juce::StringArray::fromLines (file.loadFileAsString());
        lines.trim();
        lines.removeEmptyStrings();

        Stamp stamp { lines[0], lines };
        stamp.bundles.remove (0);
        return stamp;
    }

    class Copier
    {
    public:
        Copier (const juce::File& commonFolder, const juce::File& userFolder, const std::function<bool()>& stop)
            : common (commonFolder), user (userFolder), shouldStop (stop) {}

        IncludedFilesCopy::Result run()
        {
            const auto stamp = readStamp (common.getChildFile (IncludedFilesCopy::stampName));
            replacing = stamp.value.isNotEmpty() && stamp.value != readStamp (user.getChildFile (IncludedFilesCopy::recordName)).value;
            shipped = stamp.bundles;

            const auto commonLibrary = common.getChildFile (libraryName);

            if (commonLibrary.isDirectory())
                copyLibrary (commonLibrary, user.getChildFile (libraryName));

            const auto manual = common.getChildFile (manualName);

            if (manual.existsAsFile() && ! stopped())
            {
                const auto target = user.getChildFile (manualName);
                Staging staging (target);
                copyFile (manual, target, staging, false, replaces (target, false));
            }

            // An install that began meanwhile may have been copied in part: it counts only when
            // its stamp is the one this copy started from.
            if (replacing && ! stopped() && result.problems.isEmpty()
                 && readStamp (common.getChildFile (IncludedFilesCopy::stampName)).value == stamp.value)
                record (stamp.value);

            return std::move (result);
        }

    private:
        bool stopped()
        {
            hasStopped = hasStopped || (shouldStop && shouldStop());
            return hasStopped;
        }

        /** A bundle the install ships, or the manual, that an install new to this user replaces:
            what is there under its name as the copy left it (a folder for a bundle, a file for
            the manual), never a link or anything else the user put there. */
        bool replaces (const juce::File& destination, bool asFolder) const
        {
            return replacing && ! destination.isSymbolicLink()
                && (asFolder ? destination.isDirectory() : destination.existsAsFile());
        }

        void copyLibrary (const juce::File& commonLibrary, const juce::File& userLibrary)
        {
            if (! userLibrary.createDirectory())
            {
                result.problems.add ("Could not make the room library folder " + userLibrary.getFullPathName());
                return;
            }

            Staging staging (userLibrary);

            for (const auto& bundle : commonLibrary.findChildFiles (juce::File::findDirectories, false, "*",
                                                                    juce::File::FollowSymlinks::no))
            {
                if (stopped())
                    return;

                const auto target = userLibrary.getChildFile (bundle.getFileName());

                const auto replace = shipped.contains (bundle.getFileName()) && replaces (target, true);

                if (! isTaken (target) || replace)
                    copyBundle (bundle, target, staging, replace);
                else if (target.isDirectory())
                    copyMissingFiles (bundle, target, staging);
            }
        }

        void copyBundle (const juce::File& bundle, const juce::File& target, Staging& staging, bool replace)
        {
            const auto staged = staging.make (bundle.getFileName());

            if (! staged.createDirectory())
            {
                result.problems.add ("Could not make the folder " + staged.getFullPathName());
                return;
            }

            for (const auto& file : bundle.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            {
                if (stopped())
                    return;

                const auto copy = staged.getChildFile (file.getRelativePathFrom (bundle));

                if (! copy.getParentDirectory().createDirectory() || ! file.copyFileTo (copy))
                {
                    result.problems.add ("Could not copy " + file.getFullPathName() + " to " + copy.getFullPathName());
                    return;
                }
            }

            put (staged, target, staging, true, replace);
        }

        void copyMissingFiles (const juce::File& bundle, const juce::File& target, Staging& staging)
        {
            for (const auto& file : bundle.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            {
                if (stopped())
                    return;

                const auto destination = target.getChildFile (file.getRelativePathFrom (bundle));

                if (isTaken (destination))
                    continue;

                if (! destination.getParentDirectory().createDirectory())
                {
                    result.problems.add ("Could not make the folder " + destination.getParentDirectory().getFullPathName());
                    continue;
                }

                copyFile (file, destination, staging, true, false);
            }
        }

        void copyFile (const juce::File& file, const juce::File& destination, Staging& staging, bool intoLibrary, bool replace)
        {
            if (isTaken (destination) && ! replace)
                return;

            const auto staged = staging.make (juce::Uuid().toString());

            if (staged == juce::File() || ! file.copyFileTo (staged))
            {
                result.problems.add ("Could not copy " + file.getFullPathName() + " to " + staged.getFullPathName());
                return;
            }

            put (staged, destination, staging, intoLibrary, replace);
        }

        /** Renames the staged copy into place. What it replaces goes aside into the staging
            folder first, which removes it, and comes back when the copy cannot go in. */
        void put (const juce::File& staged, const juce::File& destination, Staging& staging, bool intoLibrary, bool replace)
        {
            if (! replace || ! isTaken (destination))
            {
                place (staged, destination, intoLibrary);
                return;
            }

            const auto aside = staging.make (juce::Uuid().toString());
            NoReplaceRename::Result moved {};
            retryBriefly ([&]
            {
                moved = NoReplaceRename::rename (destination, aside);
                return moved.outcome != NoReplaceRename::Outcome::failed;
            });

            if (moved.outcome != NoReplaceRename::Outcome::renamed)
            {
                result.problems.add ("Could not move " + destination.getFullPathName() + " aside to replace it: "
                                     + (moved.error.isNotEmpty() ? moved.error : juce::String ("the name is taken")));
                return;
            }

            if (place (staged, destination, intoLibrary) == NoReplaceRename::Outcome::failed)
            {
                const auto back = NoReplaceRename::rename (aside, destination);

                if (back.outcome != NoReplaceRename::Outcome::renamed)
                    result.problems.add ("Could not move " + aside.getFullPathName() + " back to "
                                         + destination.getFullPathName() + ": " + back.error);
            }
        }

        /** Renames the staged copy into place; another process that got there first wins. */
        NoReplaceRename::Outcome place (const juce::File& staged, const juce::File& destination, bool intoLibrary)
        {
            const auto renamed = NoReplaceRename::rename (staged, destination);

            if (renamed.outcome == NoReplaceRename::Outcome::renamed)
            {
                result.copied.add (destination.getRelativePathFrom (user).replaceCharacter ('\\', '/'));
                result.libraryChanged = result.libraryChanged || intoLibrary;
            }
            else if (renamed.outcome == NoReplaceRename::Outcome::failed)
            {
                result.problems.add ("Could not move " + staged.getFullPathName() + " to " + destination.getFullPathName()
                                     + ": " + renamed.error);
            }

            return renamed.outcome;
        }

        void record (const juce::String& stamp)
        {
            const auto file = user.getChildFile (IncludedFilesCopy::recordName);

            if (user.createDirectory() && file.replaceWithText (stamp + "\n"))
                result.stampRecorded = true;
            else
                result.problems.add ("Could not write " + file.getFullPathName());
        }

        const juce::File common, user;
        const std::function<bool()>& shouldStop;
        bool replacing = false, hasStopped = false;
        juce::StringArray shipped;      // the bundles an install new to this user replaces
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
        const auto result = IncludedFilesCopy::copyIntoUserFolder (common, user, [alive] { return ! alive->load(); });

        if (result.libraryChanged)
            if (auto library = TessvaneDSP::SharedResources::getOpenRoomLibrary())
                library->rescan();

        if (result.problems.isEmpty())
            return;

        juce::MessageManager::callAsync ([alive, problems = result.problems]
        {
            if (! alive->load())
                return;

            auto& log = TessvaneDSP::SharedResources::getDiagnosticLog();
            log.removeCategory (IncludedFilesCopy::logCategory);
            log.add (DiagnosticLog::warning,
                     "The included rooms or manual could not all be copied into your folder: " + problems.joinIntoString ("; "),
                     IncludedFilesCopy::logCategory);
        });
    }
}

IncludedFilesCopy::Result IncludedFilesCopy::copyIntoUserFolder (const juce::File& commonFolder, const juce::File& userFolder,
                                                                 const std::function<bool()>& shouldStop)
{
    if (commonFolder == juce::File() || userFolder == juce::File() || ! commonFolder.isDirectory())
        return {};

    return Copier (commonFolder, userFolder, shouldStop).run();
}

void IncludedFilesCopy::requestInBackground()
{
    // Each start looks again: a job finds what is there already at the cost of a folder listing.
    auto* worker = CopyWorker::getInstance();
    worker->thread.addJob ([common = UserDataFolder::getCommonLumiscaFolder(), user = UserDataFolder::getLumiscaFolder(),
                            alive = worker->alive]
    {
        copyForThisUser (common, user, alive);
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
