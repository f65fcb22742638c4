/*
 * Checks how the room browser names, filters, looks up and lays out rooms, by passing hand-made
 * values to its functions and comparing exact results. The model tests build entries with a small
 * helper, filter them and compare the ids in order, so a wrong sort fails as well as a wrong
 * match. One test reads the disk, since it needs a real file, a folder and a FIFO. The layout
 * tests expect whole pixels at several scales, so they also fix where fractions are dropped. The
 * tests share no state and can run in any order.
 */
#include "browser/BrowserCatalogue.h"
#include "browser/RoomBrowserLayout.h"
#include "browser/RoomBrowserModel.h"
#include "tests/support/SpecialFiles.h"

#include <gtest/gtest.h>

namespace Model = RoomBrowserModel;
using juce::Rectangle;

namespace
{
    // An empty displayName leaves info unset, as for a room without a header, so the fallback to
    // the room name can be tested. The id is the bundle and name joined by a colon, the form that
    // the lookups and name splitting expect.
    RoomEntry room (const char* bundle, const char* name, const char* displayName, juce::StringArray tags)
    {
        RoomEntry entry;
        entry.bundleId = bundle;
        entry.roomName = name;
        entry.id = juce::String (bundle) + ":" + name;
        entry.tags = tags;

        if (juce::String (displayName).isNotEmpty())
        {
            entry.info = RoomInfo();
            entry.info->displayName = displayName;
        }

        return entry;
    }

    // Keeps the order of the rows, so comparing the result checks the sorting too.
    juce::StringArray idsOf (const std::vector<Model::RoomRow>& rows)
    {
        juce::StringArray ids;
        for (auto& row : rows)
            ids.add (row.entry.id);
        return ids;
    }
}

TEST (RoomBrowserModel, NamesShownForRoomsAndFiles)
{
    // The second argument, the header's name, wins when it isn't empty. Otherwise the part of the
    // id after the colon is shown, or the whole id if it has no colon.
    EXPECT_EQ (Model::shownRoomName ("studios:Larkmere2", ""), "Larkmere2");
    EXPECT_EQ (Model::shownRoomName ("plain", ""), "plain");
    EXPECT_EQ (Model::shownRoomName ("", ""), "");
    EXPECT_EQ (Model::shownRoomName ("studios:Larkmere2", "Larkmere Studio 2"), "Larkmere Studio 2");
    EXPECT_EQ (Model::bundlePartOf ("studios:Larkmere2"), "studios");
    // The split is at the first colon: "user:a:b" belongs to "user", while an id without a colon
    // has an empty bundle part.
    EXPECT_EQ (Model::bundlePartOf ("user:a:b"), "user");
    EXPECT_EQ (Model::bundlePartOf ("plain"), "");

    // Either slash ends a folder on every platform. Only a dot in the last part starts an
    // extension, so "my.dir" does not cut "impulse" short. Where stripping would leave nothing,
    // more is kept: ".wav" stays as it is, and a path ending in a slash is shown whole.
    const std::pair<const char*, const char*> files[] = {
        { "/home/me/IRs/hall.wav", "hall" },      // POSIX folders are split too
        { "C:\\IRs\\hall.wav", "hall" },
        { "C:\\IRs\\.wav", ".wav" },
        { "C:\\my.dir\\impulse", "impulse" },
        { "/home/me/my.dir/impulse", "impulse" },
        { "C:\\IRs\\", "C:\\IRs\\" },
        { "/home/me/", "/home/me/" },
        { "plate.WAV", "plate" },
    };

    for (auto [path, name] : files)
        EXPECT_EQ (Model::fileNameForDisplay (path), name) << path;
}

TEST (RoomBrowserModel, RecentEntriesThatCouldLoadSomethingElseAreNeverOffered)
{
   #if defined (_WIN32)
    const juce::String root ("C:\\");
    // On Windows a path needs a drive or a share and backslashes throughout: one forward slash is
    // enough to drop "D:\mixed/y.wav". Only the share path survives.
    const auto otherSystems = "/ok.wav;C:/x.wav;D:\\mixed/y.wav;\\\\server\\share\\ok.wav";
    const juce::StringArray offeredOfThem { "\\\\server\\share\\ok.wav" };
   #else
    const juce::String root ("/");
    // Elsewhere a backslash anywhere drops the entry, even in "/f\g.wav", which starts at the
    // root.
    const auto otherSystems = "C:\\e.wav;/f\\g.wav;/ok.wav";
    const juce::StringArray offeredOfThem { "/ok.wav" };
   #endif

    // Blank and empty pieces between semicolons are skipped, and the repeated a.wav keeps only its
    // first place.
    EXPECT_EQ (Model::recentUserIRCandidates (root + "a.wav; ;;" + root + "b.wav;" + root + "a.wav"), juce::StringArray (root + "a.wav", root + "b.wav"));

    // Edge blanks, relative, home-relative and the other system's paths are dropped, not repaired.
    EXPECT_EQ (Model::recentUserIRCandidates (" " + root + "a.wav;" + root + "b.wav ;rel/c.wav;rel\\c.wav;~/d.wav;" + otherSystems),
               offeredOfThem);

    // Fourteen valid entries against a limit of ten: the first ten, ir0 to ir9, are kept in stored
    // order. The trailing semicolon adds no entry.
    juce::String many;
    for (int i = 0; i < 14; ++i)
        many << root << "ir" << i << ".wav;";
    const auto first10 = Model::recentUserIRCandidates (many);
    ASSERT_EQ (first10.size(), 10);
    EXPECT_EQ (first10[0], root + "ir0.wav");
    EXPECT_EQ (first10[9], root + "ir9.wav");
}

