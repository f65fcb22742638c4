/*
 * Checks how presets are named, listed, loaded, saved and applied, using real files in the folder
 * that PresetManager names. The fixture empties that folder around each test, so a body sees only
 * what it has put there. Hand-written XML goes in through writePreset and is read back through a
 * PresetManager, while saves run the other way, from a processor's parameters to a file whose text
 * is compared. To make a save fail, a body puts a directory where the file should go. Several
 * cases rest on a preset's stored name and its file name being two different things.
 */
#include "core/LumiscaAudioProcessor.h"
#include "core/PresetManager.h"
#include "tests/support/SpecialFiles.h"

#include <gtest/gtest.h>

namespace
{
    /** Every test starts with an empty presets folder. */
    class PresetFiles : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = PresetManager::getPresetsFolder();
            ASSERT_TRUE (folder.isDirectory());
            folder.deleteRecursively();
            // Asking again brings the folder back after the deletion, since the call leaves a
            // directory in place, as asserted above.
            folder = PresetManager::getPresetsFolder();
        }

        // googletest runs this after a fatal failure in the body too, so leftovers do not reach
        // the next test.
        void TearDown() override { folder.deleteRecursively(); }

        // Writes the text as it stands, past PresetManager, so the file name and the name inside
        // may differ and the content may be broken. A failed assertion here leaves only this
        // helper; the calling test goes on.
        void writePreset (const juce::String& fileName, const juce::String& text)
        {
            ASSERT_TRUE (folder.getChildFile (fileName).replaceWithText (text));
        }

        juce::File folder;
    };
}

TEST (PresetNames, SanitiseName)
{
    struct Case { juce::String name; const char* expected; };
    // Outer blanks go first, then each unwanted character becomes one underscore: in "My/Preset:
    // Take 2?" the colon and the blank after it give two in a row. Tabs and line breaks vanish
    // instead. Windows device names get a leading underscore, with or without an extension, but
    // COM0 and COM10 are not such names.
    const Case cases[] =
    {
        { "",                                   "Untitled" },
        { "   ",                                "Untitled" },
        { "...",                                "Untitled" },
        { "  My/Preset: Take 2?  ",             "My_Preset__Take_2_" },
        { "-.Lead.",                            "Lead" },
        { "com1",                               "_com1" },
        { "Lpt9.mix",                           "_Lpt9.mix" },
        { "con.txt",                            "_con.txt" },
        { "COM10",                              "COM10" },
        { "COM0",                               "COM0" },
        { "Warm\tPad\nTwo",                     "WarmPadTwo" },
        { "a\\b*c\"d<e>f|g!h$i&j'k(l)m;n`o~p#q%r^s{t}u[v]w@x", "a_b_c_d_e_f_g_h_i_j_k_l_m_n_o_p_q_r_s_t_u_v_w_x" },
        { juce::String::repeatedString ("x", 100), nullptr },
        { juce::CharPointer_UTF8 ("Caf\xc3\xa9 Hall"), "Caf\xc3\xa9_Hall" },
    };

    for (const auto& c : cases)
    {
        // A null expectation stands for the cut to 80 characters: 100 go in and 80 come out. The
        // others are decoded as UTF-8 because the accented letter takes two bytes.
        const auto expected = c.expected != nullptr ? juce::String (juce::CharPointer_UTF8 (c.expected))
                                                    : juce::String::repeatedString ("x", 80);
        EXPECT_EQ (PresetManager::sanitiseName (c.name), expected) << c.name;
    }
}

TEST_F (PresetFiles, DefaultAndUserNames)
{
    PresetManager manager;
    EXPECT_TRUE (PresetManager::isDefaultName ("default"));
    EXPECT_TRUE (PresetManager::isDefaultName ("DEFAULT"));
    EXPECT_TRUE (PresetManager::isNoPresetName ("- No Preset -"));
    // With no file behind it, Default is built in: it is not a user preset and there is nothing to
    // delete.
    EXPECT_FALSE (manager.isUserPreset ("Default"));
    EXPECT_FALSE (manager.isUserPreset ("- No Preset -"));
    EXPECT_FALSE (manager.deletePreset ("Default"));

    // A file of that name turns Default into a user preset. Deleting it removes the file, and the
    // name falls back to the built-in one.
    writePreset ("Default.lmcpreset", "<LumiscaPreset version=\"3\" name=\"Default\"/>");
    EXPECT_TRUE (manager.isUserPreset ("Default"));
    EXPECT_TRUE (manager.deletePreset ("Default"));
    EXPECT_FALSE (manager.isUserPreset ("Default"));
}

