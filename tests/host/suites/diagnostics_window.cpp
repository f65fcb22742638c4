// The diagnostics report through a real window: the '#' key writes one standard report however
// long it is held, Help > Gather Diagnostics opens the "Diagnostics" window, whose Copy, privacy
// toggle, Save and Close work with real clicks, and the window goes with the editor.

#include "../EditorWindow.h"
#include "../HostSuite.h"
#include "../WindowTestHelpers.h"
#include "../XInput.h"

#include "core/UserDataFolder.h"
#include "editor/EditorLayout.h"

using namespace host;

namespace
{
    juce::Array<juce::File> reportFiles()
    {
        auto files = diagnosticsFolder().findChildFiles (juce::File::findFiles, false, "system-diagnostics-*.txt");
        files.sort();
        return files;
    }

    /** Counts the key presses that reach it. */
    struct KeyCounter : public juce::Component
    {
        KeyCounter() { setWantsKeyboardFocus (true); setSize (200, 100); }
        bool keyPressed (const juce::KeyPress&) override { ++presses; return true; }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
        int presses = 0;
    };

    /** What a standard report must show, and must not. */
    juce::String problemsOfStandardReport (const juce::String& text)
    {
        juce::StringArray problems;
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
        const auto logon = juce::SystemStats::getLogonName().trim();

        if (! text.startsWith ("Lumisca Diagnostic Report\n=========================\nGenerated:    "))
            problems.add ("the first lines are not the report's");
        if (! text.contains ("\nPrivacy mode: standard\n"))
            problems.add ("not in standard privacy");
        if (text.contains (home))
            problems.add ("the home folder " + home + " shows");
        if (logon.length() >= 3 && text.containsWholeWordIgnoreCase (logon))
            problems.add ("the login name shows");
        if (const auto computer = juce::SystemStats::getComputerName(); computer.length() >= 3 && text.containsWholeWordIgnoreCase (computer))
            problems.add ("the computer's name shows");
        for (auto* section : { "[report]", "[plugin]", "[host]", "[audio_context]", "[cpu]", "[memory]", "[gpu]", "[os]",
                               "[identity]", "[displays]", "[disks]" })
            if (! text.contains (juce::String ("\n") + section + "\n"))
                problems.add (juce::String ("no ") + section);

        return problems.joinIntoString ("; ");
    }

    /** The diagnostics window's 760 x 520 content on the screen, when it is the topmost window:
        inside a frame where the system draws one (Windows), the whole window where not. */
    juce::Rectangle<int> diagnosticsWindowBounds()
    {
        const auto top = xinput::topmostWindowBounds();
        const auto border = (top.getWidth() - 760) / 2;
        const auto title = top.getHeight() - 520 - 2 * border;
        if (top.getWidth() < 760 || border > 12 || title < 0 || title > 40)
            return {};

        return { top.getX() + border, top.getY() + border + title, 760, 520 };
    }

    /** Help > Gather Diagnostics, with real clicks; the window's screen bounds once it shows. */
    juce::Rectangle<int> openDiagnosticsFromTheHelpMenu (EditorWindow& window)
    {
        const auto size = window.getSize();
        const auto cells = EditorLayout::computeCells (size.x, size.y, 1.0f, size.y > 600);
        const auto button = EditorLayout::computeHeaderCells (cells.header.getWidth(), cells.header.getHeight(), 1.0f).helpButton;
        // A loaded machine may take a while to show the menu, and the window after the click.
        juce::Rectangle<int> menu;
        for (int attempt = 0; attempt < 2 && menu.isEmpty(); ++attempt)
        {
            xinput::click (window.centreOnScreen (button + cells.header.getPosition()));
            pumpUntil ([&] { const auto top = xinput::topmostWindowBounds();
                             menu = top.getWidth() < 600 ? top : juce::Rectangle<int>();
                             return ! menu.isEmpty(); }, 8000);
        }
        pump (200);

        // Online Help, Manual, a 10 px separator, Gather Diagnostics, Show Rooms Help.
        const auto top = menu.getY() + (menu.getHeight() - (4 * 32 + 10)) / 2;
        xinput::click ({ menu.getX() + menu.getWidth() / 3, top + 2 * 32 + 10 + 16 });

        juce::Rectangle<int> bounds;
        pumpUntil ([&] { return ! (bounds = diagnosticsWindowBounds()).isEmpty(); }, 8000);
        return bounds;
    }

