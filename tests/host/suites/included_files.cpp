// The included room library and manual reach a user through the plug-in itself: from the
// machine-wide folder the installer fills, the loaded plug-in copies what the user's folder lacks,
// and after an install new to the user replaces the included files, keeping the user's versions.
//
//   included_files                    a machine-wide folder made here from the generated library
//                                     (the harness's temporary roots)
//   included_files --system-folders   the system's own folders, which an installer has filled
//                                     (the Windows installer's test, as one user and then another,
//                                     which compares the copies itself: a user may have changed
//                                     one, and a change is kept until the next install)
//     [--hold-while FILE]             then keeps the plug-in loaded, as a running host does,
//                                     while FILE exists (at most two minutes), once it has
//                                     written FILE.loaded

#include "../HostSuite.h"

#include "core/IncludedFilesCopy.h"
#include "core/UserDataFolder.h"
#include "tests/support/EnvironmentVariable.h"

using namespace host;

namespace
{
    juce::Array<juce::File> filesUnder (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, true, "*");
    }

    bool sameBytes (const juce::File& a, const juce::File& b)
    {
        juce::MemoryBlock first, second;
        return a.loadFileAsData (first) && b.loadFileAsData (second) && first == second;
    }

    /** Every file of `shipped` at the same place under `copy`, with the same bytes when asked. */
    bool allThere (const juce::File& shipped, const juce::File& copy, bool withTheSameBytes)
    {
        const auto files = filesUnder (shipped);

        return ! files.isEmpty()
            && std::all_of (files.begin(), files.end(), [&] (const juce::File& file)
                            {
                                const auto copied = copy.getChildFile (file.getRelativePathFrom (shipped));
                                return withTheSameBytes ? sameBytes (file, copied) : copied.existsAsFile();
                            });
    }
}