TEST (RoomBrowserModel, RecentFilesAreCheckedForWhatTheyAre)
{
    const auto folder = juce::File::createTempFile ("recent");
    ASSERT_TRUE (folder.createDirectory());
    const auto wav = folder.getChildFile ("take.wav"), fifo = folder.getChildFile ("pipe.wav");
    ASSERT_TRUE (wav.replaceWithText ("x"));
    // Where the platform has no FIFOs, makeFifo is expected to report false, and the stored list
    // below leaves the pipe out. The expected two results are therefore the same everywhere.
    ASSERT_EQ (SpecialFiles::makeFifo (fifo), SpecialFiles::fifosExist);

    const auto stored = wav.getFullPathName() + ";" + (SpecialFiles::fifosExist ? fifo.getFullPathName() + ";" : juce::String())
                      + folder.getFullPathName()
                      + ";" + folder.getChildFile ("gone.wav").getFullPathName();
    const auto recent = readRecentUserIRs (stored);

    // The FIFO (it would block a reader forever) and the folder are not offered; a missing file is, in red.
    ASSERT_EQ (recent.size(), 2u);
    EXPECT_EQ (recent[0].path, wav.getFullPathName());
    EXPECT_TRUE (recent[0].available);
    EXPECT_EQ (recent[1].path, folder.getChildFile ("gone.wav").getFullPathName());
    EXPECT_FALSE (recent[1].available);

    folder.deleteRecursively();
}

TEST (RoomBrowserModel, SearchMatchesNamesInAnyCaseAndEverySelectedTagExactly)
{
    const std::vector<RoomEntry> rooms {
        room ("works", "Hollow", "Great Hall", { "hall", "large" }),
        room ("rooms", "hallway", "", { "small" }),
        room ("studios", "B", "beta", { "vocal", "drums" }),
        room ("studios", "A", "Alpha", { "vocal" }),
        room ("studios", "G", "gamma", { "Vocal", "drums" }),
        room ("studios", "N", "none", {}),
    };

    // The blanks around the search text are ignored. "Hollow" is found through its display name
    // "Great Hall", and "hallway" through its room name, as it has no header.
    EXPECT_EQ (idsOf (Model::filterRooms (rooms, "  HALL ", {})), juce::StringArray ({ "works:Hollow", "rooms:hallway" }));
    // A room needs all the selected tags: A lacks "drums", and G is left out because "Vocal"
    // differs in case from "vocal".
    EXPECT_EQ (idsOf (Model::filterRooms (rooms, "", { "vocal", "drums" })), juce::StringArray ({ "studios:B" }));
    EXPECT_EQ (idsOf (Model::filterRooms (rooms, "", { "vocal" })), juce::StringArray ({ "studios:A", "studios:B" }));
    EXPECT_EQ (idsOf (Model::filterRooms (rooms, "zzz", {})), juce::StringArray());

    // Sorted by display name ignoring case; a room without a header's name goes by its room name.
    const auto all = Model::filterRooms (rooms, "", {});
    juce::StringArray names;
    for (auto& row : all)
        names.add (row.displayName);
    EXPECT_EQ (names, juce::StringArray ({ "Alpha", "beta", "gamma", "Great Hall", "hallway", "none" }));
}

// Missing and damaged rooms share one colour. Unverified and built-in rooms share another, so a
// room not yet checked doesn't look like a failed one.
TEST (RoomBrowserModel, StatusDots)
{
    EXPECT_EQ (Model::statusColour (RoomFileStatus::Present).getARGB(), 0xff338ce6u);
    EXPECT_EQ (Model::statusColour (RoomFileStatus::Missing).getARGB(), 0xffcc3333u);
    EXPECT_EQ (Model::statusColour (RoomFileStatus::Damaged).getARGB(), 0xffcc3333u);
    EXPECT_EQ (Model::statusColour (RoomFileStatus::Unverified).getARGB(), 0xff5a5d63u);
    EXPECT_EQ (Model::statusColour (RoomFileStatus::BuiltIn).getARGB(), 0xff5a5d63u);
}

