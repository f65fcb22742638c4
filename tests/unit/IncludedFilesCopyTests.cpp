#include "core/IncludedFilesCopy.h"
#include "core/LumiscaAudioProcessor.h"
#include "core/SharedResources.h"
#include "core/UserDataFolder.h"
#include "rooms/IRLibrary.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/LibraryFixtures.h"

#include <gtest/gtest.h>

#include <map>
#if ! defined (_WIN32)
 #include <sys/stat.h>
#endif
#include <thread>

namespace
{
    using Tree = std::map<juce::String, juce::MemoryBlock>;

    /** Every file under `folder` by its relative path, with its bytes. */
    Tree readTree (const juce::File& folder)
    {
        Tree tree;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            tree[file.getRelativePathFrom (folder).replaceCharacter ('\\', '/')] = bytes;
        }

        return tree;
    }

    /** What a copy brought, in name order, as one line (the folder lists come in any order). */
    std::string listed (juce::StringArray paths)
    {
        paths.sort (false);
        return paths.joinIntoString (", ").toStdString();
    }

    juce::StringArray stagingLeftIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".included-copy-*"))
            names.add (child.getFileName());

        return names;
    }

    /** A machine-wide folder as the installer leaves it, and a user's folder beside it. */
    class IncludedFilesCopyTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            root.deleteRecursively();
            ship();
            shipped = listShipped();
        }

        void TearDown() override    { root.deleteRecursively(); }

        /** The library and the manual, as the installer leaves them (a stamp stays as it is). */
        void ship()
        {
            write ("IRLibrary/alpha/bundle.json", R"({ "id": "alpha", "name": "Alpha" })");
            write ("IRLibrary/alpha/a.lmcroom", "alpha room a");
            write ("IRLibrary/alpha/sub/b.lmcroom", "alpha room b");
            write ("IRLibrary/beta/bundle.json", R"({ "id": "beta", "name": "Beta" })");
            write ("IRLibrary/beta/c.lmcroom", "beta room c");
            write ("Lumisca-Manual.pdf", "%PDF- the manual");
        }

        void write (const juce::String& path, const juce::String& text)
        {
            LibraryFixtures::writeText (common.getChildFile (path), text);
        }

        /** What the build ships: the files ship() writes, with their checksums. */
        IncludedFilesList::Files listShipped() const
        {
            IncludedFilesList::Files files;

            for (const auto& file : common.findChildFiles (juce::File::findFiles, true, "*"))
                if (file.getFileName() != IncludedFilesCopy::stampName)
                    files.push_back ({ file.getRelativePathFrom (common).replaceCharacter ('\\', '/'), IncludedFilesList::checksumOf (file) });

            return files;
        }

        IncludedFilesCopy::Result copy (std::function<bool()> shouldStop = {}, juce::Time now = juce::Time::getCurrentTime())
        {
            return IncludedFilesCopy::copyIntoUserFolder (common, user, shipped, shouldStop, now);
        }

        /** The user's copy as a user may have left it since it came: a shipped room damaged and
            a file added in a shipped bundle, a shipped bundle deleted, the manual changed, and
            a bundle and a file of their own beside the shipped bundles; and a bundle of that
            name added to the machine-wide library, which no install ships. */
        void damageUsersCopy()
        {
            write ("IRLibrary/mine/bundle.json", R"({ "id": "mine", "name": "Added machine-wide" })");
            LibraryFixtures::writeText (user.getChildFile ("IRLibrary/alpha/a.lmcroom"), "damaged");
            LibraryFixtures::writeText (user.getChildFile ("IRLibrary/alpha/stray.txt"), "stray");
            user.getChildFile ("IRLibrary/beta").deleteRecursively();
            LibraryFixtures::writeText (user.getChildFile ("Lumisca-Manual.pdf"), "the user's own notes");
            LibraryFixtures::writeText (user.getChildFile ("IRLibrary/mine/bundle.json"), R"({ "id": "mine", "name": "Mine" })");
            LibraryFixtures::writeText (user.getChildFile ("IRLibrary/mine/room.lmcroom"), "the user's room");
            LibraryFixtures::writeText (user.getChildFile ("IRLibrary/notes.txt"), "the user's notes");
        }

        /** What is the user's alone: their bundle, their file beside the bundles and the file
            they added in a shipped bundle. */
        Tree usersOwn() const
        {
            auto tree = readTree (user.getChildFile ("IRLibrary/mine"));
            const auto library = readTree (user.getChildFile ("IRLibrary"));

            for (const auto* path : { "notes.txt", "alpha/stray.txt" })
                if (library.count (path) != 0)
                    tree[path] = library.at (path);

            return tree;
        }

        /** The stamp an install writes: its value, in UTF-16 with a byte-order mark as the
            installer writes it. */
        void stampInstall (const juce::String& stamp)
        {
            common.getChildFile (IncludedFilesCopy::stampName).replaceWithText (stamp + "\n", true, true, "\r\n");
        }

        juce::String record() const
        {
            const auto file = user.getChildFile (IncludedFilesCopy::recordName);
            return file.existsAsFile() ? file.loadFileAsString().trim() : "(none)";
        }

        const juce::File root = TestEnvironment::getHome().getChildFile ("included files");
        const juce::File common = root.getChildFile ("ProgramData").getChildFile ("Lumisca");
        const juce::File user = root.getChildFile ("AppData").getChildFile ("Lumisca");
        IncludedFilesList::Files shipped;
    };
}

