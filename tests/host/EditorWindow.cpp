#include "EditorWindow.h"

#include "PluginHost.h"
#include "XInput.h"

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
        window->setVisible (false);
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

bool EditorWindow::screenshot (const juce::File& png) const
{
    return xinput::screenshot (png, screenBounds());
}
} // namespace host
