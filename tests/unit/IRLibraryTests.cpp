/*
 * Checks the room catalogue from an empty object up to the copy shared by the whole process. Most
 * tests write bundle folders and room files through the fixture, scan them with an IRLibrary, and
 * compare its rooms, bundles, last message and posted notices with what the files should give. Two
 * groups skip the scan and feed JSON or in-memory resources to the parsing and merging functions
 * directly. The verification tests depend on order: scan first, then start the pass, then run the
 * message loop, because the missing-files warning arrives as a posted call. The lifecycle tests
 * time how long destruction and release take while a pass is waiting or blocked.
 */
#include "rooms/IRLibrary.h"
#include "tests/unit/LibraryFixtures.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace LibraryFixtures;
using TessvaneDSP::SharedResources;

namespace
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;

    // TEST_F takes the suite name from the fixture class, so these empty subclasses give each
    // subject its own suite while sharing the set-up of LibraryTest unchanged.
    class RoomCatalogue : public LibraryTest {};
    class CatalogueVerification : public LibraryTest {};
    class CatalogueLifecycle : public LibraryTest {};

    // Sorted by id in code-point order, as a scan lists them. The embedded catalogue has an order
    // of its own, starting with studios:Larkmere2, so the two lists must not be swapped.
    const juce::StringArray builtInIdsInOrder { "rooms:Quietbox", "rooms:Timberloft", "studios:Larkmere2",
                                                "studios:TinRoof", "works:Hollow", "works:Kilnhouse" };

    // Keeps the order of the vector, so comparing the result checks the sorting as well as the set
    // of rooms.
    juce::StringArray idsOf (const std::vector<RoomEntry>& rooms)
    {
        juce::StringArray ids;
        for (const auto& room : rooms)
            ids.add (room.id);
        return ids;
    }

    // Collects the map keys, not the id fields of the entries, in the map's iteration order.
    juce::StringArray idsOf (const IRLibrary::RoomMap& rooms)
    {
        juce::StringArray ids;
        for (const auto& room : rooms)
            ids.add (room.first);
        return ids;
    }

    // The result points into the caller's vector, so it is valid only while that vector lives and
    // is not changed. An id that is not in the list gives nullptr; ids are compared by exact text.
    const RoomEntry* findRoom (const std::vector<RoomEntry>& rooms, const juce::String& id)
    {
        for (const auto& room : rooms)
            if (room.id == id)
                return &room;
        return nullptr;
    }

    // An id that is not listed also reads as Unverified, so that result alone does not show that
    // the room is there.
    RoomFileStatus statusOf (const IRLibrary& library, const juce::String& id)
    {
        // The list is kept in a local because the pointer from findRoom refers to one of its
        // elements.
        const auto rooms = library.getRooms();
        const auto* room = findRoom (rooms, id);
        return room != nullptr ? room->status : RoomFileStatus::Unverified;
    }

    /** Waits for the pass to end, and for the warning it posted before it ended, if any. */
    bool waitForVerification (const IRLibrary& library, int timeoutMs = 10000)
    {
        // The order matters: the warning is already queued when the pass reports that it is done,
        // so running the queue afterwards delivers it. The other way round, a pass ending between
        // the two steps would leave its warning undelivered. On a time-out the second step is
        // skipped and the result is false.
        return TestEnvironment::pumpMessagesUntil ([&] { return library.isVerificationDone(); }, timeoutMs)
            && TestEnvironment::runPostedCalls();
    }

    // Fractional seconds, so 250 ms gives 0.25. The clock is steady, so a change of the system
    // time cannot upset the limits.
    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    /** Embedded-looking room files made by the writer, for the built-in part on its own. */
    struct FakeResources
    {
        // Each pair is the resource name and the room name written into the file's header. The two
        // may disagree, and the header name may be empty.
        explicit FakeResources (std::initializer_list<std::pair<const char*, const char*>> resourceAndHeaderNames)
        {
            for (const auto& [resource, header] : resourceAndHeaderNames)
                files.push_back ({ resource, makeRoomFile (header) });

            // Pointers are taken in a second loop, once the vector of files is complete. A growing
            // vector relocates its elements, and this way no view depends on what that does to the
            // bytes.
            for (const auto& file : files)
                resources.push_back ({ file.first, { file.second.data(), (int) file.second.size() } });
        }

        // Owns the bytes that the entries of resources point to. Whatever is built from those
        // views can be used only as long as this object lives.
        std::vector<std::pair<juce::String, Bytes>> files;
        std::vector<NamedResource> resources;
    };
}

//==================================================================================================
TEST_F (RoomCatalogue, AFreshCatalogueIsEmptyWithTheStandardDefaultRoom)
{
    IRLibrary library;

    // Before a scan even the built-in rooms are absent. The default id and the library folder are
    // already set, but creating a source for that default id still gives nothing.
    EXPECT_TRUE (library.getRooms().empty());
    EXPECT_TRUE (library.getBundles().empty());
    EXPECT_EQ (library.getDefaultRoomId(), "studios:Larkmere2");
    EXPECT_EQ (library.getLibraryFolder(), defaultLibrary().getFullPathName());
    EXPECT_TRUE (library.getLastScanMessage().isEmpty());
    EXPECT_EQ (library.createRoomSource ("studios:Larkmere2"), nullptr);
}

