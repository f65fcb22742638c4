// The header's Settings menu driven by real clicks in a real window: a choice takes effect in
// this window at once and in a second window of the same process through the settings file; a
// convolver mode chosen while a tone plays changes the engine without a silent block.

#include "../EditorWindow.h"
#include "../HostSuite.h"
#include "../WindowTestHelpers.h"
#include "../XInput.h"

#include "core/UserDataFolder.h"
#include "editor/EditorLayout.h"

using namespace host;

namespace
{
    /** The middle of a row of a menu shown as the given top-level window. */
    juce::Point<int> menuRow (juce::Rectangle<int> menu, int row, int rows)
    {
        const auto itemHeight = 32;
        const auto top = menu.getY() + (menu.getHeight() - rows * itemHeight) / 2;
        return { menu.getX() + menu.getWidth() / 3, top + row * itemHeight + itemHeight / 2 };
    }

    /** Opens the Settings menu of the window; the menu's bounds. */
    juce::Rectangle<int> openSettingsMenu (EditorWindow& window)
    {
        const auto size = window.getSize();
        const auto cells = EditorLayout::computeCells (size.x, size.y, 1.0f, size.y > 600);
        const auto button = EditorLayout::computeHeaderCells (cells.header.getWidth(), cells.header.getHeight(), 1.0f).settingsButton;
        const auto underneath = xinput::topmostWindowBounds();
        xinput::click (window.centreOnScreen (button + cells.header.getPosition()));
        return xinput::waitForWindowOver (underneath);
    }

    /** Opens the submenu of a row: resting on it opens it, a click does when resting has not. */
    juce::Rectangle<int> openSubmenu (juce::Rectangle<int> menu, int row, int rows)
    {
        const auto item = menuRow (menu, row, rows);
        xinput::moveTo (item);
        auto submenu = xinput::waitForWindowOver (menu, 2000);
        if (submenu == menu)
        {
            xinput::click (item);
            submenu = xinput::waitForWindowOver (menu);
        }

        return submenu;
    }

    /** Settings > Appearance > Show visualizers, with real input. */
    void toggleVisualisersFromTheMenu (EditorWindow& window)
    {
        // Interaction, Appearance, Advanced; Show visualizers, Clean mode.
        const auto appearance = openSubmenu (openSettingsMenu (window), 1, 3);
        xinput::clickMenuItem (menuRow (appearance, 0, 2));
        pump (400);
    }

    /** Settings > Advanced > Convolver > the mode in `row` (of four), with real input. */
    void chooseConvolverMode (EditorWindow& window, int row)
    {
        const auto advanced = openSubmenu (openSettingsMenu (window), 2, 3);   // Convolver, Renderer
        const auto modes = openSubmenu (advanced, 0, 2);
        xinput::clickMenuItem (menuRow (modes, row, 4));
    }

    juce::String convolverModeSetting()
    {
        const auto file = UserDataFolder::getRoot().getChildFile ("TessvaneDSP").getChildFile ("Lumisca.settings");
        const auto xml = juce::parseXML (file);

        if (xml != nullptr)
            for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                if (value->getStringAttribute ("name") == "convolver_mode")
                    return value->getStringAttribute ("val");

        return {};
    }
}

HOST_SUITE (settings_menu_window)
{
    auto& checks = context.checks;

    if (! hasDisplayWithXTest (context))
        return;

    auto first = context.createInstance (48000.0, 512);
    auto second = context.createInstance (48000.0, 512);
    if (first == nullptr || second == nullptr)
        return;

    EditorWindow window (*first, { 40, 40 });
    EditorWindow other (*second, { 960, 40 });
    checks.expect (window.isOpen() && other.isOpen(), "two windows opened");
    if (! window.isOpen() || ! other.isOpen())
        return;

    checks.expect (window.waitForSize ({ 840, 644 }) && other.waitForSize ({ 840, 644 }), "both windows start with the visualiser row");

    toggleVisualisersFromTheMenu (window);
    checks.expect (window.waitForSize ({ 840, 504 }), "Show visualizers hides the row: 840 x 504 (" + window.getSize().toString() + ")");
    checks.expect (other.waitForSize ({ 840, 504 }), "the other window follows (" + other.getSize().toString() + ")");

    toggleVisualisersFromTheMenu (window);
    checks.expect (window.waitForSize ({ 840, 644 }), "a second choice shows the row again (" + window.getSize().toString() + ")");
    checks.expect (other.waitForSize ({ 840, 644 }), "and the other window follows (" + other.getSize().toString() + ")");

    // A tone plays while another convolver mode is chosen: the room's engine is rebuilt beside
    // the sound and crossfaded in, so no block goes silent.
    first->prepareToPlay (48000.0, 512);
    SignalThread audio (*first);
    audio.sine = true;
    pumpUntil ([&] { return audio.blocks.load() >= 100; }, 30000);
    audio.resetLevels();

    chooseConvolverMode (window, 2);   // T2048
    checks.expect (pumpUntil ([] { return convolverModeSetting() == "T2048"; }, 8000),
                   "Settings > Advanced > Convolver > the third mode stores T2048 (" + convolverModeSetting() + ")");

    // The engine is built on the room worker: well within 300 blocks even on a loaded machine.
    const auto chosenAt = audio.blocks.load();
    pumpUntil ([&] { return audio.blocks.load() >= chosenAt + 300; }, 60000);
    checks.expect (audio.quietest.load() > 0.25f * audio.loudest.load(),
                   "the tone sounds on through the mode change: quietest block " + juce::String (audio.quietest.load(), 4)
                       + ", loudest " + juce::String (audio.loudest.load(), 4));

    chooseConvolverMode (window, 0);   // back to T8192
    pumpUntil ([] { return convolverModeSetting() == "T8192"; }, 8000);
}