TEST_F (IncludedFilesCopyTest, AUserWithNothingGetsTheLibraryAndTheManualByteForByteOnce)
{
    const auto result = copy();

    EXPECT_EQ (readTree (user), readTree (common));
    EXPECT_EQ (listed (result.copied), "IRLibrary/alpha, IRLibrary/beta, Lumisca-Manual.pdf");
    EXPECT_TRUE (result.libraryChanged);
    EXPECT_TRUE (result.problems.isEmpty()) << result.problems.joinIntoString ("\n");
    EXPECT_TRUE (stagingLeftIn (user).isEmpty());

    const auto again = copy();
    EXPECT_TRUE (again.copied.isEmpty());
    EXPECT_FALSE (again.libraryChanged);
}

TEST_F (IncludedFilesCopyTest, OnlyWhatIsMissingComesAndNothingOfTheUsersIsReplaced)
{
    write ("IRLibrary/gamma/bundle.json", R"({ "id": "gamma", "name": "Gamma" })");
    copy();

    // The user changed a shipped room, lost another and a whole bundle, has a bundle and a
    // manual of their own, and a file where a shipped bundle would go.
    LibraryFixtures::writeText (user.getChildFile ("IRLibrary/alpha/a.lmcroom"), "edited by the user");
    user.getChildFile ("IRLibrary/alpha/sub/b.lmcroom").deleteFile();
    user.getChildFile ("IRLibrary/beta").deleteRecursively();
    user.getChildFile ("IRLibrary/gamma").deleteRecursively();
    LibraryFixtures::writeText (user.getChildFile ("IRLibrary/gamma"), "a file of the user's");
    LibraryFixtures::writeText (user.getChildFile ("IRLibrary/mine/bundle.json"), R"({ "id": "mine", "name": "Mine" })");
    LibraryFixtures::writeText (user.getChildFile ("Lumisca-Manual.pdf"), "the user's own notes");
    const auto usersOwn = readTree (user.getChildFile ("IRLibrary/mine"));

    const auto result = copy();

    EXPECT_EQ (listed (result.copied), "IRLibrary/alpha/sub/b.lmcroom, IRLibrary/beta");
    EXPECT_TRUE (result.problems.isEmpty()) << result.problems.joinIntoString ("\n");
    EXPECT_EQ (user.getChildFile ("IRLibrary/alpha/a.lmcroom").loadFileAsString(), "edited by the user");
    EXPECT_EQ (user.getChildFile ("IRLibrary/alpha/sub/b.lmcroom").loadFileAsString(), "alpha room b");
    EXPECT_EQ (readTree (user.getChildFile ("IRLibrary/beta")), readTree (common.getChildFile ("IRLibrary/beta")));
    EXPECT_EQ (user.getChildFile ("IRLibrary/gamma").loadFileAsString(), "a file of the user's");
    EXPECT_EQ (readTree (user.getChildFile ("IRLibrary/mine")), usersOwn);
    EXPECT_EQ (user.getChildFile ("Lumisca-Manual.pdf").loadFileAsString(), "the user's own notes");
    EXPECT_TRUE (stagingLeftIn (user).isEmpty());
}

