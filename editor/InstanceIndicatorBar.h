#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui_kit/HideIconComponent.h"
#include "ui_kit/KeyIconComponent.h"
#include "ui_kit/TessvaneDSPComponent.h"

class LumiscaAudioProcessor;

/** The strip under the XY pad: this instance's dot and name, the eye that shows or hides the
    other instances (on the pad too), and the key: a short click opens the legend of all
    instances, holding it shows every name on the pad.

    Message thread only. Starts collapsed. The legend's call-out box is closed with the bar.
*/
class InstanceIndicatorBar : public juce::Component,
                             public TessvaneDSP::TessvaneDSPComponent,
                             private juce::Timer
{
public:
    explicit InstanceIndicatorBar (LumiscaAudioProcessor&);
    ~InstanceIndicatorBar() override;

    /** Re-reads this instance's name and colour; repaints on a change. */
    void refresh();

    bool isExpanded() const noexcept { return ! hideIcon.closedEye; }

    /** The open legend, or null. */
    juce::CallOutBox* getLegend() const noexcept { return legendBox.getComponent(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void scaleChanged() override;

    std::function<void (bool)> onShowOthersChanged, onPeekChanged;

    TessvaneDSP::KeyIconComponent keyIcon { "key" };
    TessvaneDSP::HideIconComponent hideIcon;

private:
    void timerCallback() override { refresh(); }
    juce::String getOwnName() const;
    void toggleExpanded();
    void toggleLegend();

    LumiscaAudioProcessor& processor;
    juce::Colour instanceColour;
    juce::String instanceName;
    bool peeking = false;
    juce::Component::SafePointer<juce::CallOutBox> legendBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceIndicatorBar)
};
