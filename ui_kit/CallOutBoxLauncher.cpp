#include "ui_kit/CallOutBoxLauncher.h"

namespace TessvaneDSP
{
juce::LookAndFeel& findOwnLookAndFeel (juce::Component* start)
{
    // JUCE's own lookup walks the parent chain to the first component with one of its own.
    return start != nullptr ? start->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
}

juce::Component::SafePointer<juce::CallOutBox> showInCallOutBox (std::unique_ptr<juce::Component> content,
                                                                 juce::Component* lookAndFeelSource,
                                                                 juce::Rectangle<int> targetArea)
{
    if (content == nullptr)
        return {};

    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), targetArea, nullptr);
    box.setDismissalMouseClicksAreAlwaysConsumed (true);

    auto& wanted = findOwnLookAndFeel (lookAndFeelSource);
    if (&box.getLookAndFeel() != &wanted)
        box.setLookAndFeel (&wanted);

    return juce::Component::SafePointer<juce::CallOutBox> (&box);
}
} // namespace TessvaneDSP

namespace TessvaneDSP
{
std::unique_ptr<juce::CallOutBox> showOwnedCallOutBox (juce::Component& content, juce::Component* lookAndFeelSource,
                                                       juce::Rectangle<int> targetArea)
{
    auto box = std::make_unique<juce::CallOutBox> (content, targetArea, nullptr);
    box->setDismissalMouseClicksAreAlwaysConsumed (true);

    auto& wanted = findOwnLookAndFeel (lookAndFeelSource);
    if (&box->getLookAndFeel() != &wanted)
        box->setLookAndFeel (&wanted);

    box->setVisible (true);
    box->enterModalState (true, nullptr, false);
    return box;
}
} // namespace TessvaneDSP
