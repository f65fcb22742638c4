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
    /** Clicks the row of a menu that has just opened as the topmost window. */
    void clickMenuRow (int row, int rows, float scale)
    {
        const auto menu = xinput::topmostWindowBounds();
        const auto itemHeight = (int) (32.0f * scale);
        const auto top = menu.getY() + (menu.getHeight() - rows * itemHeight) / 2;
        xinput::click ({ menu.getX() + menu.getWidth() / 3, top + row * itemHeight + itemHeight / 2 });
        pump (400);
    }

    /** Settings > Appearance > Show visualizers, with real clicks. */
    void toggleVisualisersFromTheMenu (EditorWindow& window)
    {
        const auto size = window.getSize();
        const auto cells = EditorLayout::computeCells (size.x, size.y, 1.0f, size.y > 600);
        const auto button = EditorLayout::computeHeaderCells (cells.header.getWidth(), cells.header.getHeight(), 1.0f).settingsButton;
        xinput::click (window.centreOnScreen (button + cells.header.getPosition()));
        pump (400);
        clickMenuRow (1, 3, 1.0f);   // Interaction, Appearance, Advanced
        clickMenuRow (0, 2, 1.0f);   // Show visualizers, Clean mode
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
