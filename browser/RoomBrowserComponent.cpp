#include "browser/RoomBrowserComponent.h"

#include "core/LumiscaAudioProcessor.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"

RoomBrowserComponent::RoomBrowserComponent (LumiscaAudioProcessor& p) : processor (p)
{
    setName ("roomSelector");
    setRepaintsOnMouseActivity (true);
    refreshFromProcessor();
    startTimer (50);
}

RoomBrowserComponent::~RoomBrowserComponent()
{
    stopTimer();
}

void RoomBrowserComponent::paint (juce::Graphics& g)
{
    using namespace TessvaneDSP;
    const auto area = getLocalBounds().toFloat();
    drawDropdownField (g, area, 3.0f * scale, 20.0f * scale, isMouseOver (true), isEnabled());

    g.setColour (Palette::textPrimary);
    g.setFont (makeFont (16.0f * scale));
    g.drawFittedText (displayedRoomName, getLocalBounds().reduced (juce::roundToInt (10.0f * scale), 0)
                                             .withTrimmedRight (juce::roundToInt (20.0f * scale)),
                      juce::Justification::centredLeft, 1);
}

void RoomBrowserComponent::timerCallback() {}

void RoomBrowserComponent::setLoading (bool isLoading)
{
    loading = isLoading;
    repaint();
}

void RoomBrowserComponent::refreshFromProcessor()
{
    const auto name = processor.currentRoomName.isNotEmpty() ? processor.currentRoomName : processor.currentRoomId;

    if (name != displayedRoomName)
    {
        displayedRoomName = name;
        repaint();
    }
}

void RoomBrowserComponent::closePopup() {}

void RoomBrowserComponent::showUserIRError (const juce::String&) {}
