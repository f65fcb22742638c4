/*
 * Checks what is read from a bundle's bundle.json and from the library configuration file. The
 * bundle tests write a folder through the fixture, call readBundleInfo on it and compare the
 * fields, or expect no bundle. The configuration tests write or remove the file and compare the
 * folder that readLibraryConfig reports, then check that a folder written by writeConfiguredFolder
 * is read back. Both suites work on real files in the test process's own folders, which the
 * fixture empties before and after each test.
 */
#include "core/UserDataFolder.h"
#include "rooms/LibraryBundles.h"
#include "tests/unit/LibraryFixtures.h"

#include <gtest/gtest.h>

using namespace LibraryFixtures;

namespace
{
    // Both suites add nothing to LibraryTest; the separate names only group the results.
    class BundleFiles : public LibraryTest {};
    class LibraryConfig : public LibraryTest {};

    /** What a test expects of readBundleInfo: nothing, or a bundle with these fields. */
    struct ExpectedBundle
    {
        // False by default, so an empty ExpectedBundle stands for a rejected file and its other
        // fields are not compared.
        bool valid = false;
        juce::String id, name, version;
        // Matches what a bundle.json without a "removable" member must give.
        bool removable = true;
        juce::StringArray roomNames, files;
    };

    ExpectedBundle rejected() { return {}; }

    ExpectedBundle bundle (juce::String id, juce::String name, juce::String version = {}, bool removable = true,
                           juce::StringArray roomNames = {}, juce::StringArray files = {})
    {
        // Aggregate initialisation goes by position, so this list must follow the order in which
        // ExpectedBundle declares its members.
        return { true, id, name, version, removable, roomNames, files };
    }
}

