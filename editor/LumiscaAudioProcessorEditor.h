#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/LumiscaAudioProcessor.h"

/** The plug-in window.

    Message thread only. The constructor installs the processor's three callbacks and the
    destructor empties them, so no callback reaches an editor that is gone.
*/
class LumiscaAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::Timer
{
public:
    static constexpr int designWidth = 840;
    static constexpr int designHeight = 644;

    explicit LumiscaAudioProcessorEditor (LumiscaAudioProcessor&);
    ~LumiscaAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows or hides the visualisers; decides whether the processor feeds its analyser. */
    void setVisualisersVisible (bool shouldBeVisible);

    /** True while the processor is bypassed or has stalled (as shown by the last tick). */
    bool isShowingStalledOrBypassed() const noexcept { return lastStalledOrBypassed; }

private:
    void timerCallback() override;
    void updateBypassAndStall();

    void handleConvolverModeApplied (ConvolverModeApplied mode);
    void handleRoomLoadFinished (bool success);
    void handleUserIRImportFailed (const juce::String& text);

    LumiscaAudioProcessor& processor;

    // Bypass/stall state of the timer.
    bool sawProcessing = false;
    int idleTicks = 0;
    bool lastStalledOrBypassed = false;

    bool visualisersVisible = true;
    juce::String convolverModeText;

    juce::GenericAudioProcessorEditor parameterControls;
    juce::Label bypassLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumiscaAudioProcessorEditor)
};
