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

        IncludedFilesCopy::Result copy (std::function<bool()> shouldStop = {})
        {
            return IncludedFilesCopy::copyIntoUserFolder (common, user, shouldStop);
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

        /** What is the user's alone: their bundle and their file beside the bundles. */
        Tree usersOwn() const
        {
            auto tree = readTree (user.getChildFile ("IRLibrary/mine"));
            tree["notes.txt"] = readTree (user.getChildFile ("IRLibrary"))["notes.txt"];
            return tree;
        }

        /** The stamp an install writes: its value, then the bundles it ships, a line each, in
            UTF-16 with a byte-order mark as the installer writes it. */
        void stampInstall (const juce::String& stamp)
        {
            common.getChildFile (IncludedFilesCopy::stampName).replaceWithText (stamp + "\nalpha\nbeta\n", true, true, "\r\n");
        }

        juce::String record() const
        {
            const auto file = user.getChildFile (IncludedFilesCopy::recordName);
            return file.existsAsFile() ? file.loadFileAsString().trim() : "(none)";
        }

        const juce::File root = TestEnvironment::getHome().getChildFile ("included files");
        const juce::File common = root.getChildFile ("ProgramData").getChildFile ("Lumisca");
        const juce::File user = root.getChildFile ("AppData").getChildFile ("Lumisca");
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

// An install writes a stamp of its own; the first copy after it replaces every shipped bundle and
// the manual whole (a reinstall repairs each user's copy), and records it. Without a stamp, or
// with one the user's folder recorded already, only what is missing comes.
TEST_F (IncludedFilesCopyTest, AnInstallNewToTheUserReplacesTheShippedBundlesAndManualWholeOnce)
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

        if (c.stamp != nullptr)
            stampInstall (c.stamp);

        if (c.record != nullptr)
            user.getChildFile (IncludedFilesCopy::recordName).replaceWithText (c.record);

        const auto result = copy();

        EXPECT_TRUE (result.problems.isEmpty()) << result.problems.joinIntoString ("\n");
        EXPECT_TRUE (result.libraryChanged);
        EXPECT_EQ (result.stampRecorded, c.replaces);
        EXPECT_EQ (record(), c.replaces ? juce::String (c.stamp) : juce::String (c.record != nullptr ? c.record : "(none)"));
        EXPECT_EQ (listed (result.copied), c.replaces ? "IRLibrary/alpha, IRLibrary/beta, Lumisca-Manual.pdf" : "IRLibrary/beta");
        EXPECT_EQ (readTree (user.getChildFile ("IRLibrary/beta")), readTree (common.getChildFile ("IRLibrary/beta")));
        EXPECT_EQ (usersOwn(), own);
        EXPECT_TRUE (stagingLeftIn (user).isEmpty());
        EXPECT_TRUE (stagingLeftIn (user.getChildFile ("IRLibrary")).isEmpty());

        if (c.replaces)
        {
            EXPECT_EQ (readTree (user.getChildFile ("IRLibrary/alpha")), readTree (common.getChildFile ("IRLibrary/alpha")));
            EXPECT_EQ (user.getChildFile ("Lumisca-Manual.pdf").loadFileAsString(), "%PDF- the manual");

            // Applied once: what the user changes afterwards stays until the next install.
            LibraryFixtures::writeText (user.getChildFile ("IRLibrary/alpha/a.lmcroom"), "edited since");
            EXPECT_TRUE (copy().copied.isEmpty());
            EXPECT_EQ (user.getChildFile ("IRLibrary/alpha/a.lmcroom").loadFileAsString(), "edited since");
        }
        else
        {
            EXPECT_EQ (user.getChildFile ("IRLibrary/alpha/a.lmcroom").loadFileAsString(), "damaged");
            EXPECT_TRUE (user.getChildFile ("IRLibrary/alpha/stray.txt").existsAsFile());
            EXPECT_EQ (user.getChildFile ("Lumisca-Manual.pdf").loadFileAsString(), "the user's own notes");
        }
    }
}

