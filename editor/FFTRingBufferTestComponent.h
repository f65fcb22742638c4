#pragma once

#include "core/SpectrumAnalyser.h"
#include "ui_kit/TessvaneDSPComponent.h"

#include <vector>

/** The hidden spectrum monitor that the backquote key lays over the window: the analyser's
    bands as coloured bars, the colour the spectral view gives that spectrum, and readouts, all in
    fixed pixels.

    Message thread only. Its 16 ms timer runs for its whole life, shown or not. */
class FFTRingBufferTestComponent : public juce::Component,
                                   public TessvaneDSP::TessvaneDSPComponent,
                                   public juce::Timer
{
public:
    explicit FFTRingBufferTestComponent (SpectrumAnalyser&);
    ~FFTRingBufferTestComponent() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    const std::vector<float>& getSmoothedBands() const noexcept { return smoothedBands; }

private:
    SpectrumAnalyser& analyser;
    std::vector<float> bands, smoothedBands;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTRingBufferTestComponent)
};
