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

        ~Staging()    { folder.deleteRecursively(); }

        juce::File make (const juce::String& name)
        {
            return folder.createDirectory() ? folder.getChildFile (name) : juce::File();
        }

    private:
        juce::File folder;
        JUCE_DECLARE_NON_COPYABLE (Staging)
    };

    class Copier
    {
    public:
        Copier (const juce::File& commonFolder, const juce::File& userFolder, const std::function<bool()>& stop)
            : common (commonFolder), user (userFolder), shouldStop (stop) {}

        IncludedFilesCopy::Result run()
        {
            const auto commonLibrary = common.getChildFile (libraryName);

            if (commonLibrary.isDirectory())
                copyLibrary (commonLibrary, user.getChildFile (libraryName));

            const auto manual = common.getChildFile (manualName);

            if (manual.existsAsFile() && ! stopped())
            {
                Staging staging (user.getChildFile (manualName));
                copyFile (manual, user.getChildFile (manualName), staging);
            }

            return std::move (result);
        }

    private:
        bool stopped() const    { return shouldStop && shouldStop(); }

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

                if (! isTaken (target))
                    copyBundle (bundle, target, staging);
                else if (target.isDirectory())
                    copyMissingFiles (bundle, target, staging);
            }
        }

        void copyBundle (const juce::File& bundle, const juce::File& target, Staging& staging)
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

            place (staged, target, true);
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

                copyFile (file, destination, staging, true);
            }
        }

        void copyFile (const juce::File& file, const juce::File& destination, Staging& staging, bool intoLibrary = false)
        {
            if (isTaken (destination))
                return;

            const auto staged = staging.make (juce::Uuid().toString());

            if (staged == juce::File() || ! file.copyFileTo (staged))
            {
                result.problems.add ("Could not copy " + file.getFullPathName() + " to " + staged.getFullPathName());
                return;
            }

            place (staged, destination, intoLibrary);
        }

        /** Renames the staged copy into place; another process that got there first wins. */
        void place (const juce::File& staged, const juce::File& destination, bool intoLibrary)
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
        }

        const juce::File common, user;
        const std::function<bool()>& shouldStop;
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
        const auto result = IncludedFilesCopy::copyMissing (common, user, [alive] { return ! alive->load(); });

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

IncludedFilesCopy::Result IncludedFilesCopy::copyMissing (const juce::File& commonFolder, const juce::File& userFolder,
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
