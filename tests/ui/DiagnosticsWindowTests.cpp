/*
 * Drives a DiagnosticsReportComponent without a window and checks its report, its save and its
 * save dialog through the component's own members. Reports and saves finish only while messages
 * run, so the tests start something, pump the message loop until a condition holds, then look at
 * the result. ASSERT stops a test whose wait gave up, since what follows would then check an
 * unfinished state. The dialog test is built on Linux only.
 */
#include "editor/DiagnosticsReportComponent.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    DiagnosticsContext someContext()
    {
        DiagnosticsContext c;
        c.version = "1.0.0";
        c.wrapperType = "VST3";
        return c;
    }
}

TEST (DiagnosticsWindow, GathersInTheBackgroundAndShowsOnlyTheNewestReport)
{
    // Declared before the component, whose callback refers to it, so that it outlives the
    // component.
    int asked = 0;
    DiagnosticsReportComponent component ([&] { ++asked; return someContext(); });
    component.setSize (720, 480);

    // The constructor asks for the context itself: the count is 1 before any message has run.
    EXPECT_EQ (asked, 1);
    EXPECT_TRUE (component.isGathering());
    EXPECT_FALSE (component.copyButton.isEnabled());

    // A toggle while the first report is still on its way: only the full one shows.
    component.personalInfoToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (asked, 2);

    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return ! component.isGathering(); }, 10000));
    // Gives the older, superseded report time to arrive late. If it replaced the newer one, the
    // "full" line below would be missing.
    TestEnvironment::pumpMessagesFor (200);

    EXPECT_TRUE (component.reportView.getText().contains ("\nPrivacy mode: full\n"));
    EXPECT_TRUE (component.copyButton.isEnabled());
    EXPECT_TRUE (component.saveButton.isEnabled());
    EXPECT_FALSE (component.personalInfoToggleText().containsIgnoreCase ("mail"));
}

TEST (DiagnosticsWindow, SaveTellsWhereTheReportWentOrWhyItCouldNot)
{
    DiagnosticsReportComponent component ([] { return someContext(); });
    component.setSize (720, 480);
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return ! component.isGathering(); }, 10000));

    const auto target = TestEnvironment::getHome().getChildFile ("saved-report.txt");
    component.saveReportTo (target);
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return component.toast.isToastVisible(); }, 5000));
    EXPECT_EQ (component.toast.getMessage(), "Report saved to " + target.getFullPathName());
    // The view holds "\n" line ends and the saved file "\r\n", so the view's text is converted
    // before comparing.
    EXPECT_EQ (target.loadFileAsString(), component.reportView.getText().replace ("\n", "\r\n"));

    // A regular file stands where the report's folder would have to be, so the save fails whatever
    // rights the user has.
    const auto blocked = TestEnvironment::getHome().getChildFile ("not-a-folder");
    blocked.replaceWithText ("x");
    // Without this the wait below could be satisfied by the toast of the first save.
    component.toast.hideToast();
    component.saveReportTo (blocked.getChildFile ("report.txt"));
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return component.toast.isToastVisible(); }, 5000));
    EXPECT_TRUE (component.toast.getMessage().startsWith ("The report could not be saved to " + blocked.getChildFile ("report.txt").getFullPathName() + ": "));
    EXPECT_EQ (component.toast.getLevel(), DiagnosticLog::error);
}

#if JUCE_LINUX
TEST (DiagnosticsWindow, TheSaveDialogCountsAsOpenUntilItIsAnsweredOrClosesWithTheWindow)
{
    // Here the dialog is the window's own (no desktop dialog program is installed), so it shows on
    // the desktop beside the window.
    auto dialogsShown = []
    {
        int n = 0;

        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)) != nullptr)
                ++n;

        return n;
    };

    auto component = std::make_unique<DiagnosticsReportComponent> ([] { return someContext(); });
    component->setSize (720, 480);
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return ! component->isGathering(); }, 10000));

    using TessvaneDSP::SystemFileChooser;

    // Answered: the windows hear that no system dialog is open any more.
    component->saveButton.triggerClick();
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return dialogsShown() == 1; }, 5000));
    EXPECT_TRUE (SystemFileChooser::isAnySystemDialogOpen());

    // Counts down, so that a box leaving the desktop during the loop does not shift those still to
    // be visited. The result 0 is what JUCE gives for a dismissed dialog.
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)))
            box->exitModalState (0);

    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([] { return ! SystemFileChooser::isAnySystemDialogOpen(); }, 5000));

    // Still open when the window goes: it closes with it, and counts as closed.
    component->saveButton.triggerClick();
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return dialogsShown() == 1; }, 5000));
    EXPECT_TRUE (SystemFileChooser::isAnySystemDialogOpen());

    component.reset();
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return dialogsShown() == 0; }, 2000)) << "the save dialog outlived its window";
    // Checked without another wait: the count must already be down once the dialog has gone.
    EXPECT_FALSE (SystemFileChooser::isAnySystemDialogOpen());
}
#endif
