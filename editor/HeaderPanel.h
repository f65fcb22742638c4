#pragma once

#include "ui_kit/TessvaneDSPComboBox.h"
#include "ui_kit/TessvaneDSPPanel.h"

class LumiscaAudioProcessor;

/** The strip across the top of the window: logos, the zoom selector, Help and Settings.

    Message thread only. The editor places the panel, installs zoomCombo.onChange (rescaling the
    window) and the two button callbacks. */
class HeaderPanel : public TessvaneDSP::TessvaneDSPPanel
{
public:
    explicit HeaderPanel (LumiscaAudioProcessor&);

    void resized() override;

    /** Items "85%" .. "200%" with ids 1 .. 5; id 2 (100 %) selected at start. */
    TessvaneDSP::TessvaneDSPComboBox zoomCombo;

    std::function<void (juce::Button*)> onHelpClicked, onSettingsClicked;

private:
    LumiscaAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderPanel)
};