// Stopped after every number of files in turn (as a process that ends mid-copy), a bundle is
// either absent or whole, the manual absent or whole, and nothing staged is left in the library.
TEST_F (IncludedFilesCopyTest, ACopyStoppedAnywhereLeavesNothingHalfCopiedInPlace)
{
    for (int allowed = 0; allowed < 12; ++allowed)
    {
        SCOPED_TRACE ("stopped after " + juce::String (allowed).toStdString() + " checks");
        user.deleteRecursively();

        int asked = 0;
        copy ([&] { return ++asked > allowed; });

        for (const auto& bundle : { "alpha", "beta" })
        {
            const auto copied = user.getChildFile ("IRLibrary").getChildFile (bundle);

            if (copied.exists())
                EXPECT_EQ (readTree (copied), readTree (common.getChildFile ("IRLibrary").getChildFile (bundle))) << bundle;
        }

        const auto manual = user.getChildFile ("Lumisca-Manual.pdf");
        EXPECT_TRUE (! manual.exists() || manual.loadFileAsString() == "%PDF- the manual");
        EXPECT_TRUE (stagingLeftIn (user.getChildFile ("IRLibrary")).isEmpty());
        EXPECT_TRUE (stagingLeftIn (user).isEmpty());

        // What the stop left out comes with the next copy.
        copy();
        EXPECT_EQ (readTree (user), readTree (common));
    }
}

TEST_F (IncludedFilesCopyTest, WithoutAMachineWideFolderNothingIsCopiedOrMade)
{
    common.deleteRecursively();
    const auto result = copy();

    EXPECT_TRUE (result.copied.isEmpty());
    EXPECT_TRUE (result.problems.isEmpty());
    EXPECT_FALSE (user.exists());
}

