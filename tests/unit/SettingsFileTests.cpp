/*
 * Checks where per-user files live, how a settings file is opened, given defaults, rescued and
 * saved, and which rules the recent user IR list follows. Tests that open a settings file of their
 * own take an unused path from freshSettingsLocation and read the result back by parsing the XML,
 * so the object under test never vouches for its own writes. The others go through SharedResources
 * to the settings file in the test home, which they share, so a value they store there outlives
 * the test. Saving is expected to happen at once, which is why the disk is read straight after a
 * change.
 */
#include "core/DiagnosticsReportFile.h"
#include "core/PresetManager.h"
#include "core/SettingsFile.h"
#include "core/SharedResources.h"
#include "core/UserDataFolder.h"
#include "rooms/LibraryBundles.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

using namespace TessvaneDSP;

namespace
{
    /** A settings path of its own in the test's temporary home. */
    juce::File freshSettingsLocation()
    {
        // The counter gives each call its own folder (settings-1, settings-2 and so on), and the
        // delete clears what an earlier run left there. The TessvaneDSP folder itself is not
        // created, so opening the settings has to cope with a missing parent.
        static int counter = 0;
        const auto folder = TestEnvironment::getHome().getChildFile ("settings-" + juce::String (++counter)).getChildFile ("TessvaneDSP");
        folder.deleteRecursively();
        return folder.getChildFile ("Lumisca.settings");
    }

    /** What is on disk, read independently of the object under test. */
    juce::StringPairArray readStoredValues (const juce::File& file)
    {
        // A missing or malformed file makes parseXML return null and so gives an empty array; the
        // size checks then fail instead of crashing. A name stored twice would count once, because
        // set replaces the earlier value.
        juce::StringPairArray values;

        if (auto xml = juce::parseXML (file))
            for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                values.set (value->getStringAttribute ("name"), value->getStringAttribute ("val"));

        return values;
    }

    juce::File makeFile (const juce::String& name)
    {
        // Four bytes are no playable audio, but the tests using this only need a file that exists.
        auto file = TestEnvironment::getHome().getChildFile ("irs").getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("RIFF");
        return file;
    }

    // Keeps order and repeats, which the expected lists below depend on.
    juce::StringArray list (std::initializer_list<const char*> entries)
    {
        juce::StringArray result;
        for (auto* e : entries)
            result.add (e);
        return result;
    }
}

//==================================================================================================
TEST (UserDataFolder, TheEnvironmentNamesTheRootWhenItIsAbsoluteAndEveryPerUserFileLivesBelowIt)
{
    // The test environment points the root at its own folder, on every system.
    const auto root = TestEnvironment::getHome().getChildFile (".config");
    EXPECT_EQ (UserDataFolder::getRoot(), root);
    EXPECT_EQ (UserDataFolder::getLumiscaFolder(), root.getChildFile ("TessvaneDSP").getChildFile ("Lumisca"));

    for (const auto* notAbsolute : { "", "relative/folder" })
    {
        // Scoped to one pass of the loop: the variable is put back before the next value is tried,
        // and the check after the loop relies on that.
        const EnvironmentVariable::Scoped variable (UserDataFolder::rootVariable, notAbsolute);
        EXPECT_EQ (UserDataFolder::getRoot(), juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)) << notAbsolute;
    }

    EXPECT_EQ (UserDataFolder::getRoot(), root) << "restored";

    // isAChildOf accepts any depth, so this fixes the root these places share and not their exact
    // names.
    for (const auto& file : { getSettingsFileLocation(), PresetManager::getPresetsFolder(), LibraryLocations::getUserFolder(),
                              DiagnosticsReportFile::getFolder(), LibraryLocations::getConfigFile() })
        EXPECT_TRUE (file.isAChildOf (root)) << file.getFullPathName();
}

TEST (SettingsFile, LivesInTheVendorFolderOfTheUserApplicationDataDirectory)
{
    const auto expected = UserDataFolder::getRoot().getChildFile ("TessvaneDSP").getChildFile ("Lumisca.settings");
    EXPECT_EQ (getSettingsFileLocation(), expected);
    EXPECT_TRUE (expected.isAChildOf (TestEnvironment::getHome().getChildFile (".config")));

    auto* settings = SharedResources::getSettingsFile();
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getFile(), expected);
    EXPECT_TRUE (expected.existsAsFile());
}