TEST (RoomBrowserCatalogue, BundleRoomsAndLookups)
{
    BrowserCatalogue catalogue;
    catalogue.rooms = { room ("rooms", "Quietbox", "", {}), room ("studios", "A", "", {}), room ("studios", "B", "", {}) };

    // The rooms come back in catalogue order, so index 1 is B. An unknown bundle gives an empty
    // list, and an unknown id a null pointer.
    const auto studios = catalogue.roomsOfBundle ("studios");
    ASSERT_EQ (studios.size(), 2u);
    EXPECT_EQ (studios[1].id, "studios:B");
    EXPECT_TRUE (catalogue.roomsOfBundle ("user").empty());
    EXPECT_NE (catalogue.findRoom ("rooms:Quietbox"), nullptr);
    EXPECT_EQ (catalogue.findRoom ("user:load"), nullptr);
}

//==================================================================================================
TEST (RoomBrowserLayout, PopupSizeAtEachScaleTruncatesEveryTermOnItsOwn)
{
    using RoomBrowserLayout::popupSize;
    // The list is at least ten rows of 28 high and at most 384: 3 rows give 280 and 20 rows give
    // 384. The other parts add 4 + 5 + 48 + 28 = 85, hence 365 and 469. The last argument adds a
    // 24 pixel bar.
    EXPECT_EQ (popupSize (1.0f, 3, false), juce::Point<int> (616, 365));
    EXPECT_EQ (popupSize (1.0f, 20, false), juce::Point<int> (616, 469));
    EXPECT_EQ (popupSize (1.0f, 3, true), juce::Point<int> (616, 389));
    EXPECT_EQ (popupSize (1.25f, 10, false), juce::Point<int> (770, 456));
    // Each term loses its fraction before the sum: a row of 23.8 becomes 23, so ten take 230 and
    // the total is 300. Truncating only the final sum would give 310.
    EXPECT_EQ (popupSize (0.85f, 10, false), juce::Point<int> (523, 230 + 3 + 4 + 40 + 23));
    EXPECT_EQ (popupSize (1.5f, 10, false), juce::Point<int> (924, 420 + 6 + 7 + 72 + 42));
    EXPECT_EQ (popupSize (2.0f, 30, true), juce::Point<int> (1232, 48 + 768 + 8 + 10 + 96 + 56));
}

TEST (RoomBrowserLayout, ColumnsHeaderAndBottomRows)
{
    // The bottom rows take 28 + 24 = 52 pixels, so the columns end at 337, where the status bar
    // starts. Without the status bar only the 28 remain, scaled to 56 in the next case.
    const auto c = RoomBrowserLayout::computeCells (616, 389, 1.0f, true);
    EXPECT_EQ (c.changeLibraryPathButton, Rectangle<int> (4, 363, 608, 24));
    EXPECT_EQ (c.statusBar, Rectangle<int> (0, 337, 616, 24));
    EXPECT_EQ (c.statusText, Rectangle<int> (8, 339, 600, 20));
    EXPECT_EQ (c.searchButton, Rectangle<int> (120, 2, 20, 20));
    EXPECT_EQ (c.searchField, Rectangle<int> (2, 2, 114, 20));
    EXPECT_EQ (c.bundleColumn, Rectangle<int> (0, 24, 142, 313));
    EXPECT_EQ (c.roomColumn, Rectangle<int> (142, 24, 162, 313));
    EXPECT_EQ (c.details, Rectangle<int> (310, 28, 300, 389 - 24 - 52 - 8));
    EXPECT_EQ (c.separatorBottom, 389 - 52);

    const auto big = RoomBrowserLayout::computeCells (1232, 800, 2.0f, false);
    EXPECT_EQ (big.searchButton, Rectangle<int> (240, 4, 40, 40));
    EXPECT_EQ (big.roomColumn, Rectangle<int> (284, 48, 324, 800 - 56 - 48));
    EXPECT_TRUE (big.statusBar.isEmpty());
    EXPECT_EQ (RoomBrowserLayout::computeCells (1232, 800, 2.0f, true).statusText, Rectangle<int> (16, 700, 1200, 40));

    // Narrower than two columns: the columns shrink, nothing goes negative.
    const auto narrow = RoomBrowserLayout::computeCells (200, 100, 1.0f, false);
    // The bundle column keeps its 142 pixels, the room column gets the remaining 200 - 142 = 58,
    // and nothing is left for the details.
    EXPECT_EQ (narrow.roomColumn.getWidth(), 58);
    EXPECT_EQ (narrow.details.getWidth(), 0);
}