TEST_F (PresetFiles, ListingOrderAndNames)
{
    PresetManager manager;
    EXPECT_EQ (manager.getPresetNames(), juce::StringArray ({ "Default" }));

    writePreset ("b.lmcpreset", "<LumiscaPreset version=\"3\" name=\"b\"/>");
    writePreset ("zz.lmcpreset", "<LumiscaPreset version=\"3\" name=\"A\"/>");
    writePreset ("c.lmcpreset", "<LumiscaPreset version=\"3\" name=\"c\"/>");
    writePreset ("Warm Hall.lmcpreset", "<LumiscaPreset version=\"3\"/>");
    writePreset ("broken.lmcpreset", "garbage, not a preset");
    writePreset ("other.lmcpreset", "<SomethingElse name=\"other\"/>");
    writePreset ("notes.txt", "<LumiscaPreset version=\"3\" name=\"notes\"/>");

    // Sorting ignores letter case and goes by the stored name, so "A" from zz.lmcpreset comes
    // first and Default follows c. Warm Hall stores no name and is listed by its file name. The
    // garbage, the foreign root element and the .txt file are left out.
    EXPECT_EQ (manager.getPresetNames().joinIntoString ("|"), "A|b|c|Default|Warm Hall");
    EXPECT_EQ (manager.findPresetFile ("A"), folder.getChildFile ("zz.lmcpreset"));

    // A preset saved by another instance after listing is still found by its file name.
    writePreset ("Late.lmcpreset", "<LumiscaPreset version=\"3\" name=\"Late\"/>");
    EXPECT_TRUE (manager.presetExists ("Late"));
}

TEST_F (PresetFiles, SavedFileIsTheGoldenText)
{
    LumiscaAudioProcessor processor;
    PresetManager manager;
    // The unknown id is passed over without failing the save, and no PARAM line is written for it.
    ASSERT_TRUE (manager.savePreset ("Lead Vox", processor.parameters, { "monoInput", "earlyLateMix", "noSuchParameter" },
                                     "studios:Larkmere2", {}));

    // Only the file name is sanitised; the name attribute keeps the blank in "Lead Vox".
    const auto file = folder.getChildFile ("Lead_Vox.lmcpreset");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("Lead_Vox_temp.lmcpreset").exists());

    // The whole text is compared, line endings and blank line included. The room id
    // "studios:Larkmere2" is split at its colon into bundle and room. The values come from a
    // freshly built processor, so changing either parameter's default changes this text.
    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<LumiscaPreset version=\"3\" name=\"Lead Vox\">\r\n"
        "  <ROOM_REF type=\"room\" irStorage=\"path\" bundle=\"studios\" room=\"Larkmere2\"/>\r\n"
        "  <PARAM id=\"monoInput\" value=\"1.0\"/>\r\n"
        "  <PARAM id=\"earlyLateMix\" value=\"0.5\"/>\r\n"
        "</LumiscaPreset>\r\n";
    EXPECT_EQ (file.loadFileAsString(), expected);

    const auto tree = manager.loadPreset ("Lead Vox");
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getProperty ("roomId").toString(), "studios:Larkmere2");
    // ROOM_REF has become the roomId property, which leaves just the two parameters as children.
    EXPECT_EQ (tree.getNumChildren(), 2);
}

