// The header's Help menu driven by real clicks in a real window: Online Help and Manual hand
// their address to the system's handler (a stand-in that records what it is given: on Linux the
// `xdg-open` first on PATH, on Windows the shell's association for PDF documents and https), the
// manual in a profile named with accented letters, a warning shows when there is no handler, and
// Show Rooms Help opens the rooms help, which closes from its Close button and from Escape, at
// 100 % and at 200 %.

#include "../EditorWindow.h"
#include "../HostSuite.h"
#include "../WindowTestHelpers.h"
#include "../XInput.h"

#include "core/UserDataFolder.h"
#include "editor/EditorLayout.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/StandInHandler.h"

#include <limits>
#include <optional>

using namespace host;

namespace
{
    enum HelpItem { onlineHelp, manual, gatherDiagnostics, roomsHelp };

    /** While it lives, `program` is the system's handler for the plug-in's launches (it runs in
        this process); a program that is not there leaves it none. Linux: the `xdg-open` in the
        program's folder, first on PATH, or the only one there when there is no program. Windows:
        the shell's association for the manual's type and for https. */
    class SystemHandler
    {
    public:
        explicit SystemHandler (const juce::File& program)
          #if defined (_WIN32)
            : pdf (".pdf", StandInHandler::commandFor (program)), https ("https", StandInHandler::commandFor (program))
          #else
            : path ("PATH", program.getParentDirectory().getFullPathName()
                                + (program.existsAsFile() ? ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}) : juce::String()))
          #endif
        {
        }

    private:
       #if defined (_WIN32)
        StandInHandler::Association pdf, https;
       #else
        EnvironmentVariable::Scoped path;
       #endif
    };

    /** The stand-in handler's name: what Linux looks for on PATH, a program's name on Windows. */
    #if defined (_WIN32)
    constexpr const char* handlerName = "viewer.exe";
    #else
    constexpr const char* handlerName = "xdg-open";
    #endif

    /** Puts a manual in place. On Linux it could be run (a copy of the stand-in handler, which
        would log its run), to show that it never is. On Windows it is a document only: the shell
        opens a document by its type, but Wine's first starts any program it is handed, whatever
        its name. */
    bool installManual (const juce::File& manual)
    {
        if (! manual.getParentDirectory().createDirectory())
            return false;

       #if defined (_WIN32)
        return manual.replaceWithText ("%PDF-1.4\n");
       #else
        return StandInHandler::copyTo (manual);
       #endif
    }

    /** What the handler is given for a local document: Linux's handler takes a file address,
        Windows' shell the document's own path. */
    juce::String addressOf (const juce::File& document)
    {
       #if defined (_WIN32)
        return document.getFullPathName();
       #else
        return juce::URL (document).toString (false);
       #endif
    }

    juce::Rectangle<int> bodyCells (const EditorWindow& window, float scale, juce::Rectangle<int> EditorLayout::Cells::*cell)
    {
        const auto size = window.getSize();
        return EditorLayout::computeCells (size.x, size.y, scale, true).*cell;
    }

    /** Help > item with real clicks: the menu's four items of 32 px around a 10 px separator. */
    void chooseHelpItem (EditorWindow& window, float scale, HelpItem item)
    {
        const auto header = bodyCells (window, scale, &EditorLayout::Cells::header);
        const auto button = EditorLayout::computeHeaderCells (header.getWidth(), header.getHeight(), scale).helpButton;
        const auto underneath = xinput::topmostWindowBounds();
        xinput::click (window.centreOnScreen (button + header.getPosition()));

        const auto menu = xinput::waitForWindowOver (underneath);
        const auto itemHeight = (int) (32.0f * scale);
        const auto separator = (int) (10.0f * scale);
        const auto top = menu.getY() + (menu.getHeight() - 4 * itemHeight - separator) / 2;
        const auto y = top + (int) item * itemHeight + (item >= gatherDiagnostics ? separator : 0) + itemHeight / 2;
        xinput::clickMenuItem ({ menu.getX() + menu.getWidth() / 3, y });
    }

    /** Share of pixels in an area whose colour differs clearly between two screenshots. */
    double changedShare (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int changed = 0, all = 0;
        for (int y = area.getY(); y < area.getBottom(); y += 2)
        {
            for (int x = area.getX(); x < area.getRight(); x += 2)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                changed += juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                       std::abs (p.getBlue() - q.getBlue())) > 24 ? 1 : 0;
                ++all;
            }
        }
        return all > 0 ? (double) changed / all : 0.0;
    }

    /** Share of pixels brighter than undimmed panel text shows through a dialog's backdrop. */
    double brightShare (const juce::Image& image, juce::Rectangle<int> area)
    {
        int bright = 0, all = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x, ++all)
                bright += image.getPixelAt (x, y).getBrightness() > 0.15f ? 1 : 0;
        return all > 0 ? (double) bright / all : 0.0;
    }

    double sampledBrightness (const juce::Image& image, juce::Rectangle<int> area)
    {
        double sum = 0.0;
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); y += 2)
            for (int x = area.getX(); x < area.getRight(); x += 2, ++count)
                sum += image.getPixelAt (x, y).getBrightness();
        return count > 0 ? sum / count : 0.0;
    }

    /** Pixels of the warning colour in the footer's middle, where the toast strip scrolls. */
    int warningPixelsInFooter (const EditorWindow& window, const juce::File& png)
    {
        if (! window.screenshot (png))
            return -1;

        const auto shot = xinput::loadScreenshot (png);
        const auto footer = bodyCells (window, 1.0f, &EditorLayout::Cells::footer);
        const auto strip = footer.withTrimmedLeft (footer.getWidth() / 4).withTrimmedRight (footer.getWidth() / 4);
        const auto warning = juce::Colour (0xffcc731a);
        int count = 0;
        for (int y = strip.getY(); y < strip.getBottom(); ++y)
        {
            for (int x = strip.getX(); x < strip.getRight(); ++x)
            {
                const auto p = shot.getPixelAt (x, y);
                count += std::abs (p.getRed() - warning.getRed()) < 40 && std::abs (p.getGreen() - warning.getGreen()) < 40
                                 && std::abs (p.getBlue() - warning.getBlue()) < 40 ? 1 : 0;
            }
        }
        return count;
    }

    /** Opens the rooms help, checks it shows over dimmed panels, closes it with its Close button
        or Escape, and checks the window is as before. */
    void checkRoomsHelp (HostContext& context, EditorWindow& window, float scale, bool closeWithEscape)
    {
        auto& checks = context.checks;
        const auto percent = juce::String (juce::roundToInt (scale * 100.0f)) + " %";
        const auto size = window.getSize();
        const auto body = bodyCells (window, scale, &EditorLayout::Cells::body);
        const auto panel = EditorLayout::computeRoomsHelpBounds (size.x, body, scale);
        const auto outside = body.withLeft (panel.getRight() + 4);   // the backdrop beside the panel

        const auto beforePng = context.screenshotFile ("rooms-help-before-" + juce::String (juce::roundToInt (scale * 100.0f)) + ".png");
        const auto openPng = context.screenshotFile ("rooms-help-" + juce::String (juce::roundToInt (scale * 100.0f)) + ".png");
        const auto afterPng = context.screenshotFile ("rooms-help-after-" + juce::String (juce::roundToInt (scale * 100.0f)) + ".png");

        // The pointer rests on the header's empty middle, so no control under it lights up or
        // shows its tooltip in one photograph and not in another.
        const auto header = bodyCells (window, scale, &EditorLayout::Cells::header);
        const auto rest = [&] { xinput::moveTo (window.toScreen ({ header.getX() + header.getWidth() * 7 / 10, header.getCentreY() })); };
        rest();

        // A slow build may still be painting the zoomed window: photograph it until it holds still.
        const auto shot = [&window] (const juce::File& png) { window.screenshot (png); return xinput::loadScreenshot (png); };
        auto before = shot (beforePng);
        pumpUntil ([&] { auto again = shot (beforePng); std::swap (before, again); return changedShare (before, again, body) < 0.002; }, 8000);

        chooseHelpItem (window, scale, roomsHelp);

        // The window is dark, as is the panel: its text and frame change about a sixth of it.
        juce::Image open;
        const auto shows = [&] { return changedShare (before, open, panel) > 0.08; };
        const auto darkened = [&] { return sampledBrightness (open, outside) < sampledBrightness (before, outside) * 0.92; };
        pumpUntil ([&] { open = shot (openPng); return shows() && darkened(); }, 8000);
        checks.expect (shows(), "at " + percent + " Show Rooms Help opens the help in the middle of the window: " + openPng.getFullPathName());
        checks.expect (darkened(), "at " + percent + " the panels around the help are darkened");

        // The help dims the control panel beside it for as long as it shows, not only at first:
        // a second later nothing there is brighter than dimmed text under the backdrop.
        const auto control = bodyCells (window, scale, &EditorLayout::Cells::control);
        const auto beside = control.withRight (juce::jmin (control.getRight(), panel.getX() - 4));
        pump (1000);
        const auto later = shot (context.screenshotFile ("rooms-help-later-" + juce::String (juce::roundToInt (scale * 100.0f)) + ".png"));
        checks.expect (brightShare (later, beside) < 0.002, "at " + percent + " a second later the control panel beside the help is still dimmed ("
                                                                + juce::String (brightShare (later, beside), 4) + " of it bright)");

        juce::Image after;
        const auto closedAsBefore = [&]
        {
            after = shot (afterPng);
            return changedShare (before, after, panel) < 0.02 && changedShare (before, after, outside) < 0.02;
        };
        bool closed = false;

        if (closeWithEscape)
        {
            // The keys go where the window system's keyboard focus is: the plug-in's window must
            // have it (a user clicks into a window before typing; here the click lands on the
            // header's empty middle).
            rest();
            const auto headerMiddle = window.toScreen ({ header.getX() + header.getWidth() * 7 / 10, header.getCentreY() });
            const auto hasKeyboard = [&] { return window.screenBounds().contains (xinput::focusedWindowBounds()); };
            if (! hasKeyboard())
            {
                xinput::click (headerMiddle);
                pumpUntil (hasKeyboard, 8000);
            }
            checks.expect (hasKeyboard(), "at " + percent + " the plug-in's window has the keyboard (focus on " + xinput::focusedWindowBounds().toString() + ")");
            closed = pressKeyUntil (checks, headerMiddle, "Escape", closedAsBefore);
        }
        else
        {
            // The Close button sits right-aligned in the bottom row of the panel's content.
            const auto inset = juce::roundToInt (16.0f * scale);
            const auto row = juce::roundToInt (34.0f * scale);
            xinput::click (window.toScreen ({ panel.getRight() - inset - juce::roundToInt (40.0f * scale), panel.getBottom() - inset - row / 2 }));
            rest();
            closed = pumpUntil (closedAsBefore, 8000);
        }

        const auto how = closeWithEscape ? "Escape" : "its Close button";
        checks.expect (closed, "at " + percent + " " + how + " closes the help and the panels are as before (" + afterPng.getFullPathName() + ")");
    }
}

