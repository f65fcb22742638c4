#include "EditorWindow.h"

#include "PluginHost.h"
#include "XInput.h"

#include "editor/EditorLayout.h"

namespace host
{
EditorWindow::EditorWindow (juce::AudioPluginInstance& instance, juce::Point<int> screenTopLeft)
    : editor (instance.createEditorIfNeeded())
{
    if (editor == nullptr)
        return;

    window = std::make_unique<juce::DocumentWindow> ("Lumisca", juce::Colours::black, 0);
    window->setUsingNativeTitleBar (false);
    window->setTitleBarHeight (0);
    window->setContentNonOwned (editor.get(), true);
    window->setTopLeftPosition (screenTopLeft);
    window->setVisible (true);
    window->toFront (true);
    pump (700);
}

EditorWindow::~EditorWindow()
{
    if (window != nullptr)
    {
        // JUCE's X11 embedding of the plug-in's window answers each configure event of that
        // window with a posted call to itself that does not check it still exists: let every
        // pending one run while the embedding is alive, then take the window down at once.
        window->setVisible (false);
        pump (300);
        window->clearContentComponent();
    }

    editor.reset();
    window.reset();
    pump (50);
}

juce::Point<int> EditorWindow::getSize() const
{
    return editor != nullptr ? juce::Point<int> (editor->getWidth(), editor->getHeight()) : juce::Point<int>();
}

bool EditorWindow::waitForSize (juce::Point<int> size, int timeoutMilliseconds) const
{
    return pumpUntil ([&] { return getSize() == size; }, timeoutMilliseconds);
}

juce::Point<int> EditorWindow::toScreen (juce::Point<int> inEditor) const
{
    return editor != nullptr ? editor->getScreenPosition() + inEditor : inEditor;
}

juce::Point<int> EditorWindow::centreOnScreen (juce::Rectangle<int> inEditor) const
{
    return toScreen (inEditor.getCentre());
}

juce::Rectangle<int> EditorWindow::screenBounds() const
{
    return editor != nullptr ? editor->getScreenBounds() : juce::Rectangle<int>();
}

void EditorWindow::chooseZoom (float currentScale, int itemIndex)
{
    const auto size = getSize();
    const auto cells = EditorLayout::computeCells (size.x, size.y, currentScale, true);
    const auto combo = EditorLayout::computeHeaderCells (cells.header.getWidth(), cells.header.getHeight(), currentScale).zoomCombo;
    const auto underneath = xinput::topmostWindowBounds();
    xinput::click (centreOnScreen (combo));

    // The menu opens as its own top-level window, five items of 32 px at the current scale.
    const auto menu = xinput::waitForWindowOver (underneath);
    const auto itemHeight = EditorLayout::roundScaled (32.0f, currentScale);
    const auto top = menu.getY() + (menu.getHeight() - 5 * itemHeight) / 2;
    xinput::clickMenuItem ({ menu.getCentreX(), top + itemIndex * itemHeight + itemHeight / 2 });
}

bool EditorWindow::screenshot (const juce::File& png) const
{
    return xinput::screenshot (png, screenBounds());
}
} // namespace host
