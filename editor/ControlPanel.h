#pragma once

#include "ui_kit/TessvaneDSPPanel.h"

class LumiscaAudioProcessor;

/** The left column of the middle row: preset field and processing controls. The panel builds
    and lays out its widgets; the editor attaches them to parameters.

    Message thread only. */
class ControlPanel : public TessvaneDSP::TessvaneDSPPanel
{
public:
    explicit ControlPanel (LumiscaAudioProcessor&);

    void resized() override;

    /** Dims the controls while the host bypasses or has stopped processing. */
    void setDimmed (bool shouldBeDimmed);
    bool dimmed = false;

private:
    LumiscaAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlPanel)
};
