#include "core/IncludedFilesCopy.h"
#include "core/LumiscaAudioProcessor.h"
#include "core/SharedResources.h"
#include "core/UserDataFolder.h"
#include "rooms/IRLibrary.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/LibraryFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#if ! defined (_WIN32)
 #include <sys/stat.h>
#endif
#include <thread>

namespace
{
    using Tree = std::map<juce::String, juce::MemoryBlock>;

    /** Every file under `folder` by its relative path, with its bytes (the copy's own record and
        lock aside). */
    Tree readTree (const juce::File& folder)
    {
        Tree tree;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
        {
            if (file.getFileName() == IncludedFilesCopy::recordName || file.getFileName() == IncludedFilesCopy::lockName)
                continue;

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

        /** A copy, whose files kept aside a notice then names, as the plug-in shows it. */
        IncludedFilesCopy::Result copy (std::function<bool()> shouldStop = {}, juce::Time now = juce::Time::getCurrentTime())
        {
            auto result = IncludedFilesCopy::copyIntoUserFolder (common, user, shipped, shouldStop, now);
            IncludedFilesCopy::markReported (user, result.kept);
            return result;
        }

        /** The next release: room a and the manual improved, and a room added to alpha, which its
            description now lists. */
        void shipNextRelease()
        {
            write ("IRLibrary/alpha/bundle.json", R"({ "id": "alpha", "name": "Alpha", "rooms": [ { "room_name": "A", "file": "a.lmcroom" },
                                                                                 { "room_name": "New", "file": "new.lmcroom" } ] })");
            write ("IRLibrary/alpha/a.lmcroom", "alpha room a, improved");
            write ("IRLibrary/alpha/new.lmcroom", "alpha room new");
            write ("Lumisca-Manual.pdf", "%PDF- the manual, improved");
            shipped = listShipped();
            stampInstall ("install 2");
        }

        /** Whether the user's alpha lists a room it does not have. */
        bool listsAMissingRoom() const
        {
            const auto alpha = user.getChildFile ("IRLibrary/alpha");
            const auto description = juce::JSON::parse (alpha.getChildFile ("bundle.json"));

            if (const auto* rooms = description["rooms"].getArray())
                for (const auto& room : *rooms)
                    if (! alpha.getChildFile (room["file"].toString()).existsAsFile())
                        return true;

            return false;
        }

        /** Every "(your copy)" file in the user's folder, by path, with its text. */
        std::map<juce::String, juce::String> keptInFolder() const
        {
            std::map<juce::String, juce::String> kept;

            for (const auto& file : user.findChildFiles (juce::File::findFiles, true, "*(your copy*"))
                kept[file.getRelativePathFrom (user).replaceCharacter ('\\', '/')] = file.loadFileAsString();

            return kept;
        }

        /** The files a copy's notice names as kept, by where they were kept, with their text. */
        std::map<juce::String, juce::String> noticed (const IncludedFilesCopy::Result& result) const
        {
            std::map<juce::String, juce::String> kept;

            for (const auto& file : result.kept)
                kept[file.keptAs] = user.getChildFile (file.keptAs).loadFileAsString();

            return kept;
        }

