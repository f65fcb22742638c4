#include "editor/RoomsHelpComponent.h"

RoomsHelpComponent::RoomsHelpComponent (juce::String title, juce::String markup, float uiScale)
    : TessvaneDSP::TessvaneDSPDialogPanel (std::move (title), 34.0f), bodyMarkup (std::move (markup))
{
    setScale (uiScale);
}

void RoomsHelpComponent::layoutContent (juce::Rectangle<int>) {}