    /** Clicks Copy and reads the clipboard back. */
    juce::String copyReport (juce::Rectangle<int> dialog)
    {
        xinput::click (dialog.getPosition() + juce::Point<int> (52, 492));
        return xinput::readClipboardText().replace ("\r\n", "\n");
    }

    /** Waits until Copy gives a report in the given privacy mode (it is gathered in the background). */
    juce::String waitForReport (juce::Rectangle<int> dialog, const juce::String& mode)
    {
        juce::String text;
        pumpUntil ([&] { text = copyReport (dialog); return text.contains ("\nPrivacy mode: " + mode + "\n"); }, 8000);
        return text;
    }
}

HOST_SUITE (diagnostics_window)
{
    auto& checks = context.checks;

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr || ! xinput::isAvailable())
    {
        checks.expect (false, "a display with the XTest extension");
        return;
    }

    // The server repeats a held key; without that the hold below would prove nothing.
    {
        KeyCounter counter;
        juce::DocumentWindow keyWindow ("keys", juce::Colours::black, 0);
        keyWindow.setUsingNativeTitleBar (false);
        keyWindow.setTitleBarHeight (0);
        keyWindow.setContentNonOwned (&counter, true);
        keyWindow.setTopLeftPosition ({ 1200, 700 });
        keyWindow.setVisible (true);
        pump (300);
        xinput::click (counter.getScreenBounds().getCentre());
        xinput::holdKey ("a", 1500);
        checks.expect (counter.presses > 2, "a held key repeats (" + juce::String (counter.presses) + " presses)");
    }

    auto instance = context.createInstance (48000.0, 512);
    if (instance == nullptr)
        return;
    instance->prepareToPlay (48000.0, 512);

    std::optional<EditorWindow> window;
    window.emplace (*instance, juce::Point<int> (40, 40));
    checks.expect (window->isOpen() && window->waitForSize ({ 840, 644 }), "the window opens");
    if (! window->isOpen())
        return;

    // The keys go to the window once the user has clicked into it (between the logos).
    xinput::click (window->toScreen ({ 250, 30 }));
    pump (200);

    diagnosticsFolder().deleteRecursively();
    xinput::holdKey ("numbersign", 1500);
    pumpUntil ([] { return reportFiles().size() >= 1; }, 8000);
    pump (1000);

    const auto reports = reportFiles();
    checks.expect (reports.size() == 1, "holding '#' writes exactly one report (" + juce::String (reports.size()) + ")");

    if (! reports.isEmpty())
    {
        juce::MemoryBlock bytes;
        reports[0].loadFileAsData (bytes);
        const auto raw = bytes.toString();
        const auto crlfOnly = raw.contains ("\r\n") && ! raw.replace ("\r\n", "").containsAnyOf ("\r\n");
        checks.expect (crlfOnly && ! raw.startsWith ("\xef\xbb\xbf"), "the report has CRLF line ends and no byte-order mark");

        const auto problems = problemsOfStandardReport (raw.replace ("\r\n", "\n"));
        checks.expect (problems.isEmpty(), "the '#' report starts with its header and keeps the user private" + (problems.isEmpty() ? juce::String() : ": " + problems));
    }

    window->screenshot (context.screenshotFile ("diagnostics-key-toast.png"));

    // A press that follows the key's release within a moment is taken for a key repeat, and a
    // loaded message thread may see the hold's release late: a press that brings no report is
    // made again, as a user would.
    for (int press = 1; press <= 3; ++press)
    {
        xinput::pressKey ("numbersign");

        if (pumpUntil ([] { return reportFiles().size() >= 2; }, 8000))
            break;

        checks.note ("no second report within 8 s of press " + juce::String (press));
    }
    const auto afterPress = reportFiles();
    checks.expect (afterPress.size() == 2 && reports.size() == 1 && afterPress.contains (reports[0]),
                   "a second press writes a second report beside the first (" + juce::String (afterPress.size()) + " reports)");

    // Help > Gather Diagnostics.
    auto dialog = openDiagnosticsFromTheHelpMenu (*window);
    checks.expect (! dialog.isEmpty(), "Help > Gather Diagnostics opens a 760 x 520 window (topmost "
                                           + xinput::topmostWindowBounds().toString() + ")");
    if (dialog.isEmpty())
        return;

    const auto standard = waitForReport (dialog, "standard");
    xinput::screenshot (context.screenshotFile ("diagnostics-window-standard.png"), dialog);
    const auto standardProblems = problemsOfStandardReport (standard);
    checks.expect (standard.isNotEmpty() && standardProblems.isEmpty(),
                   "Copy puts the whole standard report on the clipboard" + (standardProblems.isEmpty() ? juce::String() : ": " + standardProblems));

    // The privacy toggle: a full report names the user, and turning it off again hides them.
    xinput::click (dialog.getPosition() + juce::Point<int> (24, 26));
    const auto full = waitForReport (dialog, "full");
    xinput::screenshot (context.screenshotFile ("diagnostics-window-full.png"), dialog);
    checks.expect (full.contains ("\n  logon_name     : " + juce::SystemStats::getLogonName() + "\n")
                       && full.endsWith ("\n    path           : " + diagnosticsFolder().getParentDirectory().getFullPathName()),
                   "the toggle turns the report full: identity and paths");

    xinput::click (dialog.getPosition() + juce::Point<int> (24, 26));
    checks.expect (waitForReport (dialog, "standard").contains ("\n  redacted : yes\n"), "and off again: standard");

    // Save: the chooser proposes a fresh report file in the diagnostics folder; Return takes it.
    const auto underneath = xinput::topmostWindowBounds();
    xinput::click (dialog.getPosition() + juce::Point<int> (140, 492));
    [[maybe_unused]] const auto chooser = xinput::waitForWindowOver (underneath);
    xinput::screenshot (context.screenshotFile ("diagnostics-save-chooser.png"));
   #if defined (_WIN32)
    // Under Wine the system's dialog shows without the keyboard focus: a click into its name box
    // (in the middle of its foot; the types are to the right) gives it, as a user's would.
    xinput::click ({ chooser.getCentreX(), chooser.getBottom() - 44 });
   #endif
    xinput::pressKey ("Return");
    pumpUntil ([] { return reportFiles().size() >= 3; }, 8000);
    pump (300);
    xinput::screenshot (context.screenshotFile ("diagnostics-window-saved.png"), dialog);

    juce::File saved;
    for (const auto& f : reportFiles())
        if (f != reports[0] && f.loadFileAsString().contains ("\r\n[identity]\r\n  redacted : yes"))
            saved = f.getLastModificationTime() > saved.getLastModificationTime() ? f : saved;
    checks.expect (reportFiles().size() == 3 && saved.existsAsFile(),
                   "Save writes the shown report into the diagnostics folder (" + juce::String (reportFiles().size()) + " reports)");

    // Close ends the window.
    xinput::click (dialog.getPosition() + juce::Point<int> (708, 492));
    pump (500);
    checks.expect (diagnosticsWindowBounds().isEmpty(), "Close ends the window");

    // So does Escape.
    dialog = openDiagnosticsFromTheHelpMenu (*window);
    checks.expect (! dialog.isEmpty(), "the window opens again");
    xinput::pressKey ("Escape");
    pump (500);
    checks.expect (diagnosticsWindowBounds().isEmpty(), "Escape ends the window");

    // A window left open goes with the editor.
    dialog = openDiagnosticsFromTheHelpMenu (*window);
    checks.expect (! dialog.isEmpty(), "and opens once more");
    window.reset();
    pump (500);
    checks.expect (diagnosticsWindowBounds().isEmpty() && xinput::topmostWindowBounds().getWidth() != 840,
                   "closing the editor closes its diagnostics window (topmost " + xinput::topmostWindowBounds().toString() + ")");
}
