// The header's Settings menu driven by real clicks in a real window: a choice takes effect in
// this window at once and in a second window of the same process through the settings file.

#include "../EditorWindow.h"
#include "../HostSuite.h"
#include "../WindowTestHelpers.h"
#include "../XInput.h"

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

    /** Settings > Appearance > Show visualizers, with real input. */
    void toggleVisualisersFromTheMenu (EditorWindow& window)
    {
        const auto size = window.getSize();
        const auto cells = EditorLayout::computeCells (size.x, size.y, 1.0f, size.y > 600);
        const auto button = EditorLayout::computeHeaderCells (cells.header.getWidth(), cells.header.getHeight(), 1.0f).settingsButton;
        const auto underneath = xinput::topmostWindowBounds();
        xinput::click (window.centreOnScreen (button + cells.header.getPosition()));
        const auto settingsMenu = xinput::waitForWindowOver (underneath);

        // Interaction, Appearance, Advanced: resting on Appearance opens its submenu, a click
        // does when resting has not.
        const auto appearance = menuRow (settingsMenu, 1, 3);
        xinput::moveTo (appearance);
        auto submenu = xinput::waitForWindowOver (settingsMenu, 2000);
        if (submenu == settingsMenu)
        {
            xinput::click (appearance);
            submenu = xinput::waitForWindowOver (settingsMenu);
        }

        xinput::clickMenuItem (menuRow (submenu, 0, 2));   // Show visualizers, Clean mode
        pump (400);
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
}
