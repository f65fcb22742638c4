#pragma once

#include "ui_kit/TessvaneDSPComponent.h"

class LumiscaAudioProcessor;

/** The room selector: a drop-down field showing the current room, opening the room browser.

    Message thread only. The editor installs the three callbacks and calls setLoading,
    refreshFromProcessor, closePopup and showUserIRError. */
class RoomBrowserComponent : public juce::Component,
                             public TessvaneDSP::TessvaneDSPComponent,
                             public juce::SettableTooltipClient,
                             public juce::Timer
{
public:
    explicit RoomBrowserComponent (LumiscaAudioProcessor&);
    ~RoomBrowserComponent() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    std::function<void (const juce::String& roomId)> onRoomSelected;
    std::function<void (const juce::File& wavFile)> onUserIRFileSelected;
    std::function<void()> onSpatialiseChanged;

    /** Marks the selector busy while a room loads. */
    void setLoading (bool isLoading);

    /** Shows the processor's current room. */
    void refreshFromProcessor();

    void closePopup();

    /** Shows a failed user IR import; an empty text is ignored. */
    void showUserIRError (const juce::String& text);

    bool isLoading() const noexcept { return loading; }
    const juce::String& getDisplayedRoomName() const noexcept { return displayedRoomName; }

private:
    LumiscaAudioProcessor& processor;
    juce::String displayedRoomName;
    bool loading = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomBrowserComponent)
};
