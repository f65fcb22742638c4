#pragma once

#include "ui_kit/TessvaneDSPPanel.h"

class LumiscaAudioProcessor;

/** The right column of the middle row: level meters and the early/late mix knob.

    Message thread only. */
class OutputPanel : public TessvaneDSP::TessvaneDSPPanel
{
public:
    explicit OutputPanel (LumiscaAudioProcessor&);

    void resized() override;

    /** Dims the meters and the knob while the host bypasses or has stopped processing. */
    void setDimmed (bool shouldBeDimmed);
    bool dimmed = false;

private:
    LumiscaAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputPanel)
};