TEST_F (RoomCatalogue, AnEmptyLibraryListsTheSixBuiltInRoomsByIdAndReportsNoBundles)
{
    // The folder has to exist: an empty library and a missing one give different messages, and
    // this test is about the first.
    defaultLibrary().createDirectory();
    IRLibrary library;
    library.scan();

    const auto rooms = library.getRooms();
    EXPECT_EQ (idsOf (rooms), builtInIdsInOrder);

    for (const auto& room : rooms)
    {
        EXPECT_EQ (room.status, RoomFileStatus::BuiltIn) << room.id;
        EXPECT_TRUE (room.isBuiltIn);
        EXPECT_TRUE (room.filePath.isEmpty());
        EXPECT_TRUE (room.tags.isEmpty());
        EXPECT_EQ (room.id, room.bundleId + ":" + room.roomName);
        EXPECT_TRUE (library.getBuiltInRoomData (room.id).has_value());
    }

    // The ids start with rooms, studios and works, but these prefixes do not turn into bundles.
    EXPECT_TRUE (library.getBundles().empty()) << "built-in rooms get no bundle";
    EXPECT_EQ (library.getDefaultRoomId(), "studios:Larkmere2");

    const auto message = "No bundles found in IR Library: " + defaultLibrary().getFullPathName();
    EXPECT_EQ (library.getLastScanMessage(), message);

    // An empty library is reported at error level, unlike missing room files, which are only a
    // warning.
    const auto notices = libraryNotices();
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_EQ (notices[0].message, message);
    EXPECT_EQ (notices[0].level, DiagnosticLog::error);
}

TEST_F (RoomCatalogue, AMissingLibraryFolderStillListsTheBuiltInRooms)
{
    // This child folder is never created. The catalogue still takes the configured path over and
    // names it in its message instead of falling back to the default folder.
    const auto nowhere = otherLibraries().getChildFile ("not here");
    LibraryLocations::writeConfiguredFolder (nowhere);

    IRLibrary library;
    library.scan();

    EXPECT_EQ (idsOf (library.getRooms()), builtInIdsInOrder);
    EXPECT_EQ (library.getLibraryFolder(), nowhere.getFullPathName());
    EXPECT_EQ (library.getLastScanMessage(), "IR Library path not found: " + nowhere.getFullPathName());

    const auto notices = libraryNotices();
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_EQ (notices[0].message, library.getLastScanMessage());
    EXPECT_EQ (notices[0].level, DiagnosticLog::error);

    // A file in place of the folder is no library either.
    writeText (nowhere, "just a file");
    // The second scan gives the same message as the first, so it is the count of one that shows
    // notices are replaced and not added up.
    library.scan();
    EXPECT_EQ (library.getLastScanMessage(), "IR Library path not found: " + nowhere.getFullPathName());
    EXPECT_EQ (libraryNotices().size(), 1u) << "a scan replaces the notices of the scan before";
}

TEST_F (RoomCatalogue, ScanBuildsRoomsFromEveryValidBundleFolder)
{
    const auto library = defaultLibrary();
    // The folder "shared" holds a room file but no bundle.json, so it adds no bundle. It is only
    // the target of the relative path in c-rel.
    writeFile (library.getChildFile ("shared/hall.lmcroom"), makeRoomFile ("Hall"));

    // Sorted by folder name, so "b-later" replaces the bundle "dup" of "a-first".
    addBundle ("a-first", bundleJson ("dup", { { "One", "one.lmcroom" }, { "Both", "both-a.lmcroom" } }));
    addBundle ("b-later", bundleJson ("dup", { { "Two", "two.lmcroom" }, { "Both", "both-b.lmcroom" } }));
    addBundle ("c-rel", bundleJson ("rel", { { "Hall", "../shared/hall.lmcroom" } }, ", \"tags\": [ \"Big\", \"warm\" ]"));
    // The leading space in the id is deliberate: ids from a bundle.json are kept as written, not
    // trimmed. The room file sits in a subfolder of the bundle.
    const auto spaced = addBundle ("d-spaced", bundleJson (" lead", { { "Room", "sub/room.lmcroom" } }));
    // A bundle without a rooms list still counts as a bundle, a folder starting with a dot is
    // scanned like the others, and an absolute file path is kept as it is.
    addBundle ("e-empty", "{ \"id\": \"empty\", \"name\": \"No rooms\" }");
    addBundle (".hidden", bundleJson ("hidden", { { "Secret", "/absolute/secret.lmcroom" } }));
    // The JSON is cut off before its closing brace. Such a folder is skipped without a notice, as
    // are a folder with no bundle.json and a bundle.json lying directly in the library folder.
    addBundle ("f-broken", "{ \"id\": \"broken\" ");
    library.getChildFile ("g-nobundle").createDirectory();
    writeText (library.getChildFile ("bundle.json"), bundleJson ("loose", { { "Loose", "loose.lmcroom" } }));

    IRLibrary catalogue;
    catalogue.scan();

    juce::StringArray bundleIds;
    for (const auto& bundle : catalogue.getBundles())
        bundleIds.add (bundle.id);

    // Bundles are sorted by id, not by folder name: "rel" comes from c-rel but is listed after
    // "hidden" from .hidden. A space sorts before letters, so " lead" is first.
    EXPECT_EQ (bundleIds, (juce::StringArray { " lead", "dup", "empty", "hidden", "rel" }));
    EXPECT_TRUE (catalogue.getLastScanMessage().isEmpty()) << "a bundle without rooms still counts";
    EXPECT_TRUE (libraryNotices().empty());

    const auto bundles = catalogue.getBundles();
    ASSERT_EQ (bundles[1].rooms.size(), 2u) << "the later folder's bundle replaces the earlier one whole";
    EXPECT_EQ (bundles[1].rooms[0].roomName, "Two");

    const auto rooms = catalogue.getRooms();
    // dup:One is listed although its bundle was replaced, because rooms are merged one id at a
    // time. One stays from a-first, Two is added by b-later, and Both exists in each and ends up
    // with the file of b-later.
    auto expectedIds = juce::StringArray { " lead:Room", "dup:Both", "dup:One", "dup:Two", "hidden:Secret", "rel:Hall" };
    expectedIds.addArray (builtInIdsInOrder);
    // A case-sensitive sort, to match the code-point order of the catalogue. It puts the built-in
    // ids among the library ids, for example rooms:Quietbox after rel:Hall.
    expectedIds.sort (false);
    EXPECT_EQ (idsOf (rooms), expectedIds);

    EXPECT_EQ (findRoom (rooms, "dup:Both")->filePath, library.getChildFile ("b-later/both-b.lmcroom").getFullPathName())
        << "the later folder's room wins";

    const auto* hall = findRoom (rooms, "rel:Hall");
    // The path is resolved before it is stored: "../shared/hall.lmcroom" seen from c-rel becomes
    // shared/hall.lmcroom under the library folder.
    EXPECT_EQ (hall->filePath, library.getChildFile ("shared/hall.lmcroom").getFullPathName());
    EXPECT_EQ (hall->bundleId, "rel");
    EXPECT_EQ (hall->roomName, "Hall");
    EXPECT_EQ (hall->tags, (juce::StringArray { "Big", "warm" }));
    // The file exists, yet the status is Unverified and there is no info, since a scan reads only
    // the bundle descriptions. Status comes from the verification pass and info from getRoomInfo.
    EXPECT_EQ (hall->status, RoomFileStatus::Unverified);
    EXPECT_FALSE (hall->isBuiltIn);
    EXPECT_FALSE (hall->info.has_value());

    EXPECT_EQ (findRoom (rooms, " lead:Room")->filePath, spaced.getChildFile ("sub/room.lmcroom").getFullPathName());
    EXPECT_EQ (findRoom (rooms, "hidden:Secret")->filePath, juce::File ("/absolute/secret.lmcroom").getFullPathName());
}