TEST (SettingsFile, AFirstStartWritesExactlyTheThreeCreationDefaultsAndASecondChangesNothing)
{
    const auto location = freshSettingsLocation();
    {
        // The inner block closes the settings object before the disk is read and before the file
        // is opened a second time.
        const auto opened = openSettingsFile (location);
        EXPECT_TRUE (opened.problem.isEmpty());
    }

    const auto stored = readStoredValues (location);
    EXPECT_EQ (stored.size(), 3);
    EXPECT_EQ (stored["settings_version"], "1");
    EXPECT_EQ (stored["opengl_mode"], "auto");
    EXPECT_EQ (stored["user_ir_normalize_on_import"], "1");

    // Comparing the whole text also catches a reordered or added entry, which looking up single
    // values would miss.
    const auto firstBytes = location.loadFileAsString();
    {
        const auto opened = openSettingsFile (location);
        EXPECT_EQ (opened.file->getValue ("opengl_mode"), "auto");
    }
    EXPECT_EQ (location.loadFileAsString(), firstBytes);
}

TEST (SettingsFile, AnExistingFileIsNeverGivenDefaults)
{
    const auto location = freshSettingsLocation();
    {
        // Seeds the file with one key that is not among the creation defaults, so a count of one
        // afterwards proves that opening added nothing.
        juce::PropertiesFile earlier (location, makeSettingsFileOptions());
        earlier.setValue ("sync_mode", "both");
        ASSERT_TRUE (earlier.saveIfNeeded());
    }

    const auto opened = openSettingsFile (location);
    EXPECT_EQ (opened.file->getAllProperties().size(), 1);
    // The second argument is the caller's own fallback; the key is absent from the file, as the
    // count above shows.
    EXPECT_EQ (opened.file->getValue ("opengl_mode", "auto"), "auto") << "readers supply the default";
    EXPECT_EQ (readStoredValues (location).size(), 1);
}

TEST (SettingsFile, AnUnreadableFileIsKeptAsideWithAWarningAndDefaultsTakeOver)
{
    const auto location = freshSettingsLocation();
    location.getParentDirectory().createDirectory();
    ASSERT_TRUE (location.replaceWithText ("<<< not settings at all"));

    // The result stays alive until the end of the test, so the defaults read back below must have
    // been written during opening and not by a destructor.
    const auto opened = openSettingsFile (location);
    const auto keptCopy = location.getSiblingFile ("Lumisca.settings.unreadable");

    EXPECT_TRUE (keptCopy.existsAsFile());
    EXPECT_EQ (keptCopy.loadFileAsString(), "<<< not settings at all");
    EXPECT_TRUE (opened.problem.contains (keptCopy.getFullPathName())) << opened.problem;
    EXPECT_EQ (readStoredValues (location)["opengl_mode"], "auto");
}

TEST (SettingsFile, AFolderInPlaceOfTheFileGivesAWarningAndDefaultsInMemory)
{
    const auto location = freshSettingsLocation();
    ASSERT_TRUE (location.createDirectory());

    const auto opened = openSettingsFile (location);
    // Even when nothing can be stored, callers get a usable object and need no null check for this
    // case.
    ASSERT_NE (opened.file, nullptr);
    EXPECT_TRUE (opened.problem.contains ("is a folder")) << opened.problem;
    EXPECT_EQ (opened.file->getValue ("settings_version"), "1");

    // The change gives saveIfNeeded something to write; with nothing pending it reports success
    // without touching the disk.
    opened.file->setValue ("sync_mode", "preset");
    EXPECT_FALSE (opened.file->saveIfNeeded());
    EXPECT_TRUE (location.isDirectory());
}

TEST (SettingsFile, CreatedOnAWorkerThreadItIsSavedAtOnceWithoutASaveTimer)
{
    // With a negative delay juce::PropertiesFile neither starts a timer nor writes on each change,
    // so the file is written only by an explicit save or by the destructor.
    EXPECT_LT (makeSettingsFileOptions().millisecondsBeforeSaving, 0);

    const auto location = freshSettingsLocation();
    // The returned object is discarded, so it is created and destroyed on the worker; the join
    // makes sure that is over before the file is read.
    std::thread worker ([&] { openSettingsFile (location); });
    worker.join();

    EXPECT_EQ (readStoredValues (location).size(), 3);
}

