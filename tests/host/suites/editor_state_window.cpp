// The window following its host and its user: the visualiser row switched off in the settings,
// the "BYPASSED" state when blocks stop and its end when they resume, the keys reaching the
// window through real X input, and the window closed under an open pop-up menu.

#include "../AudioThread.h"
#include "../EditorWindow.h"
#include "../HostSuite.h"
#include "../WindowTestHelpers.h"
#include "../XInput.h"

#include "core/UserDataFolder.h"
#include "editor/EditorLayout.h"

using namespace host;

namespace
{
    /** The settings file as the plug-in reads it, written before the first instance of this
        process reads it. */
    void writeSettings (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        juce::XmlElement properties ("PROPERTIES");
        for (const auto& [key, text] : values)
        {
            auto* value = properties.createNewChildElement ("VALUE");
            value->setAttribute ("name", key);
            value->setAttribute ("val", text);
        }

        const auto file = UserDataFolder::getRoot().getChildFile ("TessvaneDSP").getChildFile ("Lumisca.settings");
        file.getParentDirectory().createDirectory();
        properties.writeTo (file);
    }

    /** Pixels of a screenshot area brighter than every channel threshold. */
    int brightPixels (const juce::Image& shot, juce::Rectangle<int> area, int threshold = 200)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = shot.getPixelAt (x, y);
                count += (c.getRed() > threshold && c.getGreen() > threshold && c.getBlue() > threshold) ? 1 : 0;
            }

        return count;
    }

    /** Mean brightness (0 .. 255) of a screenshot area. */
    double meanBrightness (const juce::Image& shot, juce::Rectangle<int> area)
    {
        double sum = 0.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = shot.getPixelAt (x, y);
                sum += (c.getRed() + c.getGreen() + c.getBlue()) / 3.0;
            }

        return area.isEmpty() ? 0.0 : sum / (double) (area.getWidth() * area.getHeight());
    }

    juce::Image photograph (const EditorWindow& window, const juce::File& png)
    {
        return window.screenshot (png) ? xinput::loadScreenshot (png) : juce::Image();
    }
}