TEST_F (RoomCatalogue, ALibraryRoomTakesTheIdOfABuiltInRoom)
{
    // Bundle id and room name join to studios:Larkmere2, the id of a built-in room. The library
    // room must win the entry, without removing the embedded bytes stored under the same id.
    const auto bundle = addBundle ("studios", bundleJson ("studios", { { "Larkmere2", "larkmere.lmcroom" } }));
    writeFile (bundle.getChildFile ("larkmere.lmcroom"), makeRoomFile ("Larkmere2", "From the library"));

    IRLibrary library;
    library.scan();

    const auto rooms = library.getRooms();
    EXPECT_EQ (idsOf (rooms), builtInIdsInOrder) << "one room under the id";

    const auto* room = findRoom (rooms, "studios:Larkmere2");
    EXPECT_EQ (room->status, RoomFileStatus::Unverified);
    EXPECT_FALSE (room->isBuiltIn);
    EXPECT_EQ (room->filePath, bundle.getChildFile ("larkmere.lmcroom").getFullPathName());
    EXPECT_TRUE (library.getBuiltInRoomData ("studios:Larkmere2").has_value()) << "the embedded bytes stay";

    // The source type and the description both show that the library file was read, since the
    // embedded room would report BuiltIn.
    const auto source = library.createRoomSource ("studios:Larkmere2");
    ASSERT_NE (source, nullptr);
    EXPECT_EQ (source->getSourceType(), RoomSourceType::Disk);
    EXPECT_EQ (library.getRoomInfo ("studios:Larkmere2")->description, "From the library");
}

TEST_F (RoomCatalogue, ARescanFollowsAChangeOfLibraryFolder)
{
    const auto first = otherLibraries().getChildFile ("first");
    const auto second = otherLibraries().getChildFile ("second");
    addBundle ("one", bundleJson ("one", { { "A", "a.lmcroom" } }), first);
    second.createDirectory();

    // Starting with the empty folder makes the first scan post a notice, so that the rescan has
    // one to clear.
    LibraryLocations::writeConfiguredFolder (second);
    IRLibrary library;
    library.scan();
    ASSERT_EQ (libraryNotices().size(), 1u) << "no bundles in the second folder";

    LibraryLocations::writeConfiguredFolder (first);
    // The configured folder is read again on a rescan, so the same object moves to the new
    // library.
    library.rescan();

    EXPECT_EQ (library.getLibraryFolder(), first.getFullPathName());
    ASSERT_EQ (library.getBundles().size(), 1u);
    EXPECT_EQ (library.getBundles()[0].id, "one");
    EXPECT_NE (findRoom (library.getRooms(), "one:A"), nullptr);
    EXPECT_TRUE (libraryNotices().empty()) << "the earlier notice is gone";
}