TEST_F (PresetFiles, LoadingVersions)
{
    PresetManager manager;
    writePreset ("v2.lmcpreset", "<LumiscaPreset version=\"2\" name=\"v2\"><ROOM_REF bundle=\"studios\" room=\"Larkmere2\"/>"
                                 "<PARAM id=\"earlyLateMix\" value=\"0.25\"/><PARAM value=\"0.1\"/><PARAM id=\"monoInput\"/></LumiscaPreset>");
    writePreset ("v1.lmcpreset", "<LumiscaPreset version=\"1\" name=\"v1\"/>");
    writePreset ("none.lmcpreset", "<LumiscaPreset name=\"none\"/>");
    writePreset ("user.lmcpreset", "<LumiscaPreset version=\"3\" name=\"user\"><ROOM_REF type=\"user\" room=\"Cave\" irStorage=\"path\" path=\"/x/Cave.wav\"/></LumiscaPreset>");

    const auto v2 = manager.loadPreset ("v2");
    ASSERT_TRUE (v2.isValid());
    EXPECT_EQ ((int) v2.getProperty ("version"), 2);
    EXPECT_EQ (v2.getProperty ("roomId").toString(), "studios:Larkmere2");
    // Three PARAM elements give two children: the one without an id is dropped, and the one
    // without a value is kept and reads as 0.
    ASSERT_EQ (v2.getNumChildren(), 2);
    EXPECT_EQ (v2.getChild (0).getProperty ("id").toString(), "earlyLateMix");
    EXPECT_DOUBLE_EQ ((double) v2.getChild (0).getProperty ("value"), 0.25);
    EXPECT_DOUBLE_EQ ((double) v2.getChild (1).getProperty ("value"), 0.0);

    // Version 1, a missing version and an unknown name all come back as an invalid tree, so a
    // caller has to test isValid before using the result.
    EXPECT_FALSE (manager.loadPreset ("v1").isValid());
    EXPECT_FALSE (manager.loadPreset ("none").isValid());
    EXPECT_FALSE (manager.loadPreset ("nothing here").isValid());

    // A user room's id is "user:" followed by its room name, and the path is handed on as stored.
    const auto user = manager.loadPreset ("user");
    EXPECT_EQ (user.getProperty ("roomId").toString(), "user:Cave");
    EXPECT_EQ (user.getProperty ("roomPath").toString(), "/x/Cave.wav");

    // No Default file was written, so this is the built-in preset, found in any of the letter
    // cases tried here and bringing its own room.
    const auto builtIn = manager.loadPreset ("default");
    ASSERT_TRUE (builtIn.isValid());
    EXPECT_EQ (builtIn.getProperty ("roomId").toString(), "studios:Larkmere2");
    EXPECT_EQ (builtIn.getNumChildren(), 10);
    EXPECT_TRUE (manager.presetHasRoom ("Default"));
}

TEST_F (PresetFiles, FailingSaveKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    LumiscaAudioProcessor processor;
    PresetManager manager;
    ASSERT_TRUE (manager.savePreset ("Keep", processor.parameters, { "monoInput" }, {}, {}));
    const auto target = folder.getChildFile ("Keep.lmcpreset");
    const auto original = target.loadFileAsString();

    // The temporary file cannot be written: the old preset is untouched.
    const auto blockedTemp = folder.getChildFile (".Keep.lmcpreset.saving");
    // Creating a file inside makes a directory of that name, which cannot be opened for writing as
    // a file. The obstacle works only while this is the name savePreset uses for its unfinished
    // file; with another name the save would succeed.
    ASSERT_TRUE (blockedTemp.getChildFile ("inside.txt").create().wasOk());
    EXPECT_FALSE (manager.savePreset ("Keep", processor.parameters, { "monoInput", "earlyLateMix" }, {}, {}));
    EXPECT_EQ (target.loadFileAsString(), original);
    blockedTemp.deleteRecursively();

    // The target cannot be replaced: whatever is there stays, and the temporary file goes.
    const auto blockedTarget = folder.getChildFile ("Stuck.lmcpreset");
    // Here the unfinished file can be written and the last step fails, because a directory with
    // something in it cannot be replaced by a file.
    ASSERT_TRUE (blockedTarget.getChildFile ("inside.txt").create().wasOk());
    EXPECT_FALSE (manager.savePreset ("Stuck", processor.parameters, { "monoInput" }, {}, {}));
    EXPECT_TRUE (blockedTarget.getChildFile ("inside.txt").existsAsFile());
    EXPECT_FALSE (folder.getChildFile (".Stuck.lmcpreset.saving").exists());

    // A save over an existing file replaces it.
    EXPECT_TRUE (manager.savePreset ("Keep", processor.parameters, { "monoInput", "earlyLateMix" }, {}, {}));
    EXPECT_TRUE (target.loadFileAsString().contains ("earlyLateMix"));
    EXPECT_FALSE (folder.getChildFile (".Keep.lmcpreset.saving").exists());
    // An empty name is refused, even though sanitiseName would turn it into "Untitled".
    EXPECT_FALSE (manager.savePreset ({}, processor.parameters, { "monoInput" }, {}, {}));
}