HOST_SUITE (help_menu_window)
{
    auto& checks = context.checks;

    auto instance = createInstanceForWindowSuite (context);
    if (instance == nullptr)
        return;

    EditorWindow window (*instance, { 40, 40 });
    checks.expect (window.isOpen() && window.waitForSize ({ 840, 644 }), "the window opened at 840 x 644");
    if (! window.isOpen())
        return;

    // A copy of the stand-in handler records each address it is given, one per line.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("lumisca-help", "");
    const auto handler = scratch.getChildFile ("bin").getChildFile (handlerName);
    const auto missingHandler = scratch.getChildFile ("empty").getChildFile (handlerName);
    handler.getParentDirectory().createDirectory();
    missingHandler.getParentDirectory().createDirectory();
    checks.expect (StandInHandler::copyTo (handler), "the stand-in handler is in place: " + handler.getFullPathName());

    // The n-th address the handler was given, once it has been (empty when it was not in time).
    const auto opened = [&] (int n)
    {
        pumpUntil ([&] { return StandInHandler::received (handler).size() >= n; }, 8000);
        return StandInHandler::received (handler)[n - 1];
    };

    const auto manualFile = UserDataFolder::getLumiscaFolder().getChildFile ("Lumisca-Manual.pdf");
    manualFile.deleteFile();

    {
        const SystemHandler installed (handler);

        chooseHelpItem (window, 1.0f, onlineHelp);
        const auto support = opened (1);
        checks.expect (support == "https://www.tessvanedsp.com/support/lumisca", "Online Help opens the support page (" + support + ")");

        chooseHelpItem (window, 1.0f, manual);
        const auto online = opened (2);
        checks.expect (online == "https://www.tessvanedsp.com/manual/lumisca/", "Manual without a local manual opens the online manual (" + online + ")");

        // The installed manual, in a profile named with accented letters, reaches the handler as
        // the handler takes it (on Windows its plain path: no file address, no percent-encoding).
        checks.expect (! juce::CharPointer_ASCII::isValidString (manualFile.getFullPathName().toRawUTF8(), std::numeric_limits<int>::max()),
                       "the manual's path has letters beyond ASCII: " + manualFile.getFullPathName());
        checks.expect (installManual (manualFile), "the manual is installed");

        chooseHelpItem (window, 1.0f, manual);
        const auto local = opened (3);
        checks.expect (local == addressOf (manualFile), "Manual with the installed manual opens that file (" + local + ")");
       #if ! defined (_WIN32)
        pump (300);
        checks.expect (StandInHandler::received (manualFile).isEmpty(), "the manual file itself is never run");
       #endif
    }

    {
        // No handler (none on PATH; an association whose program is gone): nothing is opened
        // and a warning scrolls through the footer.
        const auto png = context.screenshotFile ("help-no-handler.png");
        pumpUntil ([&] { return warningPixelsInFooter (window, png) == 0; }, 20000);   // start-up toasts go first
        const auto linesBefore = StandInHandler::received (handler).size();

        std::optional<SystemHandler> none (std::in_place, missingHandler);
        chooseHelpItem (window, 1.0f, manual);
       #if ! defined (_WIN32)
        none.reset();   // the screenshots need ImageMagick
       #endif

        checks.expect (pumpUntil ([&] { return warningPixelsInFooter (window, png) > 20; }, 8000),
                       "without a handler Manual shows a warning in the footer: " + png.getFullPathName());
        checks.expect (StandInHandler::received (handler).size() == linesBefore, "and nothing was opened");
    }

    checkRoomsHelp (context, window, 1.0f, false);
    checkRoomsHelp (context, window, 1.0f, true);

    // 200 %, or the largest scale this display allows.
    window.chooseZoom (1.0f, 4);
    auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto largeScale = EditorLayout::fittedScale (2.0f, true, display->userArea);
    const auto large = EditorLayout::windowSizeAtScale (largeScale, true);
    const auto zoomed = window.waitForSize (large);
    checks.expect (zoomed, "zoom 200 % (" + window.getSize().toString() + ")");
    checkRoomsHelp (context, window, largeScale, true);

    manualFile.deleteFile();
    scratch.deleteRecursively();
}