TEST_F (RoomCatalogue, RoomIdsAndTagsAreCaseSensitive)
{
    // Both folders use the bundle id "case", so the later bundle replaces the earlier one. "Wood"
    // and the empty tag occur only in the first, and are still expected below: tags stay with the
    // rooms that remain listed.
    addBundle ("lower", bundleJson ("case", { { "room", "a.lmcroom" } }, ", \"tags\": [ \"hall\", \"Wood\", \"\" ]"));
    addBundle ("upper", bundleJson ("case", { { "Room", "b.lmcroom" } }, ", \"tags\": [ \"Hall\", \"wood\", \"hall\" ]"));

    IRLibrary library;
    library.scan();

    const auto ids = idsOf (library.getRooms());
    // 'R' is 0x52 and 'r' is 0x72, so case:Room comes before case:room.
    EXPECT_LT (ids.indexOf ("case:Room"), ids.indexOf ("case:room")) << "upper case first in code-point order";

    // Distinct by exact text, ordered ignoring case (the order of "hall" and "Hall" is open).
    auto tags = library.getAllTags();
    for (int i = 1; i < tags.size(); ++i)
        EXPECT_LE (tags[i - 1].compareIgnoreCase (tags[i]), 0) << tags.joinIntoString ("|");

    // Sorting again with case gives one fixed order to compare, because the catalogue leaves the
    // order of "hall" and "Hall" open. "hall" is written in both bundles and must appear once.
    tags.sort (false);
    EXPECT_EQ (tags, (juce::StringArray { "", "Hall", "Wood", "hall", "wood" }));
}

