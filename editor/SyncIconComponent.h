#pragma once

#include "ui_kit/PlainIconComponent.h"

class LumiscaAudioProcessor;

/** The icon beside the room selector that switches this instance's sync with the other
    instances on and off (a press toggles it). Message thread only. */
class SyncIconComponent : public TessvaneDSP::PlainIconComponent
{
public:
    explicit SyncIconComponent (LumiscaAudioProcessor&);

    void paint (juce::Graphics&) override;

private:
    LumiscaAudioProcessor& processor;
    std::unique_ptr<juce::Drawable> syncOnIcon, syncOffIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncIconComponent)
};
