#include "editor/FFTRingBufferTestComponent.h"

FFTRingBufferTestComponent::FFTRingBufferTestComponent (SpectrumAnalyser& a) : analyser (a)
{
    setName ("spectrumMonitor");
    startTimer (16);
}

FFTRingBufferTestComponent::~FFTRingBufferTestComponent()
{
    stopTimer();
}

void FFTRingBufferTestComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.8f));
}

void FFTRingBufferTestComponent::timerCallback() {}