TEST_F (RoomCatalogue, NormaliseRoomIdMapsEveryLegacyId)
{
    struct Case { const char* id; const char* expected; };

    // The mapping is a fixed table matched by exact text, not a swap of the prefix: two of the
    // names change as well, and factory:Timberloft stays although a built-in room has that name. A
    // mapped id need not belong to a listed room; studios:Westcombe, for one, is not among the
    // built-in six.
    const Case cases[] =
    {
        { "factory:HollinsHall", "studios:Aldwick" },
        { "factory:BrickleyA",   "studios:BrackleyA" },
        { "factory:Larkmere1",   "studios:Larkmere1" },
        { "factory:Larkmere2",   "studios:Larkmere2" },
        { "factory:Larkmere3",   "studios:Larkmere3" },
        { "factory:CedarHallA",  "studios:CedarHallA" },
        { "factory:CedarHallB",  "studios:CedarHallB" },
        { "factory:TinRoof",     "studios:TinRoof" },
        { "factory:Westcombe",   "studios:Westcombe" },
        { "factory:Lanternhall", "studios:Lanternhall" },
        { "factory:BrackleyA",   "studios:BrackleyA" },
        { "factory:Aldwick",     "studios:Aldwick" },
        // Everything else stays as it is.
        { "factory:larkmere2",   "factory:larkmere2" },
        { "factory:hollinshall", "factory:hollinshall" },
        { "factory:Timberloft",  "factory:Timberloft" },
        { "factory:",            "factory:" },
        { "Factory:Larkmere2",   "Factory:Larkmere2" },
        { "studios:Larkmere2",   "studios:Larkmere2" },
        { "user:impulse.wav",    "user:impulse.wav" },
        { "",                    "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (normaliseRoomId (c.id), c.expected) << c.id;
}

TEST_F (RoomCatalogue, CreateRoomSourceLoadsListedRoomsOnly)
{
    const auto bundle = addBundle ("lib", bundleJson ("lib", { { "Good", "good.lmcroom" }, { "Bad", "bad.lmcroom" },
                                                               { "Pipe", "pipe.lmcroom" }, { "Gone", "gone.lmcroom" } }));
    writeFile (bundle.getChildFile ("good.lmcroom"), makeRoomFile ("Good"));
    auto damaged = makeRoomFile ("Bad");
    // XOR with a non-zero value always changes the byte, so the file is certain to differ while
    // keeping its length.
    damaged[damaged.size() / 2] ^= 0x55;
    writeFile (bundle.getChildFile ("bad.lmcroom"), damaged);
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that simply
    // opened this path would hang. The room must be turned down instead.
    makeFifo (bundle.getChildFile ("pipe.lmcroom"));

    IRLibrary library;
    library.scan();

    const auto builtIn = library.createRoomSource ("works:Hollow");
    ASSERT_NE (builtIn, nullptr);
    EXPECT_EQ (builtIn->getSourceType(), RoomSourceType::BuiltIn);
    EXPECT_TRUE (builtIn->isLoaded());
    EXPECT_EQ (builtIn->getName(), "Hollow");

    const auto legacy = library.createRoomSource ("factory:Larkmere2");
    ASSERT_NE (legacy, nullptr) << "a legacy id loads the room it maps to";
    EXPECT_EQ (legacy->getName(), "Larkmere2");

    const auto good = library.createRoomSource ("lib:Good");
    ASSERT_NE (good, nullptr);
    EXPECT_EQ (good->getSourceType(), RoomSourceType::Disk);
    EXPECT_EQ (good->getId(), "lib:Good");
    EXPECT_EQ (good->getNumImpulseResponses(), 2);

    // Each id fails for its own reason: a damaged file, a path that is not a regular file, no file
    // at all, and a name the bundle does not list. factory:Westcombe maps to a room that is not in
    // this catalogue, and the last two are not listed either.
    for (auto* id : { "lib:Bad", "lib:Pipe", "lib:Gone", "lib:Unlisted", "factory:Westcombe", "user:load", "" })
        EXPECT_EQ (library.createRoomSource (id), nullptr) << id;

    // Located under the lock, loaded after it, without the catalogue.
    const auto location = library.locateRoom ("factory:TinRoof");
    ASSERT_TRUE (location.has_value());
    // The location carries the mapped id, so the loaded room is known by its current id and not by
    // the legacy one that was asked for.
    EXPECT_EQ (location->id, "studios:TinRoof");
    EXPECT_TRUE (location->isBuiltIn);
    EXPECT_FALSE (library.locateRoom ("lib:Unlisted").has_value());

    const auto located = IRLibrary::loadRoomSource (*location);
    ASSERT_NE (located, nullptr);
    EXPECT_EQ (located->getName(), "TinRoof");
}

TEST_F (RoomCatalogue, RoomInfoIsReadOnceAndOnlyWhenTheHeaderIsThere)
{
    // The bundle lists the room, but its file is written only later in the test, so the first
    // request for its info has nothing to read.
    const auto bundle = addBundle ("lib", bundleJson ("lib", { { "Late", "late.lmcroom" } }, ", \"tags\": [ \"t\" ]"));

    IRLibrary library;
    library.scan();

    const auto builtIn = library.getRoomInfo ("studios:Larkmere2");
    ASSERT_TRUE (builtIn.has_value());
    EXPECT_EQ (builtIn->id, "studios:Larkmere2");
    EXPECT_EQ (builtIn->bundleId, "studios");
    EXPECT_EQ (builtIn->name, "Larkmere2");
    EXPECT_EQ (builtIn->displayName, "Larkmere Studio 2");
    EXPECT_TRUE (builtIn->filePath.isEmpty());
    EXPECT_GT (builtIn->numImpulseResponses, 0);

    // A failed read must not be remembered. Otherwise the request made after the file arrives
    // would still return nothing.
    EXPECT_FALSE (library.getRoomInfo ("lib:Late").has_value()) << "no file yet";
    EXPECT_FALSE (findRoom (library.getRooms(), "lib:Late")->info.has_value()) << "nothing cached";

    const auto file = writeFile (bundle.getChildFile ("late.lmcroom"), makeRoomFile ("Late", "Arrived later"));
    const auto info = library.getRoomInfo ("lib:Late");
    ASSERT_TRUE (info.has_value());
    EXPECT_EQ (info->id, "lib:Late");
    EXPECT_EQ (info->description, "Arrived later");
    // The tag comes from bundle.json while the description comes from the room file, so the info
    // joins both sources.
    EXPECT_EQ (info->tags, (juce::StringArray { "t" }));
    EXPECT_EQ (info->filePath, file.getFullPathName());
    EXPECT_FLOAT_EQ (info->roomSizeY, 12.0f);
    EXPECT_FLOAT_EQ (info->decayTime, 1.25f);
    EXPECT_FLOAT_EQ (info->listenerZ, 1.5f);
    EXPECT_EQ (info->sampleRate, 48000u);
    EXPECT_EQ (info->numImpulseResponses, 2);

    // With the file gone, an answer can only come from the cache.
    file.deleteFile();
    EXPECT_EQ (library.getRoomInfo ("lib:Late")->description, "Arrived later") << "cached until the next scan";
    EXPECT_TRUE (findRoom (library.getRooms(), "lib:Late")->info.has_value());

    library.scan();
    EXPECT_FALSE (library.getRoomInfo ("lib:Late").has_value()) << "a scan drops the cache";
    EXPECT_FALSE (library.getRoomInfo ("user:load").has_value());
}

//==================================================================================================
TEST (BuiltInCatalogue, ParsesEntriesAndTheDefaultRoom)
{
    // For a failing case, ids and defaultRoomId are empty, because a failed parse must leave the
    // catalogue without entries and without a default.
    struct Case
    {
        const char* what;
        juce::String json;
        bool ok;
        juce::StringArray ids;
        juce::String defaultRoomId;
    };

    // In the trimming case, " A " in bundle b becomes b:A. The second entry, B:a, equals it when
    // case is ignored and is dropped, and C is kept as b:C. The default " B:a " matches b:A in the
    // same way, but is reported as "B:a": trimmed, with its own spelling.
    const Case cases[] =
    {
        { "not an object",        "[ 1 ]",                                                  false, {}, {} },
        { "rooms not an array",   "{ \"rooms\": { \"name\": \"A\", \"bundle\": \"b\" } }",  false, {}, {} },
        { "no rooms",             "{ \"default_room\": \"b:A\", \"rooms\": [] }",           false, {}, {} },
        { "no usable entry",      "{ \"rooms\": [ 1, { \"name\": \" \", \"bundle\": \"b\" }, { \"name\": \"A\" } ] }", false, {}, {} },
        { "trimmed, first of equal ids wins, default kept as written",
          "{ \"default_room\": \" B:a \", \"rooms\": [ { \"name\": \" A \", \"bundle\": \"b\", \"order\": 2 },"
          " { \"name\": \"a\", \"bundle\": \"B\" }, { \"name\": \"C\", \"bundle\": \"b\" } ] }",
          true, { "b:A", "b:C" }, "B:a" },
        { "unknown default falls back to the first entry",
          "{ \"default_room\": \"x:Y\", \"rooms\": [ { \"name\": \"A\", \"bundle\": \"b\" } ] }", true, { "b:A" }, "b:A" },
        { "absent default falls back to the first entry",
          "{ \"rooms\": [ { \"name\": \"A\", \"bundle\": \"b\" }, { \"name\": \"C\", \"bundle\": \"b\" } ] }", true, { "b:A", "b:C" }, "b:A" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new catalogue for each case, so entries from the case before cannot make a failed
        // parse look filled.
        BuiltInCatalogue catalogue;
        ASSERT_EQ (parseBuiltInCatalogue (c.json, catalogue), c.ok);

        juce::StringArray ids;
        for (const auto& entry : catalogue.entries)
            ids.add (entry.getId());

        EXPECT_EQ (ids, c.ids);
        EXPECT_EQ (catalogue.defaultRoomId, c.defaultRoomId);
    }
}

TEST (BuiltInCatalogue, TheModuleCatalogueNamesTheSixRoomsInOrder)
{
    std::vector<BuiltInCatalogueEntry> entries;
    juce::String defaultRoom;
    ASSERT_TRUE (IRLibrary::readBuiltInCatalogue (entries, defaultRoom));

    juce::StringArray ids;
    juce::Array<int> orders;
    for (const auto& entry : entries)
    {
        ids.add (entry.getId());
        orders.add (entry.order);
    }

    // This is the order given by the order fields, 1 to 6, not the order by id that a scan lists.
    EXPECT_EQ (ids, (juce::StringArray { "studios:Larkmere2", "studios:TinRoof", "rooms:Timberloft",
                                         "rooms:Quietbox", "works:Kilnhouse", "works:Hollow" }));
    EXPECT_EQ (orders, (juce::Array<int> { 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ (defaultRoom, "studios:Larkmere2");

    // The starting text shows that a failed read leaves the caller's string alone instead of
    // clearing it.
    juce::String text ("unchanged");
    EXPECT_FALSE (readResourceAsText ("no_such_resource", text));
    EXPECT_EQ (text, "unchanged");
}

TEST (BuiltInCatalogue, EntriesMeetEmbeddedRoomFilesByName)
{
    FakeResources fake { { "Alpha_lmcroom", "Alpha" },
                         { "second_LMCROOM", "  alpha " },      // same room name: the earlier stays
                         { "Beta_lmcroom", "" },                // no header name: the resource's stem
                         { "Gamma_json", "Gamma" } };           // not a room file by name
    // A view of only the first 100 bytes of Alpha's file. The resource name fits, but the cut-off
    // content must keep it out of the result.
    fake.resources.push_back ({ "Broken_lmcroom", { fake.files[0].second.data(), 100 } });

    const auto files = collectEmbeddedRoomFiles (fake.resources);
    // Only Alpha and Beta remain. Keys are trimmed and in lower case, so "  alpha " meets the key
    // of "Alpha", while roomName keeps the spelling of the header.
    ASSERT_EQ (files.size(), 2u);
    EXPECT_EQ (files.at ("alpha").roomName, "Alpha");
    // Equal pointers show that the result refers to the embedded bytes and does not copy them.
    EXPECT_EQ (files.at ("alpha").bytes.data, fake.files[0].second.data());
    EXPECT_EQ (files.at ("beta").roomName, "Beta");

    // The fields are name, bundle and order. Both Alpha entries find the single file under the key
    // "alpha", Gamma finds none, and Beta meets a library room that already holds its id.
    std::vector<BuiltInCatalogueEntry> entries { { "Alpha", "one", 1 }, { "alpha", "two", 2 }, { "Gamma", "one", 3 },
                                                 { "Beta", "one", 4 } };

    IRLibrary::RoomMap rooms;
    RoomEntry library;
    library.id = "one:Beta";
    library.filePath = "/library/beta.lmcroom";
    // Stands for a room entered by a library scan, which happens before the built-in rooms are
    // added.
    rooms[library.id] = library;

    IRLibrary::BuiltInTable table;
    juce::String defaultRoomId;
    IRLibrary::enterBuiltInRooms (files, entries, "ONE:ALPHA", rooms, table, defaultRoomId);

    EXPECT_EQ (defaultRoomId, "ONE:ALPHA") << "as the catalogue wrote it";
    EXPECT_EQ (idsOf (rooms), (juce::StringArray { "one:Alpha", "one:Beta", "two:alpha" }));
    // The name comes from the catalogue entry, "alpha", and not from the file header, which says
    // "Alpha".
    EXPECT_EQ (rooms["two:alpha"].roomName, "alpha");
    EXPECT_EQ (rooms["two:alpha"].status, RoomFileStatus::BuiltIn);
    EXPECT_EQ (table.at ("one:Alpha").data, table.at ("two:alpha").data) << "two rooms over the same bytes";
    EXPECT_EQ (table.count ("one:Gamma"), 0u) << "no room file of that name";
    EXPECT_FALSE (rooms["one:Beta"].isBuiltIn) << "the library room stays";
    // The bytes go into the table even though the library room keeps the entry; getBuiltInRoomData
    // can still find them that way.
    EXPECT_EQ (table.count ("one:Beta"), 1u);

    IRLibrary::RoomMap none;
    // The table still holds the rooms of the first call, so finding it empty shows that it is
    // rebuilt and not added to. With no files, the default one:Alpha names no room, and the
    // standard default takes its place.
    IRLibrary::enterBuiltInRooms ({}, entries, "one:Alpha", none, table, defaultRoomId);
    EXPECT_TRUE (none.empty());
    EXPECT_TRUE (table.empty());
    EXPECT_EQ (defaultRoomId, "studios:Larkmere2");
}

//==================================================================================================
TEST_F (CatalogueVerification, SetsEveryLibraryRoomsStatusAndWarnsOnceAboutMissingFiles)
{
    const auto bundle = addBundle ("lib", bundleJson ("lib", { { "Here", "here.lmcroom" }, { "Other", "other.lmcroom" },
                                                               { "Short", "short.lmcroom" }, { "Folder", "folder" },
                                                               { "Gone", "gone.lmcroom" } }));
    writeFile (bundle.getChildFile ("here.lmcroom"), makeRoomFile ("Here"));
    // A readable room file whose header says "Here" while the bundle lists it as "Other". The name
    // does not match, so the room counts as missing, not as damaged.
    writeFile (bundle.getChildFile ("other.lmcroom"), makeRoomFile ("Here"));
    writeFile (bundle.getChildFile ("short.lmcroom"), Bytes (100, 1));
    bundle.getChildFile ("folder").createDirectory();

    // The argument is the delay before the pass looks at files; zero lets the test run without the
    // usual two seconds.
    IRLibrary library (0ms);
    library.scan();
    library.startVerification();
    library.startVerification();    // no second pass
    ASSERT_TRUE (waitForVerification (library));

    struct Case { const char* id; RoomFileStatus expected; };

    // Other, Folder and Gone are Missing, which gives the 3 in the warning. Short exists but
    // cannot be read as a room, so it is Damaged and left out of the count.
    for (auto c : { Case { "lib:Here", RoomFileStatus::Present }, Case { "lib:Other", RoomFileStatus::Missing },
                    Case { "lib:Short", RoomFileStatus::Damaged }, Case { "lib:Folder", RoomFileStatus::Missing },
                    Case { "lib:Gone", RoomFileStatus::Missing }, Case { "works:Hollow", RoomFileStatus::BuiltIn } })
        EXPECT_EQ (statusOf (library, c.id), c.expected) << c.id;

    const auto notices = libraryNotices();
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_EQ (notices[0].message, "3 room file(s) missing from library - some rooms may not load - see Help/Rooms");
    EXPECT_EQ (notices[0].level, DiagnosticLog::warning);
}

TEST_F (CatalogueVerification, NoWarningWithoutMissingFiles)
{
    const auto bundle = addBundle ("lib", bundleJson ("lib", { { "Short", "short.lmcroom" } }));
    writeFile (bundle.getChildFile ("short.lmcroom"), Bytes (100, 1));

    IRLibrary library (0ms);
    library.scan();
    library.startVerification();
    ASSERT_TRUE (waitForVerification (library));

    EXPECT_EQ (statusOf (library, "lib:Short"), RoomFileStatus::Damaged);
    EXPECT_TRUE (libraryNotices().empty()) << "damaged rooms are not counted";
}

TEST_F (CatalogueVerification, ThePassLooksAtFilesOnlyAfterTwoSeconds)
{
    addBundle ("lib", bundleJson ("lib", { { "Gone", "gone.lmcroom" } }));

    IRLibrary library;
    library.scan();
    // Taken before the pass is started, so the measured time cannot be shorter than the delay
    // itself.
    const auto started = Clock::now();
    library.startVerification();

    // The message loop keeps running during this second, so a warning posted too early would be
    // delivered and noticed below.
    pumpFor (1000);
    EXPECT_EQ (statusOf (library, "lib:Gone"), RoomFileStatus::Unverified);
    EXPECT_TRUE (libraryNotices().empty());

    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([] { return ! libraryNotices().empty(); }, 10000));
    // Slightly less than the two seconds, to leave room for timer inaccuracy.
    EXPECT_GE (secondsSince (started), 1.95);
    EXPECT_EQ (statusOf (library, "lib:Gone"), RoomFileStatus::Missing);
    EXPECT_EQ (libraryNotices()[0].message, "1 room file(s) missing from library - some rooms may not load - see Help/Rooms");
}

TEST_F (CatalogueVerification, ARescanWithinTwoSecondsDoesNotWaitAndVerifiesAfresh)
{
    const auto bundle = addBundle ("lib", bundleJson ("lib", { { "Here", "here.lmcroom" }, { "Gone", "gone.lmcroom" } }));
    writeFile (bundle.getChildFile ("here.lmcroom"), makeRoomFile ("Here"));

    IRLibrary library;
    library.scan();
    library.startVerification();
    // Leaves the first pass about 200 ms into its two-second wait, so the rescan meets a pass that
    // is still waiting.
    pumpFor (200);

    const auto rescanned = Clock::now();
    // The rescan does three things: it stops the waiting pass, scans again, and starts a new pass
    // without a call to startVerification.
    library.rescan();
    EXPECT_LT (secondsSince (rescanned), 0.5) << "the waiting pass is stopped, not waited for";
    EXPECT_FALSE (library.isVerificationDone());
    EXPECT_EQ (statusOf (library, "lib:Here"), RoomFileStatus::Unverified);

    ASSERT_TRUE (waitForVerification (library));
    EXPECT_GE (secondsSince (rescanned), 1.95) << "the new pass waits its own delay";

    EXPECT_EQ (statusOf (library, "lib:Here"), RoomFileStatus::Present);
    EXPECT_EQ (statusOf (library, "lib:Gone"), RoomFileStatus::Missing);
    // The missing file is reported once, by the new pass; the stopped one posts nothing.
    EXPECT_EQ (libraryNotices().size(), 1u);
}

TEST_F (CatalogueVerification, AWarningFromAnOlderScanDoesNotOutliveTheNextScan)
{
    addBundle ("lib", bundleJson ("lib", { { "Gone", "gone.lmcroom" } }));

    IRLibrary library (0ms);
    library.scan();
    library.startVerification();

    // The pass posts its warning; a rescan lands before the message loop delivers it.
    while (! library.isVerificationDone())
        std::this_thread::sleep_for (1ms);

    library.rescan();
    ASSERT_TRUE (waitForVerification (library));

    // Both warnings have gone through the queue by now. A count of two would mean that the one
    // from the older scan had been kept.
    EXPECT_EQ (libraryNotices().size(), 1u);
}

//==================================================================================================
TEST_F (CatalogueLifecycle, DestroyingAFreshCatalogueDoesNotWaitForItsPass)
{
    addBundle ("lib", bundleJson ("lib", { { "Gone", "gone.lmcroom" } }));

    for (int i = 0; i < 5; ++i)
    {
        // Uses the standard two-second delay, so a destructor that waited for it to run out would
        // go far beyond the quarter second allowed below.
        auto library = std::make_unique<IRLibrary>();
        library->scan();
        library->startVerification();

        const auto destroyed = Clock::now();
        library.reset();
        EXPECT_LT (secondsSince (destroyed), 0.25);
    }

    ASSERT_TRUE (TestEnvironment::runPostedCalls());   // the pass was joined: anything it posted is in
    EXPECT_EQ (libraryNotices().size(), 0u) << "a stopped pass reports nothing";
}

TEST_F (CatalogueLifecycle, DestroyingUnderTheSharedLockWhileThePassWantsItDoesNotDeadlock)
{
    juce::StringArray rooms;
    // None of these 300 files is written, so the pass has a long list of rooms to deal with while
    // it competes for the lock.
    for (int i = 0; i < 300; ++i)
        rooms.add ("{ \"room_name\": \"R" + juce::String (i) + "\", \"file\": \"r" + juce::String (i) + ".lmcroom\" }");

    addBundle ("lib", "{ \"id\": \"lib\", \"name\": \"Lib\", \"rooms\": [ " + rooms.joinIntoString (", ") + " ] }");

    auto library = std::make_unique<IRLibrary> (0ms);
    library->scan();

    // JUCE's critical section can be entered again by the thread that owns it, so this thread may
    // start and destroy the catalogue while holding the lock. The pass runs on another thread and
    // has to wait. If the destructor joined it without the pass being able to give up that wait,
    // neither would ever go on.
    const juce::ScopedLock sl (SharedResources::getLock());
    library->startVerification();
    std::this_thread::sleep_for (50ms);     // the pass is now waiting for the lock this thread holds

    const auto destroyed = Clock::now();
    library.reset();
    EXPECT_LT (secondsSince (destroyed), 0.5);
}

TEST_F (CatalogueLifecycle, ProcessCatalogueSurvivesConcurrentUseAndRelease)
{
    addBundle ("lib", bundleJson ("lib", { { "Gone", "gone.lmcroom" } }));

    // Written by three threads. They only raise this flag, and it is checked after all of them
    // have been joined.
    std::atomic<bool> failed { false };
    std::vector<std::thread> users;

    for (int t = 0; t < 3; ++t)
        users.emplace_back ([&failed]
        {
            for (int i = 0; i < 20; ++i)
            {
                // The shared pointer keeps this catalogue alive for the checks below, even if the
                // main thread releases the process-wide one in between.
                const auto library = SharedResources::getRoomLibrary();

                // Seven rooms are the six built-in ones plus lib:Gone. Any other number would mean
                // that a catalogue was handed out before its scan had finished.
                if (library == nullptr || library->getRooms().size() != 7 || library->createRoomSource ("nope") != nullptr)
                    failed = true;
            }
        });

    for (int i = 0; i < 20; ++i)
    {
        const auto released = Clock::now();
        SharedResources::releaseRoomLibrary();
        EXPECT_LT (secondsSince (released), 0.5);
        std::this_thread::yield();
    }

    for (auto& user : users)
        user.join();

    EXPECT_FALSE (failed.load()) << "every user saw a whole, scanned catalogue";
    // A user may have made a new catalogue after the last release in the loop, so the shared one
    // is dropped once more before the test ends.
    SharedResources::releaseRoomLibrary();
}

TEST_F (CatalogueLifecycle, TwoThreadsAskingForTheFirstCatalogueAtOnceStillGetTheMissingFilesWarning)
{
    addBundle ("lib", bundleJson ("lib", { { "Gone", "gone.lmcroom" } }));

    // The first scan waits (a while at most) for a second one to start; a second one lets the
    // first finish and install its catalogue before it ends itself.
    static std::atomic<int> scans { 0 };
    // A static keeps its value when the test is repeated in the same process, so the count starts
    // again at zero here.
    scans = 0;

    IRLibrary::scanStartHookForTests = [] {
        // The atomic increment gives each scan its own number, so exactly one thread takes the
        // first branch even if two scans start together.
        if (++scans == 1)
        {
            // When all is well no second scan comes, and the first one waits out the full 500 ms.
            // Without this limit it would wait for ever.
            const auto until = Clock::now() + 500ms;

            while (scans < 2 && Clock::now() < until)
                std::this_thread::sleep_for (1ms);
        }
        else
        {
            std::this_thread::sleep_for (200ms);
        }
    };

    // Sized before the threads start, so the references to the slots stay valid, and each thread
    // writes only to its own slot.
    std::vector<std::shared_ptr<IRLibrary>> got (2);
    std::vector<std::thread> askers;

    for (auto& slot : got)
        askers.emplace_back ([&slot] { slot = SharedResources::getRoomLibrary(); });

    for (auto& asker : askers)
        asker.join();

    // Cleared only after both threads have been joined, since a scan may still be inside the hook
    // until then. Left in place, it would also run in the scans of later tests.
    IRLibrary::scanStartHookForTests = nullptr;
    ASSERT_EQ (got[0], got[1]) << "one catalogue for both";

    // Nothing here starts the verification, so the shared catalogue must have started it itself.
    // If a second catalogue had replaced the one being verified, the warning could be lost.
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([] { return ! libraryNotices().empty(); }, 5000))
        << "the installed catalogue's pass reported its missing file";
    EXPECT_EQ (scans.load(), 1) << "the second asker waited for the first scan instead of scanning a catalogue of its own";
    SharedResources::releaseRoomLibrary();
}
