/*
 * Writes good, foreign, broken and special files into a folder and checks which status
 * checkRoomFile gives them for a wanted room name. The check goes by the path and the header: a
 * usable header naming another room counts as missing, an unusable one as damaged, and the samples
 * are not looked at. The files are written first, a table then pairs paths and names with the
 * expected status, and one loop compares them.
 */
#include "rooms/RoomFileVerification.h"
#include "tests/unit/LibraryFixtures.h"

#include <gtest/gtest.h>

using namespace LibraryFixtures;

namespace
{
    class RoomFileCheck : public LibraryTest {};

    // Gives EXPECT_STREQ readable text, so a failure prints two status names. Without a default
    // label, a compiler that checks enum switches can point out a status added later; the return
    // after the switch covers values outside the enum.
    const char* nameOf (RoomFileStatus status)
    {
        switch (status)
        {
            case RoomFileStatus::Unverified: return "Unverified";
            case RoomFileStatus::Present:    return "Present";
            case RoomFileStatus::Missing:    return "Missing";
            case RoomFileStatus::Damaged:    return "Damaged";
            case RoomFileStatus::BuiltIn:    return "BuiltIn";
        }

        return "?";
    }
}

TEST_F (RoomFileCheck, StatusRules)
{
    const auto folder = otherLibraries().getChildFile ("files");
    const auto hall = writeFile (folder.getChildFile ("hall.lmcroom"), makeRoomFile ("Hall"));
    const auto foreign = writeFile (folder.getChildFile ("other.lmcroom"), makeRoomFile ("Chapel"));
    const auto nameless = writeFile (folder.getChildFile ("nameless.lmcroom"), makeRoomFile (""));
    // 100 bytes are too few to hold a header, whatever their content.
    const auto short100 = writeFile (folder.getChildFile ("short.lmcroom"), Bytes (100, 7));

    auto wrongMagicBytes = makeRoomFile ("Hall");
    wrongMagicBytes[0] = 'X';
    const auto wrongMagic = writeFile (folder.getChildFile ("magic.lmcroom"), wrongMagicBytes);

    auto headerOnly = makeRoomFile ("Hall");
    headerOnly.resize (RoomFile::headerSize);
    const auto truncated = writeFile (folder.getChildFile ("truncated.lmcroom"), headerOnly);

    const auto aFolder = folder.getChildFile ("folder.lmcroom");
    aFolder.createDirectory();
    const auto pipe = makeFifo (folder.getChildFile ("pipe.lmcroom"));

    // Letters outside ASCII in the folder and the name: the same file on every system.
    const auto accented = writeFile (folder.getChildFile (juce::String::fromUTF8 ("S\xc3\xa4le \xce\xa9")).getChildFile (juce::String::fromUTF8 ("k\xc3\xb6ln.lmcroom")),
                                     makeRoomFile ("Hall"));

    struct Case { const char* what; juce::String path; juce::String roomName; RoomFileStatus expected; };

    // An empty name on either side cannot contradict the other, so a nameless file and a room name
    // of spaces both give Present. Letter case and outer spaces do not count, hence "  hALL " fits
    // Hall. A relative path is Missing although a file of that name was written.
    std::vector<Case> cases
    {
        { "letters outside ASCII",           accented.getFullPathName(),  "Hall",      RoomFileStatus::Present },
        { "header names this room",          hall.getFullPathName(),      "Hall",      RoomFileStatus::Present },
        { "names differ in case and spaces", hall.getFullPathName(),      "  hALL ",   RoomFileStatus::Present },
        { "another room's file",             foreign.getFullPathName(),   "Hall",      RoomFileStatus::Missing },
        { "header without a name",           nameless.getFullPathName(),  "Hall",      RoomFileStatus::Present },
        { "room name of spaces",             foreign.getFullPathName(),   "   ",       RoomFileStatus::Present },
        { "a file of 100 bytes",             short100.getFullPathName(),  "Hall",      RoomFileStatus::Damaged },
        { "a wrong magic",                   wrongMagic.getFullPathName(), "Hall",     RoomFileStatus::Damaged },
        { "only the header (samples are checked on load)", truncated.getFullPathName(), "Hall", RoomFileStatus::Present },
        { "a folder",                        aFolder.getFullPathName(),   "Hall",      RoomFileStatus::Missing },
        { "nothing there",                   folder.getChildFile ("gone.lmcroom").getFullPathName(), "Hall", RoomFileStatus::Missing },
        { "an empty path",                   {},                          "Hall",      RoomFileStatus::Missing },
        { "a relative path",                 "files/hall.lmcroom",        "Hall",      RoomFileStatus::Missing },
    };

    // Opening a pipe for reading waits for a writer, and there is none here, so a check that
    // opened it would hang the test.
    if (SpecialFiles::fifosExist)
        cases.push_back ({ "a pipe is never opened", pipe.getFullPathName(), "Hall", RoomFileStatus::Damaged });

   #if ! defined (_WIN32)   // Windows' devices live outside every folder
    // /dev/zero yields bytes without end. It exists and is no folder, so it counts as damaged and
    // not as missing.
    cases.push_back ({ "a device", "/dev/zero", "Hall", RoomFileStatus::Damaged });
   #endif

    for (const auto& c : cases)
        EXPECT_STREQ (nameOf (checkRoomFile (c.path, c.roomName)), nameOf (c.expected)) << c.what;
}