TEST (SettingsFile, EveryWriteIsOnDiskAtOnce)
{
    SharedResources::setSetting ("show_visualizers", "0");
    EXPECT_EQ (readStoredValues (getSettingsFileLocation())["show_visualizers"], "0");
    // The fallback differs from the stored value, so getting the fallback by mistake would fail
    // here.
    EXPECT_EQ (SharedResources::getSetting ("show_visualizers", "1"), "0");

    SharedResources::setSetting ("show_visualizers", "1");
    EXPECT_EQ (readStoredValues (getSettingsFileLocation())["show_visualizers"], "1");

    EXPECT_EQ (SharedResources::getSetting ("no_such_key", "fallback"), "fallback");
}

//==================================================================================================
TEST (RecentUserIRs, ListRulesForAddingRemovingAndReading)
{
    // Exactly as many entries as the list may hold, so one more has to push one out.
    const auto ten = list ({ "1", "2", "3", "4", "5", "6", "7", "8", "9", "10" });

    struct Case
    {
        const char* what;
        juce::StringArray result, expected;
    };

    // Each result is computed while the table is built, from plain lists and without touching
    // stored settings. For the full list, adding "new" makes eleven entries and "10", the last,
    // goes. The text " a.wav ;;b.wav;a.wav" has four parts: one is empty and the last repeats the
    // first once trimmed, which leaves a.wav and b.wav.
    const Case cases[] =
    {
        { "adding the third entry moves it to the front",
          withRecentUserIRAdded (list ({ "a", "b", "c", "d" }), "c"), list ({ "c", "a", "b", "d" }) },
        { "adding to ten others drops the oldest",
          withRecentUserIRAdded (ten, "new"), list ({ "new", "1", "2", "3", "4", "5", "6", "7", "8", "9" }) },
        { "other repeats stay as they are when adding",
          withRecentUserIRAdded (list ({ "x", "b", "b" }), "a"), list ({ "a", "x", "b", "b" }) },
        { "letter case makes a different entry",
          withRecentUserIRAdded (list ({ "A.wav" }), "a.wav"), list ({ "a.wav", "A.wav" }) },
        { "removing keeps the first of each other entry",
          withRecentUserIRRemoved (list ({ "a.wav", "b.wav", "b.wav", "c.wav" }), "a.wav"), list ({ "b.wav", "c.wav" }) },
        { "stored text is trimmed, empties and repeats dropped for readers",
          recentUserIRsForDisplay (splitRecentUserIRs (" a.wav ;;b.wav;a.wav")), list ({ "a.wav", "b.wav" }) },
        { "readers see at most ten",
          recentUserIRsForDisplay (splitRecentUserIRs (ten.joinIntoString (";") + ";11")), ten },
        { "empty text is an empty list",
          splitRecentUserIRs (""), juce::StringArray() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.result, c.expected) << c.what;
}

TEST (RecentUserIRs, OnlyExistingFilesAreAddedAndEveryChangeIsSaved)
{
    // The list lives in the shared settings file, so it is set to a known start before exact
    // contents are expected.
    SharedResources::setSetting ("recent_user_irs", "");
    const auto hall = makeFile ("hall.wav");
    const auto plate = makeFile ("plate.wav");

    SharedResources::addRecentUserIR (hall.getFullPathName());
    SharedResources::addRecentUserIR (plate.getFullPathName());
    // The newest comes first, and the stored text is the same list joined by semicolons.
    const juce::StringArray expected { plate.getFullPathName(), hall.getFullPathName() };
    EXPECT_EQ (SharedResources::getRecentUserIRs(), expected);
    EXPECT_EQ (readStoredValues (getSettingsFileLocation())["recent_user_irs"], expected.joinIntoString (";"));

    // This file exists, but its name contains the separator, so the stored path would be read back
    // as two entries.
    const auto semicolon = makeFile ("a;b.wav");
    for (const auto& ignored : { juce::String(), hall.getParentDirectory().getFullPathName(),
                                 hall.getSiblingFile ("missing.wav").getFullPathName(),
                                 juce::String ("relative/hall.wav"), semicolon.getFullPathName() })
    {
        SharedResources::addRecentUserIR (ignored);
        // Checked after every attempt, so a failure names the path that was let in, and a change
        // of order would show as well.
        EXPECT_EQ (SharedResources::getRecentUserIRs(), expected) << "adding \"" << ignored << "\"";
    }

    SharedResources::removeRecentUserIR (plate.getFullPathName());
    EXPECT_EQ (readStoredValues (getSettingsFileLocation())["recent_user_irs"], hall.getFullPathName());

    // Removing needs no file: a path whose file is gone leaves the list too.
    hall.deleteFile();
    SharedResources::removeRecentUserIR (hall.getFullPathName());
    EXPECT_TRUE (SharedResources::getRecentUserIRs().isEmpty());
}
