#include "editor/DocumentLauncher.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#if defined (_WIN32)
 #include <windows.h>

namespace
{
    /** A stand-in association for a made-up document type while it lives: the shell opens such a
        document with cmd, which writes the argument it was given into `record`. Written among the
        user's classes, which Windows merges into HKEY_CLASSES_ROOT, and into HKEY_CLASSES_ROOT
        itself, the only place Wine's shell looks. */
    struct StandInAssociation
    {
        explicit StandInAssociation (const juce::File& record)
        {
            const auto command = "cmd.exe /c echo \"%1\"> \"" + record.getFullPathName() + "\"";

            for (const auto& [root, classes] : places)
            {
                setDefault (root, classes + ".lumiscatest", "LumiscaTest.Document");
                setDefault (root, classes + "LumiscaTest.Document\\shell\\open\\command", command);
            }
        }

        ~StandInAssociation()
        {
            for (const auto& [root, classes] : places)
            {
                RegDeleteTreeW (root, (classes + ".lumiscatest").toWideCharPointer());
                RegDeleteTreeW (root, (classes + "LumiscaTest.Document").toWideCharPointer());
            }
        }

        static void setDefault (HKEY root, const juce::String& key, const juce::String& value)
        {
            HKEY handle = nullptr;
            if (RegCreateKeyExW (root, key.toWideCharPointer(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
                return;

            const auto* text = value.toWideCharPointer();
            RegSetValueExW (handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*> (text), (DWORD) ((wcslen (text) + 1) * sizeof (wchar_t)));
            RegCloseKey (handle);
        }

        const std::pair<HKEY, juce::String> places[2] { { HKEY_CURRENT_USER, "Software\\Classes\\" }, { HKEY_CLASSES_ROOT, {} } };
    };
}

// The manual's address is a file: URL, percent-encoded ("J%C3%BCrgen%20%C3%98rsted"); the shell
// is handed the document's own path, accents and spaces as they are.
TEST (DocumentLauncher, TheShellGetsALocalDocumentByItsPath)
{
    const auto folder = TestEnvironment::getHome().getChildFile (juce::CharPointer_UTF8 ("J\xc3\xbcrgen \xc3\x98rsted"));
    const auto document = folder.getChildFile ("Lumisca Manual.lumiscatest");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (document.replaceWithText ("a document"));
    // Where cmd writes: a plain name, so only the document's path carries accents.
    const auto record = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("lumisca-opened", ".txt");
    const StandInAssociation association (record);

    const auto address = juce::URL (document).toString (false);
    ASSERT_TRUE (address.startsWith ("file:") && address.contains ("%20")) << address;

    EXPECT_TRUE (DocumentLauncher::openAndWait (address, 0, {}));
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return record.getSize() > 0; }, 20000));
    const auto opened = record.loadFileAsString().trim().unquoted();
    EXPECT_TRUE (opened.endsWithIgnoreCase ("\\Lumisca Manual.lumiscatest")) << opened;
    EXPECT_FALSE (opened.containsIgnoreCase ("file:") || opened.contains ("%20")) << opened;
    record.deleteFile();
}
#endif