// An install writes a stamp of its own; the first copy after it replaces every shipped file
// the user has (a reinstall repairs each user's copy) and records it: the user's own version of
// a file it replaces is kept beside it, renamed, and nothing the install did not ship is removed,
// a file the user added in a shipped bundle included. Without a stamp, or with one the user's
// folder recorded already, only what is missing comes.
TEST_F (IncludedFilesCopyTest, AnInstallNewToTheUserReplacesTheShippedFilesOnceAndKeepsTheUsersVersions)
{
    struct Case { const char* label; const char* stamp; const char* record; bool replaces; };
    const Case cases[] = {
        { "a user who has no record yet",          "install 2", nullptr,     true },
        { "a user who applied an earlier install", "install 2", "install 1", true },
        { "a user who applied this install",       "install 2", "install 2", false },
        { "no install stamp machine-wide",         nullptr,     nullptr,     false },
        { "no stamp, an earlier record",           nullptr,     "install 1", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        common.getChildFile (IncludedFilesCopy::stampName).deleteFile();
        user.deleteRecursively();
        copy();
        damageUsersCopy();
        const auto own = usersOwn();
        ASSERT_EQ (own.size(), 4u);

        if (c.stamp != nullptr)
            stampInstall (c.stamp);

        if (c.record != nullptr)
            user.getChildFile (IncludedFilesCopy::recordName).replaceWithText (c.record);

        const auto result = copy();

        EXPECT_TRUE (result.problems.isEmpty()) << result.problems.joinIntoString ("\n");
        EXPECT_TRUE (result.libraryChanged);
        EXPECT_EQ (result.stampRecorded, c.replaces);
        EXPECT_EQ (record(), c.replaces ? juce::String (c.stamp) : juce::String (c.record != nullptr ? c.record : "(none)"));
        EXPECT_EQ (listed (result.copied), c.replaces ? "IRLibrary/alpha/a.lmcroom, IRLibrary/beta, Lumisca-Manual.pdf" : "IRLibrary/beta");
        EXPECT_EQ (readTree (user.getChildFile ("IRLibrary/beta")), readTree (common.getChildFile ("IRLibrary/beta")));
        EXPECT_EQ (usersOwn(), own);
        EXPECT_TRUE (stagingLeftIn (user).isEmpty());
        EXPECT_TRUE (stagingLeftIn (user.getChildFile ("IRLibrary")).isEmpty());

        if (c.replaces)
        {
            EXPECT_EQ (user.getChildFile ("IRLibrary/alpha/a.lmcroom").loadFileAsString(), "alpha room a");
            EXPECT_EQ (user.getChildFile ("IRLibrary/alpha/a (your copy).lmcroom").loadFileAsString(), "damaged");
            EXPECT_EQ (user.getChildFile ("Lumisca-Manual.pdf").loadFileAsString(), "%PDF- the manual");
            EXPECT_EQ (user.getChildFile ("Lumisca-Manual (your copy).pdf").loadFileAsString(), "the user's own notes");
            ASSERT_EQ (result.kept.size(), 2u);
            EXPECT_EQ (result.kept[0].file + " as " + result.kept[0].keptAs, "IRLibrary/alpha/a.lmcroom as IRLibrary/alpha/a (your copy).lmcroom");
            EXPECT_EQ (result.kept[1].file + " as " + result.kept[1].keptAs, "Lumisca-Manual.pdf as Lumisca-Manual (your copy).pdf");

            // Applied once: what the user changes afterwards stays until the next install.
            LibraryFixtures::writeText (user.getChildFile ("IRLibrary/alpha/a.lmcroom"), "edited since");
            EXPECT_TRUE (copy().copied.isEmpty());
            EXPECT_EQ (user.getChildFile ("IRLibrary/alpha/a.lmcroom").loadFileAsString(), "edited since");

            // The next install keeps that version too, under a name of its own.
            stampInstall ("install 3");
            EXPECT_EQ (copy().kept.size(), 1u);
            EXPECT_EQ (user.getChildFile ("IRLibrary/alpha/a (your copy 2).lmcroom").loadFileAsString(), "edited since");
            EXPECT_EQ (user.getChildFile ("IRLibrary/alpha/a (your copy).lmcroom").loadFileAsString(), "damaged");
        }
        else
        {
            EXPECT_TRUE (result.kept.empty());
            EXPECT_EQ (user.getChildFile ("IRLibrary/alpha/a.lmcroom").loadFileAsString(), "damaged");
            EXPECT_EQ (user.getChildFile ("Lumisca-Manual.pdf").loadFileAsString(), "the user's own notes");
        }
    }
}

// Only what this build ships, as it ships it, reaches a user's folder, whoever could write to the
// machine-wide folder: a shipped file changed there, a file added to a shipped bundle there, a
// bundle no build ships, and a stamp planted to make every user's copy repaired from them.
TEST_F (IncludedFilesCopyTest, NothingButTheFilesThisBuildShipsAsItShipsThemIsCopied)
{
    const auto plant = [this]
    {
        write ("IRLibrary/alpha/a.lmcroom", "planted room");
        write ("IRLibrary/alpha/planted.lmcroom", "planted room");
        write ("IRLibrary/gamma/bundle.json", R"({ "id": "gamma", "name": "Planted" })");
        write ("Lumisca-Manual.pdf", "%PDF- planted");
        stampInstall ("planted");
    };

    // A user with nothing yet: the bundle with a changed file does not come at all.
    plant();
    const auto first = copy();
    EXPECT_EQ (listed (first.copied), "IRLibrary/beta");
    EXPECT_FALSE (user.getChildFile ("IRLibrary/alpha").exists());
    EXPECT_FALSE (user.getChildFile ("IRLibrary/gamma").exists());
    EXPECT_FALSE (user.getChildFile ("Lumisca-Manual.pdf").exists());
    EXPECT_EQ (first.problems.size(), 2) << first.problems.joinIntoString ("\n");
    EXPECT_TRUE (first.problems.joinIntoString ("\n").contains ("is not the file this version of Lumisca ships"));
    EXPECT_TRUE (stagingLeftIn (user).isEmpty());

    // A user with the shipped copy: the planted stamp replaces nothing with a planted file.
    user.deleteRecursively();
    common.deleteRecursively();
    ship();
    copy();
    const auto before = readTree (user);
    plant();
    const auto repaired = copy();
    EXPECT_TRUE (repaired.copied.isEmpty());
    EXPECT_TRUE (repaired.kept.empty());
    auto after = readTree (user);
    after.erase (IncludedFilesCopy::recordName);
    EXPECT_EQ (after, before);
}

// A repair that fails part-way or is stopped keeps what it did, and the next copy retries only
// what is left; after a failure, the copies of the next hour (every instance opened meanwhile)
// try nothing and say nothing again.
TEST_F (IncludedFilesCopyTest, ARepairThatFailsPartWayRetriesOnlyWhatIsLeftAndNotAtEveryInstance)
{
    struct Case { juce::String label; std::function<bool (int asked)> meanwhile; bool fails; };
    std::vector<Case> cases;

    for (int allowed = 0; allowed < 6; ++allowed)
        cases.push_back ({ "stopped after " + juce::String (allowed) + " checks", [allowed] (int asked) { return asked > allowed; }, false });

    cases.push_back ({ "the manual machine-wide not as shipped", [this] (int)
    {
        write ("Lumisca-Manual.pdf", "%PDF- not as shipped");
        return false;
    }, true });

    cases.push_back ({ "a shipped room gone machine-wide", [this] (int)
    {
        common.getChildFile ("IRLibrary/alpha/sub/b.lmcroom").deleteFile();
        return false;
    }, true });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label.toStdString());
        SetUp();
        copy();

        // Every shipped file the user has differs from the one shipped.
        for (const auto& file : shipped)
            LibraryFixtures::writeText (user.getChildFile (file.path), "the user's " + file.path);

        const auto own = readTree (user);
        stampInstall ("install 2");
        const auto start = juce::Time::getCurrentTime();

        int asked = 0;
        bool stopped = false;
        const auto first = copy ([&]
        {
            stopped = stopped || c.meanwhile (++asked);
            return stopped;
        }, start);

        EXPECT_EQ (first.problems.isEmpty(), ! c.fails) << first.problems.joinIntoString ("\n");
        EXPECT_FALSE (first.stampRecorded);
        EXPECT_TRUE (stagingLeftIn (user).isEmpty());

        // Each shipped file is the user's or as shipped, and each of theirs replaced is kept.
        for (const auto& file : shipped)
        {
            const auto there = user.getChildFile (file.path);
            const auto kept = there.getSiblingFile (there.getFileNameWithoutExtension() + " (your copy)" + there.getFileExtension());
            const auto replaced = first.copied.contains (file.path);
            EXPECT_EQ (IncludedFilesList::checksumOf (there) == file.sha256, replaced) << file.path;
            EXPECT_EQ (kept.existsAsFile() ? kept.loadFileAsString() : juce::String(), replaced ? "the user's " + file.path : juce::String()) << file.path;
        }

        // Within the hour after a failure nothing is tried; the user's changes meanwhile stay.
        ship();
        LibraryFixtures::writeText (user.getChildFile ("IRLibrary/notes.txt"), "the user's notes");

        if (c.fails)
        {
            const auto soon = copy ({}, start + juce::RelativeTime::minutes (59));
            EXPECT_TRUE (soon.waited);
            EXPECT_TRUE (soon.copied.isEmpty());
            EXPECT_TRUE (soon.problems.isEmpty());
        }

        // Then only what was left is replaced, the rest kept as it was: a file the user changed
        // again after its repair stays as they changed it.
        if (! first.copied.isEmpty())
            LibraryFixtures::writeText (user.getChildFile (first.copied[0]), "changed again");

        const auto retried = copy ({}, start + juce::RelativeTime::minutes (61));
        EXPECT_TRUE (retried.problems.isEmpty()) << retried.problems.joinIntoString ("\n");
        EXPECT_TRUE (retried.stampRecorded);
        EXPECT_EQ (record(), "install 2");

        juce::StringArray all;

        for (const auto& file : shipped)
            all.add (file.path);

        auto both = first.copied;
        both.addArray (retried.copied);
        EXPECT_EQ (listed (both), listed (all));

        if (! first.copied.isEmpty())
            EXPECT_EQ (user.getChildFile (first.copied[0]).loadFileAsString(), "changed again");

        for (const auto& path : retried.copied)
            EXPECT_EQ (IncludedFilesList::checksumOf (user.getChildFile (path)), IncludedFilesList::checksumOf (common.getChildFile (path))) << path;

        EXPECT_EQ (first.kept.size() + retried.kept.size(), shipped.size());
        EXPECT_TRUE (copy ({}, start + juce::RelativeTime::minutes (62)).copied.isEmpty());
    }
}