TEST_F (BundleFiles, BundleJsonRules)
{
    struct Case { const char* what; juce::String json; ExpectedBundle expected; };

    // A bundle needs a non-empty id and name; without them the whole file is rejected. Faults in
    // the rooms are milder: a "rooms" that is no array gives no rooms, and an unusable element is
    // dropped by itself. Of the eight elements in the last row only "Hall" and " Padded " remain,
    // in their order and with their spaces. The 100000 opened brackets must come back as no
    // bundle, where a parser that recurses for each level could run out of stack.
    const Case cases[] =
    {
        { "not JSON",                    "this is { not json",                                   rejected() },
        { "top level is an array",       "[ { \"id\": \"a\", \"name\": \"A\" } ]",               rejected() },
        { "top level is a string",       "\"a\"",                                                rejected() },
        { "no id",                       "{ \"name\": \"A\" }",                                  rejected() },
        { "no name",                     "{ \"id\": \"a\" }",                                    rejected() },
        { "empty id",                    "{ \"id\": \"\", \"name\": \"A\" }",                    rejected() },
        { "empty name",                  "{ \"id\": \"a\", \"name\": \"\" }",                    rejected() },
        { "null id",                     "{ \"id\": null, \"name\": \"A\" }",                    rejected() },
        { "nested far too deeply",       "{ \"id\": \"a\", \"name\": \"A\", \"x\": " + juce::String::repeatedString ("[", 100000) + " }",
                                                                                                 rejected() },
        { "id and name only",            "{ \"id\": \"a\", \"name\": \"A\" }",                   bundle ("a", "A") },
        { "number id becomes text",      "{ \"id\": 7, \"name\": \"Seven\" }",                   bundle ("7", "Seven") },
        { "id keeps its spaces",         "{ \"id\": \" studio\", \"name\": \"S\" }",             bundle (" studio", "S") },
        { "version and removable false", "{ \"id\": \"a\", \"name\": \"A\", \"version\": \"1.2\", \"removable\": false }",
                                                                                                 bundle ("a", "A", "1.2", false) },
        { "removable true",              "{ \"id\": \"a\", \"name\": \"A\", \"removable\": true }",
                                                                                                 bundle ("a", "A", {}, true) },
        { "rooms not an array",          "{ \"id\": \"a\", \"name\": \"A\", \"rooms\": { \"room_name\": \"R\", \"file\": \"r\" } }",
                                                                                                 bundle ("a", "A") },
        { "room elements filtered",      "{ \"id\": \"a\", \"name\": \"A\", \"rooms\": [ 5, \"text\", [],"
                                         " { \"file\": \"nameless.lmcroom\" },"
                                         " { \"room_name\": \"Fileless\" },"
                                         " { \"room_name\": \"\", \"file\": \"x\" },"
                                         " { \"room_name\": \"Hall\", \"file\": \"hall.lmcroom\" },"
                                         " { \"room_name\": \" Padded \", \"file\": \"sub/padded.lmcroom\", \"extra\": 1 } ] }",
                                         bundle ("a", "A", {}, true, { "Hall", " Padded " }, { "hall.lmcroom", "sub/padded.lmcroom" }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every row reuses the same folder, so its text replaces the previous row's bundle.json.
        const auto folder = addBundle ("bundle", c.json);
        const auto info = readBundleInfo (folder);

        // A mismatch ends the whole test here, so later rows are not run.
        ASSERT_EQ (info.has_value(), c.expected.valid);

        if (! info.has_value())
            continue;

        EXPECT_EQ (info->id, c.expected.id);
        EXPECT_EQ (info->name, c.expected.name);
        EXPECT_EQ (info->version, c.expected.version);
        EXPECT_EQ (info->removable, c.expected.removable);

        // Two parallel lists check the count and the order too: the name and the file at one index
        // come from the same room.
        juce::StringArray roomNames, files;
        for (const auto& room : info->rooms)
        {
            roomNames.add (room.roomName);
            files.add (room.file);
        }

        EXPECT_EQ (roomNames, c.expected.roomNames);
        EXPECT_EQ (files, c.expected.files);
    }
}

TEST_F (BundleFiles, RoomMembersAreKeptAsWritten)
{
    const auto folder = addBundle ("bundle", "{ \"id\": \"a\", \"name\": \"A\", \"rooms\": [ { \"room_name\": \"Hall\","
                                             " \"file\": \"hall.lmcroom\", \"display_name\": \"Great Hall\","
                                             " \"description\": \"Stone \\u00e9cho\", \"tags\": [ \"Large\", \"\", 3, \"large\" ] } ] }");
    const auto info = readBundleInfo (folder);

    ASSERT_TRUE (info.has_value());
    // Stops before rooms[0] is read from an empty list.
    ASSERT_EQ (info->rooms.size(), 1u);
    EXPECT_EQ (info->rooms[0].displayName, "Great Hall");
    // The literal is split after \xa9 because a hex escape takes as many hex digits as follow, and
    // the "c" of "cho" is one.
    EXPECT_EQ (info->rooms[0].description, juce::String (juce::CharPointer_UTF8 ("Stone \xc3\xa9" "cho")));
    // Tags are neither filtered nor merged at this stage: the empty one stays, the number 3
    // becomes text, and "Large" and "large" both remain.
    EXPECT_EQ (info->rooms[0].tags, (juce::StringArray { "Large", "", "3", "large" }));
}

TEST_F (BundleFiles, FoldersWithoutAReadableBundleJsonAreNoBundles)
{
    const auto library = defaultLibrary();

    const auto empty = library.getChildFile ("empty");
    empty.createDirectory();
    EXPECT_FALSE (readBundleInfo (empty).has_value());

    const auto withFolder = library.getChildFile ("folder");
    // The right name on a folder must not pass for a file.
    withFolder.getChildFile ("bundle.json").createDirectory();
    EXPECT_FALSE (readBundleInfo (withFolder).has_value());

    // A pipe would block the scan for good if it were opened.
    const auto withPipe = library.getChildFile ("pipe");
    // Where the system has no FIFOs nothing is created, and the check below then covers a missing
    // folder.
    makeFifo (withPipe.getChildFile ("bundle.json"));
    EXPECT_FALSE (readBundleInfo (withPipe).has_value());

    // The text is well-formed and has an id and a name, so only its size, a little over 3 MiB, can
    // be the reason to turn it down.
    const auto huge = library.getChildFile ("huge");
    writeText (huge.getChildFile ("bundle.json"),
               "{ \"id\": \"a\", \"name\": \"A\", \"pad\": \"" + juce::String::repeatedString ("x", 3 * 1024 * 1024) + "\" }");
    EXPECT_FALSE (readBundleInfo (huge).has_value());

    EXPECT_FALSE (readBundleInfo (juce::File()).has_value());
}

//==================================================================================================
TEST_F (LibraryConfig, ChoosesTheLibraryFolder)
{
    const auto userFolder = LibraryLocations::getUserFolder();
    const auto fallback = userFolder.getChildFile ("IRLibrary").getFullPathName();
    // This folder is never created, so the configured path must be returned even when nothing
    // exists there.
    const auto chosen = otherLibraries().getChildFile ("Chosen Library").getFullPathName();
    // As JSON writes it: a Windows path's backslashes are escaped.
    const auto quoted = juce::JSON::toString (chosen);

    EXPECT_EQ (userFolder, UserDataFolder::getLumiscaFolder());
    // Must come before the loop, which leaves a configuration file behind. Until then the fixture
    // guarantees that there is none.
    EXPECT_EQ (IRLibrary::readLibraryConfig(), fallback) << "no library-config.json";

    struct Case { const char* what; juce::String text; juce::String expected; };

    // Anything that yields no usable path falls back to the default folder. A relative path is
    // resolved against the per-user folder, not the working directory: "Rooms/Mine" becomes that
    // folder's Rooms/Mine.
    const Case cases[] =
    {
        { "not JSON",              "libraryPath = /somewhere",                         fallback },
        { "an array",              "[ " + quoted + " ]",                           fallback },
        { "no libraryPath",        "{ \"other\": " + quoted + " }",                fallback },
        { "empty libraryPath",     "{ \"libraryPath\": \"\" }",                        fallback },
        { "a full path",           "{ \"libraryPath\": " + quoted + " }",          chosen },
        { "other members ignored", "{ \"x\": 1, \"libraryPath\": " + quoted + " }", chosen },
        { "a relative path",       "{ \"libraryPath\": \"Rooms/Mine\" }",              userFolder.getChildFile ("Rooms/Mine").getFullPathName() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeText (LibraryLocations::getConfigFile(), c.text);
        EXPECT_EQ (IRLibrary::readLibraryConfig(), c.expected);
    }

    // The last row's file has to go first, as a folder cannot be created at a path that a file
    // occupies.
    LibraryLocations::getConfigFile().deleteFile();
    LibraryLocations::getConfigFile().createDirectory();
    EXPECT_EQ (IRLibrary::readLibraryConfig(), fallback) << "library-config.json is a folder";
    // Frees the path again, so that no folder stands where later tests write the file.
    LibraryLocations::getConfigFile().deleteRecursively();
}

TEST_F (LibraryConfig, WrittenConfigurationIsReadBack)
{
    // Removes the parent folder as well, so the write below succeeds only if it creates the folder
    // itself.
    LibraryLocations::getUserFolder().deleteRecursively();
    const auto chosen = otherLibraries().getChildFile ("New Library");

    ASSERT_TRUE (LibraryLocations::writeConfiguredFolder (chosen)) << "the per-user folder is made first";
    EXPECT_EQ (IRLibrary::readLibraryConfig(), chosen.getFullPathName());

    // Read as raw bytes, because JUCE's loadFileAsString drops a UTF-8 byte-order mark and the
    // check for one would then prove nothing.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (LibraryLocations::getConfigFile().loadFileAsData (bytes));
    const auto text = bytes.toString();

    EXPECT_TRUE (text.startsWith ("{")) << "no byte-order mark";
    // Needed beside the next check, which a text without any line break would also pass.
    EXPECT_TRUE (text.contains ("\r\n"));
    // With each CR LF pair taken out, a line feed that is left must have stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends with CR LF";
    // Compares the parsed value rather than the text, since a Windows path is written with escaped
    // backslashes.
    EXPECT_EQ (juce::JSON::parse (text).getProperty ("libraryPath", {}).toString(), chosen.getFullPathName());
}
