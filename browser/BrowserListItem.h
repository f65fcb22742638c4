#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One row of the room browser's Bundles or Rooms column: a bundle, a room or file with its
    status dot, or a heading that ignores clicks. A room row shows a turning arc while its room
    loads. Message thread only. */
class BrowserListItem : public juce::Component,
                        public juce::SettableTooltipClient
{
public:
    enum class Kind { bundle = 0, room = 1, heading = 2 };

    BrowserListItem (Kind, juce::String id, juce::String text, juce::Colour dotColour,
                     bool isCurrent, bool isSelected, float scale);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    /** Repaints only when the busy state changes or, while busy, the angle moves. */
    void setBusy (bool isBusy, float angle);

    std::function<void()> onClick, onMouseEnter, onMouseExit;

    const Kind kind;
    const juce::String id, text;
    const juce::Colour dotColour;
    const bool isCurrent, isSelected;
    const float scale;
    bool busy = false;
    float spinnerAngle = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserListItem)
};