HOST_SUITE (included_files)
{
    auto& checks = context.checks;

    const auto systemFolders = context.extraArguments.contains ("--system-folders");

    if (systemFolders)
    {
        EnvironmentVariable::set (UserDataFolder::rootVariable, {});
        EnvironmentVariable::set (UserDataFolder::commonRootVariable, {});
    }
    else
    {
        // As this build's installer fills it: the plug-in copies only the files the build ships.
        const auto made = UserDataFolder::getCommonLumiscaFolder();
        checks.expect (juce::File (LUMISCA_ROOM_LIBRARY_DIR).copyDirectoryTo (made.getChildFile ("IRLibrary")),
                       "a machine-wide folder made from the generated library");

        if (juce::String (LUMISCA_MANUAL_PDF).isNotEmpty())
            checks.expect (juce::File (LUMISCA_MANUAL_PDF).copyFileTo (made.getChildFile ("Lumisca-Manual.pdf")), "the built manual beside it");
    }

    const auto common = UserDataFolder::getCommonLumiscaFolder();
    const auto user = UserDataFolder::getLumiscaFolder();
    checks.note ("machine-wide folder " + common.getFullPathName() + ", user's folder " + user.getFullPathName());
    checks.expect (common.getChildFile ("IRLibrary").isDirectory(), "the machine-wide library is there");

    auto instance = context.createInstance (48000.0, 512);

    if (instance == nullptr)
        return;

    // A bundle and the manual are renamed into place whole: once every one is there, and the
    // user's folder records an installer's stamp when there is one with nothing of it left (its
    // copies replaced), the copy has ended.
    const auto stampIn = [] (const juce::File& folder, const char* name)
    {
        const auto lines = juce::StringArray::fromLines (folder.getChildFile (name).loadFileAsString());
        const auto left = std::any_of (lines.begin(), lines.end(), [] (const juce::String& line) { return line.startsWith ("left "); });
        return left ? juce::String ("(in part)") : lines[0].trim();
    };

    const auto arrived = [&]
    {
        for (const auto& bundle : common.getChildFile ("IRLibrary").findChildFiles (juce::File::findDirectories, false, "*"))
            if (! user.getChildFile ("IRLibrary").getChildFile (bundle.getFileName()).isDirectory())
                return false;

        const auto stamp = stampIn (common, IncludedFilesCopy::stampName);

        return (user.getChildFile ("Lumisca-Manual.pdf").existsAsFile() || ! common.getChildFile ("Lumisca-Manual.pdf").existsAsFile())
            && (stamp.isEmpty() || stampIn (user, IncludedFilesCopy::recordName) == stamp);
    };

    const auto allArrived = pumpUntil (arrived, 60000);
    checks.expect (allArrived, "every included bundle and the manual arrive in the user's folder, an install's stamp recorded there");

    if (! allArrived)
    {
        // What the copy left: its record (what is left, when it failed) and the user's folder.
        checks.note ("the user's record: " + user.getChildFile (IncludedFilesCopy::recordName).loadFileAsString().replace ("\n", " | "));

        for (const auto& file : user.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            checks.note ("  " + file.getRelativePathFrom (user) + (file.isDirectory() ? "/" : ""));
    }

    checks.expect (allThere (common.getChildFile ("IRLibrary"), user.getChildFile ("IRLibrary"), ! systemFolders),
                   juce::String ("every shipped file is in the user's library") + (systemFolders ? "" : ", byte for byte"));

    if (! systemFolders)
        checks.expect (sameBytes (common.getChildFile ("Lumisca-Manual.pdf"), user.getChildFile ("Lumisca-Manual.pdf")),
                       "the user's manual is the machine-wide one");

    checks.expect (user.findChildFiles (juce::File::findFilesAndDirectories, false, ".included-copy-*").isEmpty(),
                   "nothing staged is left in the user's folder");

    if (const auto hold = context.extraArguments.indexOf ("--hold-while"); hold >= 0)
    {
        const juce::File held (context.extraArguments[hold + 1]);
        checks.expect (held.getSiblingFile (held.getFileName() + ".loaded").create().wasOk(), "the plug-in said to be loaded");
        checks.expect (pumpUntil ([&] { return ! held.exists(); }, 120000), "the plug-in held until asked to let go");
    }

    instance.reset();
    pump (200);

    if (systemFolders)
        return;

    // An install new to this user (a stamp their folder has not recorded): the next instance
    // replaces their copy of each included file, a room they damaged included, which it keeps
    // beside it renamed, and leaves a bundle and a file of their own as they were.
    auto rooms = user.getChildFile ("IRLibrary").findChildFiles (juce::File::findFiles, true, "*.lmcroom");
    rooms.sort();
    checks.expect (! rooms.isEmpty() && rooms.getFirst().replaceWithText ("damaged"), "a room of the user's copy damaged");
    const auto mine = user.getChildFile ("IRLibrary/mine/bundle.json");
    checks.expect (mine.getParentDirectory().createDirectory() && mine.replaceWithText (R"({ "id": "mine", "name": "Mine" })"),
                   "a bundle of the user's own");
    const auto added = rooms.getFirst().getSiblingFile ("added.txt");
    checks.expect (added.replaceWithText ("the user's"), "a file of the user's in an included bundle");
    checks.expect (common.getChildFile (IncludedFilesCopy::stampName).replaceWithText ("a new install\n"), "an install stamped");

    auto reopened = context.createInstance (48000.0, 512);

    if (reopened == nullptr)
        return;

    checks.expect (pumpUntil (arrived, 60000), "the plug-in opened again records the new install");
    checks.expect (allThere (common.getChildFile ("IRLibrary"), user.getChildFile ("IRLibrary"), true),
                   "every shipped file of the user's library is as shipped again");
    checks.expect (mine.loadFileAsString() == R"({ "id": "mine", "name": "Mine" })", "the user's own bundle is as it was");
    checks.expect (added.loadFileAsString() == "the user's", "the user's file in an included bundle is as it was");
    checks.expect (rooms.getFirst().getSiblingFile (rooms.getFirst().getFileNameWithoutExtension() + " (your copy).lmcroom")
                       .loadFileAsString() == "damaged",
                   "the user's version of the room replaced is kept beside it");

    reopened.reset();
    pump (200);
}
