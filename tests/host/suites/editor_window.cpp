// The plug-in window as a user meets it in a host: opened in a real window, driven by real X
// input, photographed, and closed and opened again while audio plays.

#include "../AudioThread.h"
#include "../EditorWindow.h"
#include "../HostSuite.h"
#include "../WindowTestHelpers.h"
#include "../XInput.h"

#include "editor/EditorLayout.h"

using namespace host;

namespace
{
    int channelDistance (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()));
    }

    /** The window's rows as drawn: every inset panel's outline shows on the background, and the
        margin just outside it is the window background. */
    juce::String rowsMissingIn (const juce::Image& shot, const EditorLayout::Cells& cells)
    {
        const auto background = juce::Colour (0xff03080d);
        juce::StringArray missing;

        const std::pair<const char*, juce::Rectangle<int>> panels[] = { { "spacetime", cells.spacetime }, { "spectral", cells.spectral },
                                                                        { "control", cells.control }, { "main content", cells.mainContent },
                                                                        { "output", cells.output } };
        for (const auto& [name, cell] : panels)
        {
            const auto edge = juce::Point<int> (cell.getCentreX(), cell.getY());
            const bool outlined = channelDistance (shot.getPixelAt (edge.x, edge.y), background) >= 4;
            const bool marginClear = channelDistance (shot.getPixelAt (edge.x, edge.y - 4), background) < 4;

            if (cell.isEmpty() || ! outlined || ! marginClear)
                missing.add (name);
        }

        return missing.joinIntoString (", ");
    }

    /** Photographs the window until its rows show (the first frames may take a moment under
        load); what is still missing after a few seconds, or an empty text. */
    juce::String screenshotOfRows (const EditorWindow& window, const juce::File& png, float scale)
    {
        juce::String missing;

        for (int attempt = 0; attempt < 20; ++attempt)
        {
            const auto size = window.getSize();
            missing = window.screenshot (png) ? rowsMissingIn (xinput::loadScreenshot (png), EditorLayout::computeCells (size.x, size.y, scale, true))
                                              : juce::String ("no screenshot");
            if (missing.isEmpty())
                break;

            pump (250);
        }

        return missing;
    }

    juce::Rectangle<int> mainDisplayUserArea()
    {
        auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        return display != nullptr ? display->userArea : juce::Rectangle<int>();
    }
}

HOST_SUITE (editor_window)
{
    auto& checks = context.checks;

    auto instance = createInstanceForWindowSuite (context);
    if (instance == nullptr)
        return;
    checks.expect (instance->hasEditor(), "has an editor");

    {
        EditorWindow window (*instance);
        checks.expect (window.isOpen(), "editor opened in a window");
        if (! window.isOpen())
            return;

        const juce::Point<int> designSize (840, 644);
        checks.expect (window.waitForSize (designSize), "the window is 840 x 644 at 100 % (" + window.getSize().toString() + ")");

        const auto shot = context.screenshotFile ("editor-100.png");
        const auto missing = screenshotOfRows (window, shot, 1.0f);
        checks.expect (missing.isEmpty(), "at 100 % the window shows its visualiser row and its three panels: " + shot.getFullPathName()
                                              + (missing.isEmpty() ? juce::String() : " (missing: " + missing + ")"));

        // Every zoom of the combo, the largest one kept inside the display.
        const std::pair<int, float> zooms[] = { { 2, 1.25f }, { 3, 1.5f }, { 4, 2.0f }, { 0, 0.85f }, { 1, 1.0f } };
        float scale = 1.0f;

        for (auto [item, newScale] : zooms)
        {
            window.chooseZoom (scale, item);
            const auto expected = EditorLayout::windowSizeForScale (newScale, true, mainDisplayUserArea());
            const bool sized = window.waitForSize (expected);
            checks.expect (sized, "zoom " + juce::String (juce::roundToInt (newScale * 100)) + " % from the header's combo gives "
                                      + expected.toString() + " (" + window.getSize().toString() + ")");
            if (! sized)
                break;

            scale = newScale;
            pump (300);

            if (newScale == 2.0f)
            {
                const auto big = context.screenshotFile ("editor-200.png");
                const auto missingAt200 = screenshotOfRows (window, big, 2.0f);
                checks.expect (missingAt200.isEmpty(), "at 200 % the rows keep their places: " + big.getFullPathName()
                                                           + (missingAt200.isEmpty() ? juce::String() : " (missing: " + missingAt200 + ")"));
            }
        }
    }

    // Closing and opening the window while the host keeps playing.
    {
        AudioThread audio (*instance);

        for (int round = 0; round < 3; ++round)
        {
            EditorWindow window (*instance, { 60, 40 });
            checks.expect (window.isOpen() && window.waitForSize ({ 840, 644 }),
                           "reopened while audio plays (round " + juce::String (round + 1) + "), at 100 % again");
            pump (200);
        }

        const auto before = audio.blocks.load();
        pump (200);
        checks.expect (audio.blocks.load() > before, "audio kept flowing through the window's comings and goings");
    }

    instance->releaseResources();
}