TEST (RoomBrowserLayout, UserIRWarningsTakeThreeAndTwoDetailLinesBelowTheirGaps)
{
    using Block = RoomBrowserLayout::FittedText;
    struct Case { const char* what; float scale; Rectangle<int> area; bool other; std::vector<Block> expected; };

    // At scale 1 a line is 22 high, with a gap of 6 above the first block and 2 above each later
    // one. At 1.25 the line is cut to 27 before multiplying, so three lines take 81, not 82. In
    // the short pane the second block gets the last 6 pixels and the third has no height, yet both
    // keep their line count.
    const Case cases[] {
        { "two warnings", 1.0f, { 310, 72, 300, 300 }, false,
          { { { 310, 78, 300, 66 }, 3 }, { { 310, 146, 300, 44 }, 2 } } },
        { "with the third", 1.0f, { 310, 72, 300, 300 }, true,
          { { { 310, 78, 300, 66 }, 3 }, { { 310, 146, 300, 44 }, 2 }, { { 310, 192, 300, 44 }, 2 } } },
        { "each term truncated on its own", 1.25f, { 0, 0, 375, 400 }, true,
          { { { 0, 7, 375, 81 }, 3 }, { { 0, 90, 375, 54 }, 2 }, { { 0, 146, 375, 54 }, 2 } } },
        { "a short pane gives what is left", 1.0f, { 0, 0, 300, 80 }, true,
          { { { 0, 6, 300, 66 }, 3 }, { { 0, 74, 300, 6 }, 2 }, { { 0, 80, 300, 0 }, 2 } } },
    };

    for (const auto& c : cases)
    {
        const auto blocks = RoomBrowserLayout::userIRWarningBlocks (c.area, c.scale, c.other);
        ASSERT_EQ (blocks.size(), c.expected.size()) << c.what;

        for (size_t i = 0; i < blocks.size(); ++i)
        {
            EXPECT_EQ (blocks[i].area, c.expected[i].area) << c.what << ", block " << i;
            EXPECT_EQ (blocks[i].lines, c.expected[i].lines) << c.what << ", block " << i;
        }
    }

    EXPECT_EQ (RoomBrowserLayout::userIRWarningFontHeight, 18.0f);
}

TEST (RoomBrowserLayout, TagChipsWrapAtTheAreaWidth)
{
    // The area is 142 wide with a margin of 4. After two chips the next would start at 132 and end
    // at 192, so it wraps to y = 4 + 22 = 26. The chip of 500 gets a row of its own, cut to 142 -
    // 8 = 134.
    const auto layout = RoomBrowserLayout::layoutTagChips ({ 60, 60, 60, 10, 500 }, 1.0f);
    ASSERT_EQ (layout.chips.size(), 5u);
    EXPECT_EQ (layout.chips[0], Rectangle<int> (4, 4, 60, 18));
    EXPECT_EQ (layout.chips[1], Rectangle<int> (68, 4, 60, 18));
    EXPECT_EQ (layout.chips[2], Rectangle<int> (4, 26, 60, 18));
    EXPECT_EQ (layout.chips[3], Rectangle<int> (68, 26, 26, 18)) << "a narrow tag still gets 26";
    EXPECT_EQ (layout.chips[4], Rectangle<int> (4, 48, 134, 18)) << "a wide tag is cut to the area";
    EXPECT_EQ (layout.areaHeight, 26 + 22 * 2);

    // The tag widths are taken as already measured at this scale: 60 stays 60, while the margin
    // and height grow to 5 and 22.
    const auto scaled = RoomBrowserLayout::layoutTagChips ({ 60 }, 1.25f);
    EXPECT_EQ (scaled.chips[0], Rectangle<int> (5, 5, 60, 22));
    EXPECT_EQ (scaled.areaWidth, 177);
    // Without tags the area keeps the height of one row.
    EXPECT_EQ (RoomBrowserLayout::layoutTagChips ({}, 1.0f).areaHeight, 26);
}

TEST (RoomBrowserLayout, ErrorPanelSitsInTheMiddle)
{
    // The panel is 400 by 220 times the scale, centred with halves cut off: (365 - 220) / 2 gives
    // 72. In a smaller window it shrinks to leave a margin of 8 on each side, so 300 by 200 gives
    // 284 by 184.
    EXPECT_EQ (RoomBrowserLayout::errorPanelBounds (616, 365, 1.0f), Rectangle<int> (108, 72, 400, 220));
    EXPECT_EQ (RoomBrowserLayout::errorPanelBounds (300, 200, 1.0f), Rectangle<int> (8, 8, 284, 184));
    EXPECT_EQ (RoomBrowserLayout::errorPanelBounds (1232, 900, 2.0f), Rectangle<int> (216, 230, 800, 440));
}
