#pragma once

#include "ui_kit/TessvaneDSPComboBox.h"
#include "ui_kit/TessvaneDSPLogo.h"
#include "ui_kit/TessvaneDSPPanel.h"

class LumiscaAudioProcessor;

/** The strip across the top of the window: the maker's logo at the left, the product logo
    centred, and at the right the zoom selector, Help and Settings.

    Message thread only. The panel has no logic of its own: the editor places it, installs
    zoomCombo.onChange (rescaling the window) and the two button callbacks. */
class HeaderPanel : public TessvaneDSP::TessvaneDSPPanel
{
public:
    explicit HeaderPanel (LumiscaAudioProcessor&);

    void resized() override;

    /** Items "85%" .. "200%" with ids 1 .. 5; id 2 (100 %) selected at start. */
    TessvaneDSP::TessvaneDSPComboBox zoomCombo;

    TessvaneDSP::TessvaneDSPLogo makerLogo, productLogo;
    juce::DrawableButton helpButton { "headerHelpButton", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton settingsButton { "headerSettingsButton", juce::DrawableButton::ImageOnButtonBackground };

    /** Called with the clicked button (so a menu can open at it); nothing happens while empty. */
    std::function<void (juce::Button*)> onHelpClicked, onSettingsClicked;

private:
    LumiscaAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderPanel)
};