// A repair that does not go through whole leaves every bundle as it was or as shipped, and the
// install unrecorded, so that the next copy repairs again: stopped after any number of files (a
// process that ends), a shipped file gone or the stamp changed meanwhile (an install running).
TEST_F (IncludedFilesCopyTest, ARepairThatDoesNotGoThroughWholeKeepsEachBundleWholeAndIsTriedAgain)
{
    // meanwhile: asked between files with the count of asks so far; true stops the copy. ends:
    // how the copy is expected to end short.
    enum class Ends { stopped, withAProblem, unrecorded };
    struct Case { juce::String label; std::function<bool (int asked)> meanwhile; Ends ends; };
    std::vector<Case> cases;

    for (int allowed = 0; allowed < 9; ++allowed)
        cases.push_back ({ "stopped after " + juce::String (allowed) + " checks", [allowed] (int asked) { return asked > allowed; },
                           Ends::stopped });

    cases.push_back ({ "a shipped room file gone once listed", [this] (int)
    {
        for (const auto& name : stagingLeftIn (user))
            if (user.getChildFile (name).getChildFile ("alpha").isDirectory())
                common.getChildFile ("IRLibrary/alpha/sub/b.lmcroom").deleteFile();

        return false;
    }, Ends::withAProblem });

    cases.push_back ({ "another install stamped", [this] (int asked)
    {
        if (asked == 1)
            stampInstall ("install 3");

        return false;
    }, Ends::unrecorded });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label.toStdString());
        SetUp();
        copy();
        damageUsersCopy();
        const auto own = usersOwn();
        const auto before = readTree (user.getChildFile ("IRLibrary/alpha"));
        stampInstall ("install 2");

        int asked = 0;
        bool stopped = false;
        const auto result = copy ([&]
        {
            stopped = stopped || c.meanwhile (++asked);
            return stopped;
        });

        EXPECT_EQ (stopped, c.ends == Ends::stopped);
        EXPECT_EQ (result.problems.isEmpty(), c.ends != Ends::withAProblem) << result.problems.joinIntoString ("\n");
        const auto alpha = readTree (user.getChildFile ("IRLibrary/alpha"));
        EXPECT_TRUE (alpha == before || alpha == readTree (common.getChildFile ("IRLibrary/alpha")));
        EXPECT_FALSE (result.stampRecorded);
        EXPECT_EQ (record(), "(none)");
        EXPECT_EQ (usersOwn(), own);
        EXPECT_TRUE (stagingLeftIn (user).isEmpty());

        // The next copy, with the machine-wide folder whole again, repairs all of it.
        ship();
        const auto again = copy();
        EXPECT_TRUE (again.stampRecorded);
        EXPECT_EQ (record(), c.ends == Ends::unrecorded ? "install 3" : "install 2");
        EXPECT_EQ (readTree (user.getChildFile ("IRLibrary/alpha")), readTree (common.getChildFile ("IRLibrary/alpha")));
        EXPECT_EQ (user.getChildFile ("Lumisca-Manual.pdf").loadFileAsString(), "%PDF- the manual");
        EXPECT_EQ (usersOwn(), own);
    }
}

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
    EXPECT_EQ (readTree (user.getChildFile ("IRLibrary/alpha")), readTree (common.getChildFile ("IRLibrary/alpha")));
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

TEST_F (IncludedFilesForANewUser, AProcessorCopiesThemInTheBackgroundAndTheCatalogueListsTheCopiedRooms)
{
    const auto shipped = UserDataFolder::lumiscaFolderIn (machine);
    LibraryFixtures::writeText (shipped.getChildFile ("IRLibrary/copied/bundle.json"),
                                bundleJson ("copied", { { "Hall", "hall.lmcroom" } }));
    LibraryFixtures::writeFile (shipped.getChildFile ("IRLibrary/copied/hall.lmcroom"), LibraryFixtures::makeRoomFile ("Hall"));
    LibraryFixtures::writeText (shipped.getChildFile ("Lumisca-Manual.pdf"), "%PDF- the manual");
    const EnvironmentVariable::Scoped machineRoot (UserDataFolder::commonRootVariable, machine.getFullPathName());

    auto processor = std::make_unique<LumiscaAudioProcessor>();

    const auto listed = [] (const juce::String& id)
    {
        const auto library = TessvaneDSP::SharedResources::getOpenRoomLibrary();
        return library != nullptr && library->locateRoom (id).has_value();
    };

    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return listed ("copied:Hall"); }, 10000));
    EXPECT_TRUE (IncludedFilesCopy::waitUntilIdle (10000));
    EXPECT_EQ (readTree (defaultLibrary()), readTree (shipped.getChildFile ("IRLibrary")));
    EXPECT_EQ (UserDataFolder::getLumiscaFolder().getChildFile ("Lumisca-Manual.pdf").loadFileAsString(), "%PDF- the manual");
    processor.reset();
}