        /** Whether every file shipped is in the user's folder as shipped. */
        bool allAsShipped() const
        {
            return std::all_of (shipped.begin(), shipped.end(), [this] (const IncludedFilesList::File& file)
                                { return IncludedFilesList::checksumOf (user.getChildFile (file.path)) == file.sha256; });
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

        /** The install the user's record last applied. */
        juce::String record() const
        {
            const auto value = juce::StringArray::fromLines (user.getChildFile (IncludedFilesCopy::recordName).loadFileAsString())[0].trim();
            return value.isNotEmpty() ? value : "(none)";
        }

        juce::StringArray recordLines() const
        {
            return juce::StringArray::fromLines (user.getChildFile (IncludedFilesCopy::recordName).loadFileAsString());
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

// An update whose manual and one room differ from the release before: what the user never changed
// is replaced silently (the record says it is as this product placed it); only a file that
// differs from both what was placed and what is shipped now is kept, with a notice. A record
// from before checksums were kept keeps the earlier rule: every file that differs is kept.
TEST_F (IncludedFilesCopyTest, AnUpdateKeepsOnlyTheFilesTheUserChanged)
{
    struct Case { const char* label; const char* roomEdit; bool recordFromBefore; std::map<juce::String, juce::String> kept; };
    const Case cases[] = {
        { "a user who changed nothing",             nullptr,             false, {} },
        { "a user who edited room a",               "the user's room a", false, { { "IRLibrary/alpha/a (your copy).lmcroom", "the user's room a" } } },
        { "a record from before, nothing changed",  nullptr,             true,  { { "IRLibrary/alpha/a (your copy).lmcroom", "alpha room a" },
                                                                                  { "IRLibrary/alpha/bundle (your copy).json", R"({ "id": "alpha", "name": "Alpha" })" },
                                                                                  { "Lumisca-Manual (your copy).pdf", "%PDF- the manual" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        SetUp();
        stampInstall ("install 1");
        ASSERT_TRUE (copy().stampRecorded);

        if (c.roomEdit != nullptr)
            LibraryFixtures::writeText (user.getChildFile ("IRLibrary/alpha/a.lmcroom"), c.roomEdit);

        if (c.recordFromBefore)
            user.getChildFile (IncludedFilesCopy::recordName).replaceWithText ("install 1\r\n");

        shipNextRelease();
        const auto result = copy();

        EXPECT_TRUE (result.problems.isEmpty()) << result.problems.joinIntoString ("\n");
        EXPECT_TRUE (result.stampRecorded);
        EXPECT_TRUE (allAsShipped());
        EXPECT_EQ (keptInFolder(), c.kept);
        EXPECT_EQ (noticed (result), c.kept);

        // The next update again: nothing more is kept.
        write ("Lumisca-Manual.pdf", "%PDF- the manual, third");
        shipped = listShipped();
        stampInstall ("install 3");
        EXPECT_TRUE (copy().kept.empty());
        EXPECT_EQ (keptInFolder(), c.kept);
        EXPECT_TRUE (allAsShipped());
    }
}

// A bundle is updated whole or left as it was: when a room it now lists cannot be copied, its
// earlier description stays, the record says it is left, and the next copy finishes the bundle.
TEST_F (IncludedFilesCopyTest, ABundleDescriptionIsReplacedOnlyOnceEveryRoomItListsIsThere)
{
    struct Case { const char* label; std::function<void()> breakRoom; };
    const Case cases[] = {
        { "the new room missing machine-wide",        [this] { common.getChildFile ("IRLibrary/alpha/new.lmcroom").deleteFile(); } },
        { "the new room machine-wide not as shipped", [this] { write ("IRLibrary/alpha/new.lmcroom", "planted"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        SetUp();
        copy();
        const auto description = user.getChildFile ("IRLibrary/alpha/bundle.json").loadFileAsString();
        shipNextRelease();
        c.breakRoom();
        const auto start = juce::Time::getCurrentTime();

        const auto failed = copy ({}, start);

        EXPECT_FALSE (failed.problems.isEmpty());
        EXPECT_FALSE (listsAMissingRoom());
        EXPECT_EQ (user.getChildFile ("IRLibrary/alpha/bundle.json").loadFileAsString(), description);
        EXPECT_TRUE (recordLines().contains ("left IRLibrary/alpha/bundle.json"));
        EXPECT_TRUE (keptInFolder().empty());

        shipNextRelease();
        const auto retried = copy ({}, start + juce::RelativeTime::minutes (61));
        EXPECT_TRUE (retried.problems.isEmpty()) << retried.problems.joinIntoString ("\n");
        EXPECT_TRUE (retried.stampRecorded);
        EXPECT_TRUE (allAsShipped());
        EXPECT_TRUE (keptInFolder().empty());
    }
}

// An update stopped after each step in turn, as a process killed there (nothing after the stop
// runs, the record included): no bundle lists a room it lacks at any point, and the next start
// finishes the update and names in its notice every file set aside, each of the user's edits
// kept exactly once.
TEST_F (IncludedFilesCopyTest, AnUpdateKilledAtAnyStepLeavesNoBundleListingAMissingRoomAndANoticeForEveryFileSetAside)
{
    struct Killed {};
    const std::map<juce::String, juce::String> edits { { "IRLibrary/alpha/a (your copy).lmcroom", "the user's room a" },
                                                       { "Lumisca-Manual (your copy).pdf", "the user's manual" } };

    for (int steps = 0;; ++steps)
    {
        SCOPED_TRACE ("killed after " + juce::String (steps).toStdString() + " steps");
        SetUp();
        write ("IRLibrary/alpha/bundle.json", R"({ "id": "alpha", "name": "Alpha", "rooms": [ { "room_name": "A", "file": "a.lmcroom" } ] })");
        shipped = listShipped();
        stampInstall ("install 1");
        copy();
        LibraryFixtures::writeText (user.getChildFile ("IRLibrary/alpha/a.lmcroom"), "the user's room a");
        LibraryFixtures::writeText (user.getChildFile ("Lumisca-Manual.pdf"), "the user's manual");
        shipNextRelease();

        int asked = 0;
        bool killed = false;

        try
        {
            copy ([&]
            {
                if (++asked > steps)
                    throw Killed {};

                return false;
            });
        }
        catch (const Killed&)
        {
            killed = true;
        }

        EXPECT_FALSE (listsAMissingRoom());

        const auto next = copy();

        EXPECT_TRUE (next.problems.isEmpty()) << next.problems.joinIntoString ("\n");
        EXPECT_TRUE (allAsShipped());
        EXPECT_FALSE (listsAMissingRoom());
        EXPECT_EQ (keptInFolder(), edits);

        if (killed)
            EXPECT_EQ (noticed (next), edits);
        else
            break;
    }
}

// Two programs starting at once on one user's folder (a host and its plug-in scanner), each its
// copy on a thread here, through the folder's lock: the second waits for the first and finds
// its result. Each pauses at its first question until the other has asked one, so that, without
// the lock, the two would copy side by side. One complete copy, nothing kept aside, no problem.
TEST_F (IncludedFilesCopyTest, TwoProgramsCopyingIntoOneFolderGiveOneCompleteCopyAndKeepNothingAside)
{
    struct Case { const char* label; bool update; };
    const Case cases[] = { { "an empty folder", false }, { "an update of the release before", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        SetUp();
        stampInstall ("install 1");

        if (c.update)
        {
            copy();
            shipNextRelease();
        }

        std::mutex mutex;
        std::condition_variable changed;
        int asking = 0;

        const auto program = [&]
        {
            bool first = true;

            return IncludedFilesCopy::copyIntoUserFolder (common, user, shipped, [&, first]() mutable
            {
                if (std::exchange (first, false))
                {
                    std::unique_lock<std::mutex> held (mutex);
                    ++asking;
                    changed.notify_all();
                    changed.wait (held, [&] { return asking == 2; });
                }

                return false;
            });
        };

        IncludedFilesCopy::Result results[2];
        std::thread other ([&] { results[1] = program(); });
        results[0] = program();
        other.join();

        for (const auto& result : results)
        {
            EXPECT_TRUE (result.problems.isEmpty()) << result.problems.joinIntoString ("\n");
            EXPECT_TRUE (result.kept.empty());
            EXPECT_FALSE (result.waited);
        }

        EXPECT_TRUE (allAsShipped());
        EXPECT_TRUE (keptInFolder().empty());
        EXPECT_EQ (record(), c.update ? "install 2" : "install 1");
        EXPECT_TRUE (results[0].copied.isEmpty() || results[1].copied.isEmpty());
    }
}

#if ! defined (_WIN32)
// The set-up's scripts and the plug-in hold one lock (the scripts' own code takes it, as
// ./tools/setup.sh runs them): a copy waits while a script holds it, and takes it over once that
// script is killed; a script started while the copy runs waits for it to end (the copy's lock is
// not handed to programs started meanwhile, such as a host's plug-in scanner).
TEST_F (IncludedFilesCopyTest, TheSetUpScriptsAndTheCopyTakeTurnsAndAKilledHoldersLockIsTakenOver)
{
    const auto takeTurn = [this] (const char* then)
    {
        const auto recordScript = juce::File (LUMISCA_SOURCE_DIR).getChildFile ("tools/support/included-files-record.sh");
        auto script = std::make_unique<juce::ChildProcess>();
        script->start (juce::StringArray { "bash", "-c", juce::String ("source \"$0\" && record_open \"$1\" && echo held") + then,
                                           recordScript.getFullPathName(), user.getFullPathName() },
                       juce::ChildProcess::wantStdOut);
        return script;
    };

    const auto readLine = [] (juce::ChildProcess& process)
    {
        juce::String line;

        for (char c = 0; process.readProcessOutput (&c, 1) == 1 && c != '\n';)
            line += c;

        return line;
    };

    ASSERT_TRUE (user.createDirectory());
    auto holder = takeTurn (" && exec sleep 600");
    ASSERT_EQ (readLine (*holder), "held");

    bool holderKilledWhileTheCopyWaited = false;
    std::unique_ptr<juce::ChildProcess> later;
    juce::String laterSaw;

    const auto result = copy ([&]
    {
        if (! user.getChildFile ("IRLibrary").exists())
        {
            // The copy waits: the script holding the lock ends as a killed process does.
            if (! holderKilledWhileTheCopyWaited)
                holderKilledWhileTheCopyWaited = holder->kill();
        }
        else if (later == nullptr)
        {
            later = takeTurn ("");
            laterSaw = readLine (*later);
        }

        return false;
    });

    holder->kill();
    holder->waitForProcessToFinish (10000);
    ASSERT_NE (later, nullptr);
    const auto laterThen = later->readAllProcessOutput();

    EXPECT_TRUE (holderKilledWhileTheCopyWaited);
    EXPECT_TRUE (result.problems.isEmpty()) << result.problems.joinIntoString ("\n");
    EXPECT_FALSE (result.waited);
    EXPECT_TRUE (allAsShipped());
    EXPECT_TRUE (keptInFolder().empty());
    EXPECT_TRUE (laterSaw.startsWith ("Waiting for another program")) << laterSaw;
    EXPECT_EQ (laterThen.trim(), "held");
}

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