HOST_SUITE (editor_state_window)
{
    auto& checks = context.checks;

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr || ! xinput::isAvailable())
    {
        checks.expect (false, "a display with the XTest extension");
        return;
    }

    // Another instance's settings menu hid the visualiser row earlier.
    writeSettings ({ { "show_visualizers", "0" } });

    auto instance = context.createInstance (48000.0, 512);
    if (instance == nullptr)
        return;

    instance->prepareToPlay (48000.0, 512);

    const juce::Point<int> size (840, 504);
    const auto cells = EditorLayout::computeCells (size.x, size.y, 1.0f, false);
    const auto pad = EditorLayout::computeMainContentCells (cells.mainContent.getWidth(), cells.mainContent.getHeight(), 1.0f).xyPad
                     + cells.mainContent.getPosition();
    const auto labelBand = pad.withSizeKeepingCentre (pad.getWidth(), 30);

    {
        EditorWindow window (*instance);
        checks.expect (window.isOpen() && window.waitForSize (size),
                       "with the row off in the settings the window opens at 840 x 504 (" + window.getSize().toString() + ")");
        if (! window.isOpen())
            return;

        // The keys go to the window once the user has clicked into it (between the logos).
        xinput::click (window.toScreen ({ 250, 30 }));
        pump (200);

        const auto monitorArea = juce::Rectangle<int> (500, 250).withCentre (juce::Point<int> (size.x / 2, size.y / 2));
        // Measured once the window has painted: a window only just mapped is still black.
        double before = 0.0;
        pumpUntil ([&] { before = meanBrightness (photograph (window, context.screenshotFile ("keys-before.png")), monitorArea);
                         return before > 1.0; }, 8000);
        const auto brightnessAfterKey = [&] (const char* png, std::function<bool (double)> expected)
        {
            // Frames may come late on a loaded machine, and now and then a key is lost there.
            double brightness = 0.0;
            pressKeyUntil (checks, window.toScreen ({ 250, 30 }), "grave", [&]
            {
                brightness = meanBrightness (photograph (window, context.screenshotFile (png)), monitorArea);
                return expected (brightness);
            });
            return brightness;
        };
        const auto shown = brightnessAfterKey ("keys-spectrum-monitor.png", [&] (double b) { return std::abs (b - before) > 1.0; });
        const auto hidden = brightnessAfterKey ("keys-after.png", [&] (double b) { return std::abs (b - before) < 0.5; });
        checks.expect (std::abs (shown - before) > 1.0 && std::abs (hidden - before) < 0.5,
                       "the backquote key shows the spectrum monitor and hides it again (mean brightness "
                           + juce::String (before, 2) + ", " + juce::String (shown, 2) + ", " + juce::String (hidden, 2) + ")");

        // '#' writes a diagnostics report without asking: into the diagnostics folder.
        diagnosticsFolder().deleteRecursively();
        xinput::pressKey ("numbersign");
        pump (1000);
        bool reportsNamedRight = true;
        for (const auto& f : diagnosticsFolder().findChildFiles (juce::File::findFiles, false))
            reportsNamedRight = reportsNamedRight && f.getFileName().startsWith ("system-diagnostics-");
        checks.expect (diagnosticsFolder().isDirectory() && reportsNamedRight,
                       "the '#' key reaches the window and writes into " + diagnosticsFolder().getFullPathName());

        // Blocks flow: no label. Blocks stop: after about 200 ms the label shows over the pad.
        // Blocks again: it goes.
        int playing = 0, stopped = 0, resumed = 0;
        // The editor's ticks and frames may come late on a loaded machine or in a slow build, and
        // a starved audio thread may leave a gap that rightly shows the label for a moment.
        const auto waitForLabel = [&] (const char* png, std::function<bool (int)> expected)
        {
            int bright = 0;
            pumpUntil ([&] { bright = brightPixels (photograph (window, context.screenshotFile (png)), labelBand); return expected (bright); }, 8000);
            return bright;
        };
        {
            AudioThread audio (*instance);
            pump (600);
            playing = waitForLabel ("bypass-playing.png", [] (int bright) { return bright <= 30; });
        }
        stopped = waitForLabel ("bypass-stopped.png", [&] (int bright) { return bright > 30 && bright > 3 * playing; });
        {
            AudioThread audio (*instance);
            resumed = waitForLabel ("bypass-resumed.png", [&] (int bright) { return stopped > 3 * bright; });

            // The host's bypass shows it while blocks keep flowing.
            if (auto* bypass = instance->getBypassParameter())
            {
                bypass->setValueNotifyingHost (1.0f);
                const auto bypassed = waitForLabel ("bypass-host.png", [&] (int bright) { return bright > 30 && bright > 3 * resumed; });
                bypass->setValueNotifyingHost (0.0f);
                checks.expect (bypassed > 30 && bypassed > 3 * resumed,
                               "the host's bypass shows \"BYPASSED\" while blocks flow (" + juce::String (bypassed) + " bright pixels)");
            }
        }

        checks.expect (stopped > 30 && stopped > 3 * playing,
                       "\"BYPASSED\" shows over the XY pad once blocks stop (" + juce::String (playing) + " bright pixels playing, "
                           + juce::String (stopped) + " stopped)");
        checks.expect (stopped > 3 * resumed, "\"BYPASSED\" goes when blocks resume (" + juce::String (resumed) + " bright pixels)");
    }

    // The window closed while a menu it opened is up: the menu goes with it.
    {
        EditorWindow window (*instance, { 60, 40 });
        const auto combo = EditorLayout::computeHeaderCells (cells.header.getWidth(), cells.header.getHeight(), 1.0f).zoomCombo;
        const auto windowBounds = xinput::topmostWindowBounds();
        xinput::click (window.centreOnScreen (combo));
        pump (300);
        const auto menu = xinput::topmostWindowBounds();
        checks.expect (menu != windowBounds, "the zoom menu opened");
    }
    pump (300);

    {
        EditorWindow window (*instance, { 60, 40 });
        checks.expect (window.isOpen() && window.waitForSize (size), "reopened after closing under its menu, at 840 x 504 again");
        pump (300);
        checks.expect (xinput::topmostWindowBounds() == window.screenBounds()
                           || xinput::topmostWindowBounds().contains (window.screenBounds()),
                       "no menu of the closed window is left on the screen");
    }

    instance->releaseResources();
}