TEST_F (PresetFiles, SavingNeverTouchesAnotherPresetsFile)
{
    // "Keep temp" is stored as Keep_temp.lmcpreset: a name a save of "Keep" must not borrow for
    // its unfinished file, whether the save succeeds or fails.
    const juce::String other ("<LumiscaPreset version=\"3\" name=\"Keep temp\"/>");
    writePreset ("Keep_temp.lmcpreset", other);
    LumiscaAudioProcessor processor;
    PresetManager manager;

    ASSERT_TRUE (manager.savePreset ("Keep", processor.parameters, { "monoInput" }, {}, {}));
    EXPECT_EQ (folder.getChildFile ("Keep_temp.lmcpreset").loadFileAsString(), other);

    const auto target = folder.getChildFile ("Keep.lmcpreset");
    // The saved file has to go before a directory can take its name and make the next save fail.
    ASSERT_TRUE (target.deleteFile());
    ASSERT_TRUE (target.getChildFile ("inside.txt").create().wasOk());
    EXPECT_FALSE (manager.savePreset ("Keep", processor.parameters, { "monoInput" }, {}, {}));
    EXPECT_EQ (folder.getChildFile ("Keep_temp.lmcpreset").loadFileAsString(), other);
    EXPECT_TRUE (manager.presetExists ("Keep temp"));
}

TEST_F (PresetFiles, HostileFilesAreSkippedWithoutBlocking)
{
    writePreset ("Good.lmcpreset", "<LumiscaPreset version=\"3\" name=\"Good\"/>");
    writePreset ("Pi.lmcpreset", "<LumiscaPreset version=\"3\" name=\"Pi\"><a> <?x?>y</a></LumiscaPreset>");
    // The entity's text refers to itself, so expanding it would never end.
    writePreset ("Entity.lmcpreset", "<!DOCTYPE a [<!ENTITY e \"&&e;\">]><LumiscaPreset version=\"3\" name=\"&e;\"/>");
    // Well-formed apart from its bulk: 1 << 20 is 1048576 blanks, so only size sets it apart from
    // Good.
    writePreset ("Large.lmcpreset", "<LumiscaPreset version=\"3\" name=\"Large\">" + juce::String::repeatedString (" ", 1 << 20) + "</LumiscaPreset>");

    // A pipe named like a preset would block a reader until something writes to it.
    ASSERT_EQ (SpecialFiles::makeFifo (folder.getChildFile ("Pipe.lmcpreset")), SpecialFiles::fifosExist);

    PresetManager manager;
    EXPECT_EQ (manager.getPresetNames(), juce::StringArray ({ "Default", "Good" }));

    // Loading by name can reach a file that the listing left out, through its file name, so it has
    // to refuse these by itself.
    for (const auto* name : { "Pi", "Entity", "Large", "Pipe" })
        EXPECT_FALSE (manager.loadPreset (name).isValid()) << name;
}

