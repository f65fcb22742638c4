#pragma once

#include "ui_kit/TessvaneDSPPanel.h"

class LumiscaAudioProcessor;

/** The left half of the visualiser row: the room's response over time and space.

    Message thread only. The constructor starts the 33 ms timer; the editor stops it while the
    visualiser row is hidden and starts it again with timerIntervalMs when the row shows. */
class SpacetimeVisualizerPanel : public TessvaneDSP::TessvaneDSPPanel,
                                 public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 33;

    explicit SpacetimeVisualizerPanel (LumiscaAudioProcessor&);
    ~SpacetimeVisualizerPanel() override;

    void timerCallback() override;

    /** Written and compared by the editor's timer, which also sets the alpha. */
    bool dimmed = false;

private:
    LumiscaAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpacetimeVisualizerPanel)
};
