#include "editor/DocumentLauncher.h"
#include "tests/support/StandInHandler.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#if defined (_WIN32)
// The manual's address is a file: URL, percent-encoded ("J%C3%BCrgen%20%C3%98rsted"); the shell
// is handed the document's own path, accents and spaces as they are.
TEST (DocumentLauncher, TheShellGetsALocalDocumentByItsPath)
{
    const auto folder = TestEnvironment::getHome().getChildFile (juce::CharPointer_UTF8 ("J\xc3\xbcrgen \xc3\x98rsted"));
    const auto document = folder.getChildFile ("Lumisca Manual.lumiscatest");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (document.replaceWithText ("a document"));
    const auto handler = folder.getChildFile ("viewer.exe");
    ASSERT_TRUE (StandInHandler::copyTo (handler));
    const StandInHandler::Association association (".lumiscatest", StandInHandler::commandFor (handler));

    const auto address = juce::URL (document).toString (false);
    // Without an encoded space in the address, the comparison at the end would not show that
    // anything was decoded.
    ASSERT_TRUE (address.startsWith ("file:") && address.contains ("%20")) << address;

    EXPECT_TRUE (DocumentLauncher::openAndWait (address, 0, {}));
    // The program's record may turn up after the launcher has returned.
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return ! StandInHandler::received (handler).isEmpty(); }, 20000));
    EXPECT_EQ (StandInHandler::received (handler).joinIntoString ("\n"), document.getFullPathName());
}
#endif