#if ! defined (_WIN32)
// A library folder that a chain of links puts on another disk (as a junction does on Windows,
// which JUCE does not follow): the copy stages on that disk, or no rename into it can work.
TEST_F (IncludedFilesCopyTest, ALibraryFolderLinkedToAnotherDiskIsCopiedInto)
{
    const juce::File otherDisk ("/dev/shm");
    struct stat home {}, other {};

    if (::stat (root.getFullPathName().toRawUTF8(), &home) != 0 || ::stat ("/dev/shm", &other) != 0 || home.st_dev == other.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";

    const auto elsewhere = otherDisk.getNonexistentChildFile ("lumisca-library-", "", false);
    ASSERT_TRUE (elsewhere.getChildFile ("IRLibrary").createDirectory());
    ASSERT_TRUE (user.createDirectory());
    ASSERT_TRUE (elsewhere.getChildFile ("IRLibrary").createSymbolicLink (root.getChildFile ("hop"), true));
    ASSERT_TRUE (root.getChildFile ("hop").createSymbolicLink (user.getChildFile ("IRLibrary"), true));

    const auto result = copy();
    stampInstall ("install 2");
    LibraryFixtures::writeText (user.getChildFile ("IRLibrary/alpha/a.lmcroom"), "the user's");
    const auto repair = copy();
    const auto library = readTree (elsewhere.getChildFile ("IRLibrary"));
    elsewhere.deleteRecursively();

    EXPECT_TRUE (result.problems.isEmpty()) << result.problems.joinIntoString ("\n");
    EXPECT_TRUE (repair.problems.isEmpty()) << repair.problems.joinIntoString ("\n");
    EXPECT_EQ (listed (result.copied), "IRLibrary/alpha, IRLibrary/beta, Lumisca-Manual.pdf");
    EXPECT_EQ (listed (repair.copied), "IRLibrary/alpha/a.lmcroom");
    EXPECT_EQ (library.size(), 6u);
    EXPECT_EQ (library.count ("alpha/a (your copy).lmcroom"), 1u);
}
#endif

// A room of the user's copy that another thread has open for a moment (the catalogue checking it)
// while an install replaces its bundle, which Windows neither moves nor removes while it is
// open: the bundle is replaced all the same, and nothing staged is left.
TEST_F (IncludedFilesCopyTest, ARoomOpenForAMomentDoesNotKeepItsBundleFromBeingReplaced)
{
    copy();
    damageUsersCopy();
    stampInstall ("install 2");

    auto room = std::make_unique<juce::FileInputStream> (user.getChildFile ("IRLibrary/alpha/a.lmcroom"));
    ASSERT_TRUE (room->openedOk());
    std::thread closer ([&room]
    {
        juce::Thread::sleep (300);
        room.reset();
    });

    const auto result = copy();
    closer.join();

    EXPECT_TRUE (result.problems.isEmpty()) << result.problems.joinIntoString ("\n");
    EXPECT_TRUE (result.stampRecorded);
    EXPECT_EQ (user.getChildFile ("IRLibrary/alpha/a.lmcroom").loadFileAsString(), "alpha room a");
    EXPECT_EQ (user.getChildFile ("IRLibrary/alpha/a (your copy).lmcroom").loadFileAsString(), "damaged");
    EXPECT_TRUE (stagingLeftIn (user).isEmpty());
    EXPECT_TRUE (stagingLeftIn (user.getChildFile ("IRLibrary")).isEmpty());
}

//==================================================================================================
// Whoever installed, a user who opens the plug-in gets the included library and manual in their
// own folder, and the catalogue lists the copied rooms without a restart.
class IncludedFilesForANewUser : public LibraryFixtures::LibraryTest
{
protected:
    void TearDown() override
    {
        LibraryTest::TearDown();
        machine.deleteRecursively();
        UserDataFolder::getLumiscaFolder().getChildFile ("Lumisca-Manual.pdf").deleteFile();
    }

    const juce::File machine = TestEnvironment::getHome().getChildFile ("machine");
};

TEST_F (IncludedFilesForANewUser, AProcessorCopiesWhatThisBuildShipsAndTheCatalogueListsTheCopiedRooms)
{
    // The machine-wide folder as this build's installer fills it.
    const auto shipped = UserDataFolder::lumiscaFolderIn (machine);
    ASSERT_FALSE (IncludedFilesList::shipped().empty());

    for (const auto& file : IncludedFilesList::shipped())
    {
        const auto source = file.path.startsWith ("IRLibrary/") ? juce::File (LUMISCA_ROOM_LIBRARY_DIR).getChildFile (file.path.substring (10))
                                                               : juce::File (LUMISCA_MANUAL_PDF);
        const auto target = shipped.getChildFile (file.path);
        ASSERT_TRUE (target.getParentDirectory().createDirectory() && source.copyFileTo (target)) << file.path;
    }

    // A bundle no build ships, beside them: never copied.
    LibraryFixtures::writeText (shipped.getChildFile ("IRLibrary/planted/bundle.json"), bundleJson ("planted", { { "Hall", "hall.lmcroom" } }));
    LibraryFixtures::writeFile (shipped.getChildFile ("IRLibrary/planted/hall.lmcroom"), LibraryFixtures::makeRoomFile ("Hall"));
    const EnvironmentVariable::Scoped machineRoot (UserDataFolder::commonRootVariable, machine.getFullPathName());

    auto processor = std::make_unique<LumiscaAudioProcessor>();

    const auto listed = [] (const juce::String& id)
    {
        const auto library = TessvaneDSP::SharedResources::getOpenRoomLibrary();
        return library != nullptr && library->locateRoom (id).has_value();
    };

    const auto installNotices = []
    {
        juce::StringArray notices;

        for (const auto& entry : TessvaneDSP::SharedResources::getDiagnosticLog().entries)
            if (entry.category == IncludedFilesCopy::logCategory)
                notices.add (entry.message);

        return notices.joinIntoString ("\n");
    };

    // The copy checks every shipped file's checksum (about 30 MB): generous limits for a loaded
    // machine or a sanitizer build.
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return listed ("works:Boilerhouse"); }, 60000));
    EXPECT_TRUE (IncludedFilesCopy::waitUntilIdle (60000));
    TestEnvironment::pumpMessagesFor (50);
    EXPECT_EQ (installNotices(), juce::String());
    EXPECT_FALSE (listed ("planted:Hall"));
    EXPECT_FALSE (defaultLibrary().getChildFile ("planted").exists());

    for (const auto& file : IncludedFilesList::shipped())
        EXPECT_EQ (IncludedFilesList::checksumOf (UserDataFolder::getLumiscaFolder().getChildFile (file.path)), file.sha256) << file.path;

    processor.reset();
}
