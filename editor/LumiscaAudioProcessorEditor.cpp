#include "editor/LumiscaAudioProcessorEditor.h"

namespace
{
    // A processor that has delivered blocks is taken as stalled after this many idle ticks.
    constexpr int stallTicks = 6;
}

LumiscaAudioProcessorEditor::LumiscaAudioProcessorEditor (LumiscaAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), parameterControls (p)
{
    addAndMakeVisible (parameterControls);

    bypassLabel.setText ("Bypassed", juce::dontSendNotification);
    bypassLabel.setJustificationType (juce::Justification::centred);
    addChildComponent (bypassLabel);

    juce::Component::SafePointer<LumiscaAudioProcessorEditor> safeThis (this);

    processor.onConvolverModeApplied = [safeThis] (ConvolverModeApplied mode)
    {
        if (safeThis != nullptr)
            safeThis->handleConvolverModeApplied (mode);
    };

    processor.onRoomLoaded = [safeThis] (bool success)
    {
        if (safeThis != nullptr)
            safeThis->handleRoomLoadFinished (success);
    };

    processor.onUserIRLoadFailed = [safeThis] (const juce::String& text)
    {
        if (safeThis != nullptr)
            safeThis->handleUserIRImportFailed (text);
    };

    setSize (designWidth, designHeight);
    startTimerHz (30);
}

LumiscaAudioProcessorEditor::~LumiscaAudioProcessorEditor()
{
    stopTimer();
    processor.onConvolverModeApplied = nullptr;
    processor.onRoomLoaded = nullptr;
    processor.onUserIRLoadFailed = nullptr;
}

void LumiscaAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1f22));
}

void LumiscaAudioProcessorEditor::resized()
{
    parameterControls.setBounds (getLocalBounds());
    bypassLabel.setBounds (getLocalBounds().removeFromBottom (24));
}

void LumiscaAudioProcessorEditor::setVisualisersVisible (bool shouldBeVisible)
{
    visualisersVisible = shouldBeVisible;
    processor.analyserFeedEnabled = shouldBeVisible;
}

void LumiscaAudioProcessorEditor::timerCallback()
{
    updateBypassAndStall();
}

void LumiscaAudioProcessorEditor::updateBypassAndStall()
{
    const auto blocks = processor.processedBlockCount.exchange (0);

    if (blocks > 0)
    {
        sawProcessing = true;
        idleTicks = 0;
    }
    else if (sawProcessing)
    {
        ++idleTicks;
    }

    const bool stalledOrBypassed = processor.bypassed || (sawProcessing && idleTicks >= stallTicks);
    const bool outOfStep = bypassLabel.isVisible() != stalledOrBypassed;

    if (stalledOrBypassed == lastStalledOrBypassed && ! outOfStep)
        return;

    if (stalledOrBypassed && ! lastStalledOrBypassed)
        processor.resetMeters();

    bypassLabel.setVisible (stalledOrBypassed);
    lastStalledOrBypassed = stalledOrBypassed;
}

void LumiscaAudioProcessorEditor::handleConvolverModeApplied (ConvolverModeApplied mode)
{
    convolverModeText = "Mode " + getConvolverModeName ((int) mode);
}

void LumiscaAudioProcessorEditor::handleRoomLoadFinished (bool) {}

void LumiscaAudioProcessorEditor::handleUserIRImportFailed (const juce::String&) {}
