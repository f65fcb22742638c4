#pragma once

#include "ui_kit/TessvaneDSPPanel.h"

#include <memory>

class LumiscaAudioProcessor;

/** The left half of the visualiser row: the first 50 ms after a sound leaves the source, with
    the wave that runs to the listener and the direct sound's arrival at each ear, all as high
    as the direct share of the output. A vertical drag changes the early/late mix.

    Message thread only. The constructor starts the 33 ms timer, which repaints only when a drawn
    value changed; the editor stops it while the visualiser row is hidden and starts it again
    with timerIntervalMs. */
class SpacetimeVisualizerPanel : public TessvaneDSP::TessvaneDSPPanel,
                                 public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 33;

    explicit SpacetimeVisualizerPanel (LumiscaAudioProcessor&);
    ~SpacetimeVisualizerPanel() override;

    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Written by the editor's timer, which also sets the alpha. */
    bool dimmed = false;
    float iconOpacity = 0.6f;

    int repaintsRequested = 0;

private:
    struct Drawn
    {
        float leftDelay = -1, rightDelay = -1, leftGainDb = 0, rightGainDb = 0, overallDelay = -1, mix = -1;
        bool attenuationOn = false, overallDelayOn = false;
        double sampleRate = 0;

        bool operator== (const Drawn&) const noexcept;   // NaN never equals
    };

    Drawn readValues() const;
    void drawEar (juce::Graphics&, juce::Rectangle<float> c, float ms, float gainDb, juce::Colour, bool later,
                  float separation, float cy, float fullHeight) const;

    LumiscaAudioProcessor& processor;
    Drawn lastDrawn;
    float dragStartY = 0.0f, mixAtPress = 0.5f;
    bool dragging = false;
    std::unique_ptr<juce::Drawable> icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpacetimeVisualizerPanel)
};
