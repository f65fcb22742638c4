#pragma once

#include "ui_kit/TessvaneDSPComponent.h"

namespace TessvaneDSP
{
/** A turning 270-degree arc shown while something loads. Hidden and click-through until started;
    the owner stops it with stopTimer() and setVisible (false). */
class LoadingSpinner : public juce::Component,
                       public TessvaneDSPComponent,
                       public juce::Timer
{
public:
    LoadingSpinner();

    void start();

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    float angle = 0.0f;   // degrees

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadingSpinner)
};
} // namespace TessvaneDSP