TEST_F (PresetFiles, NonFiniteValuesAreIgnoredAndOthersClamped)
{
    // The last value is finite as a double but beyond the range of a float, about 3.4e38. Narrowed
    // first, it would become minus infinity and be ignored; it has to be clamped while still a
    // double.
    writePreset ("Wild.lmcpreset", "<LumiscaPreset version=\"3\" name=\"Wild\">"
                                   "<PARAM id=\"earlyLateMix\" value=\"nan\"/><PARAM id=\"fadeTime\" value=\"-inf\"/>"
                                   "<PARAM id=\"sourceLocationX\" value=\"1e30\"/><PARAM id=\"userIRWidth\" value=\"-1e39\"/></LumiscaPreset>");

    LumiscaAudioProcessor processor;
    // Copied before the preset is applied, because the pointer leads to the live value.
    const auto mix = processor.parameters.getRawParameterValue (ParameterIds::earlyLateMix)->load();
    const auto fade = processor.parameters.getRawParameterValue (ParameterIds::fadeTime)->load();

    // Two unusable values do not make the preset fail; those parameters simply keep what they had.
    ASSERT_TRUE (processor.applyPreset ("Wild"));
    EXPECT_EQ (processor.parameters.getRawParameterValue (ParameterIds::earlyLateMix)->load(), mix);
    EXPECT_EQ (processor.parameters.getRawParameterValue (ParameterIds::fadeTime)->load(), fade);
    // Finite values stop at the nearer end of the parameter's range: 1e30 becomes 1, and -1e39
    // below becomes 5.
    EXPECT_EQ (processor.parameters.getRawParameterValue (ParameterIds::sourceLocationX)->load(), 1.0f);
    EXPECT_EQ (processor.parameters.getRawParameterValue (ParameterIds::userIRWidth)->load(), 5.0f);
}

TEST_F (PresetFiles, ASaveWritesTheFileThatHoldsThePresetAndNamesWhatItReplaces)
{
    LumiscaAudioProcessor processor;
    PresetManager manager;

    // A preset whose file name is not its name's own: saving that name writes that file, and no
    // second file appears beside it.
    writePreset ("older-file.lmcpreset", "<LumiscaPreset version=\"3\" name=\"Warm Hall\"><PARAM id=\"monoInput\" value=\"0\"/></LumiscaPreset>");
    const auto held = folder.getChildFile ("older-file.lmcpreset");
    EXPECT_EQ (manager.fileForSaving ("Warm Hall"), held);
    // The last argument names the file to write. The calls that leave it out write to the file
    // made from the sanitised name.
    ASSERT_TRUE (manager.savePreset ("Warm Hall", processor.parameters, { "earlyLateMix" }, {}, {}, manager.fileForSaving ("Warm Hall")));
    EXPECT_TRUE (held.loadFileAsString().contains ("earlyLateMix"));
    EXPECT_FALSE (folder.getChildFile ("Warm_Hall.lmcpreset").exists());
    EXPECT_EQ (manager.getPresetNames(), juce::StringArray ({ "Default", "Warm Hall" }));

    // Two names that map to one file name: the file is the other preset's, and it is that
    // preset the save would replace.
    ASSERT_TRUE (manager.savePreset ("a_b", processor.parameters, { "monoInput" }, {}, {}));
    // "a/b" is sanitised to "a_b", whose file already holds another preset. Comparing the name
    // inside with the name to be saved shows which preset would be lost.
    const auto shared = manager.fileForSaving ("a/b");
    EXPECT_EQ (shared, folder.getChildFile ("a_b.lmcpreset"));
    EXPECT_EQ (PresetManager::presetNameInFile (shared), "a_b");

    // Both names have 81 characters and differ only in the last, which the cut to 80 removes, so
    // they share a file name. The name stored inside keeps all 81 and still tells them apart.
    const auto longA = juce::String::repeatedString ("n", 80) + "A";
    const auto longB = juce::String::repeatedString ("n", 80) + "B";
    ASSERT_TRUE (manager.savePreset (longA, processor.parameters, { "monoInput" }, {}, {}));
    EXPECT_EQ (PresetManager::presetNameInFile (manager.fileForSaving (longB)), longA);

    // Nothing there yet: the name's own file, not existing.
    EXPECT_FALSE (manager.fileForSaving ("Fresh").exists());
    EXPECT_EQ (manager.fileForSaving ("Fresh"), folder.getChildFile ("Fresh.lmcpreset"));
    // A file that does not exist yields an empty name, meaning that the save replaces nothing.
    EXPECT_EQ (PresetManager::presetNameInFile (manager.fileForSaving ("Fresh")), juce::String());
}
