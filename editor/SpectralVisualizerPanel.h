#pragma once

#include "ui_kit/TessvaneDSPPanel.h"

class LumiscaAudioProcessor;

/** The right half of the visualiser row: the room's spectrum.

    Message thread only. The constructor starts the 16 ms timer; the editor stops it while the
    visualiser row is hidden and starts it again with timerIntervalMs when the row shows. */
class SpectralVisualizerPanel : public TessvaneDSP::TessvaneDSPPanel,
                                public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 16;

    explicit SpectralVisualizerPanel (LumiscaAudioProcessor&);
    ~SpectralVisualizerPanel() override;

    void timerCallback() override;

    /** Written and compared by the editor's timer, which also sets the alpha. */
    bool dimmed = false;

private:
    LumiscaAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectralVisualizerPanel)
};
