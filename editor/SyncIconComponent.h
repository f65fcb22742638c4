#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui_kit/TessvaneDSPComponent.h"

class LumiscaAudioProcessor;

/** The icon beside the room selector that switches this instance's sync with the other
    instances on and off (a press toggles it). Message thread only. */
class SyncIconComponent : public juce::Component,
                          public TessvaneDSP::TessvaneDSPComponent,
                          public juce::SettableTooltipClient
{
public:
    explicit SyncIconComponent (LumiscaAudioProcessor&);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override  { repaint(); }

private:
    LumiscaAudioProcessor& processor;
    std::unique_ptr<juce::Drawable> syncOnIcon, syncOffIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncIconComponent)
};
