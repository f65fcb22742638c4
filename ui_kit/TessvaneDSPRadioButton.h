#pragma once

#include "ui_kit/TessvaneDSPComponent.h"

#include <vector>

namespace TessvaneDSP
{
/** Segmented selector of N equal options; reports choices to its listeners. */
class TessvaneDSPRadioButton : public juce::Component,
                               public TessvaneDSPComponent,
                               public juce::TooltipClient
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void radioButtonSelectionChanged (TessvaneDSPRadioButton* button, int selectedIndex) = 0;
    };

    TessvaneDSPRadioButton();

    /** Replaces the labels and selects option 0 without notifying. */
    void setOptions (const juce::StringArray& labels);
    void setOptionIcons (std::vector<std::unique_ptr<juce::Drawable>> icons);
    void setOptionTooltips (const juce::StringArray& tooltips);

    /** Ignores an index out of range or equal to the selection; otherwise stores it and, unless
        told not to, calls every listener at once on this thread. */
    void setSelectedIndex (int index, juce::NotificationType notification);
    int getSelectedIndex() const noexcept { return selectedIndex; }
    int getNumOptions() const noexcept { return options.size(); }

    void addListener (Listener*);
    void removeListener (Listener*);

    /** The option under a whole-pixel x, clamped to the options (-1 with none). */
    int optionAtX (int x) const;

    juce::String getTooltip() override;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::StringArray options;
    std::vector<std::unique_ptr<juce::Drawable>> optionIcons;
    juce::StringArray optionTooltips;
    int selectedIndex = 0;
    int hoveredIndex = -1;

private:
    juce::ListenerList<Listener> listeners;
    int lastMouseX = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessvaneDSPRadioButton)
};
} // namespace TessvaneDSP
