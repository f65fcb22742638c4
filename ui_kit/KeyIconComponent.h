#pragma once

#include "ui_kit/PlainIconComponent.h"

namespace TessvaneDSP
{
/** Press-and-hold icon: reports the press while held; a short click (at most 180 ms, no drag)
    also calls onClick. */
class KeyIconComponent : public PlainIconComponent
{
public:
    static constexpr juce::uint32 clickMaxMs = 180;

    explicit KeyIconComponent (const juce::String& componentName);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void (bool pressed)> onPressChanged;
    std::unique_ptr<juce::Drawable> keyIcon;
    juce::uint32 pressTime = 0;
    bool pressed = false;

    /** Reads the millisecond counter; tests replace it. */
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

    /** Reads whether any mouse button is down; tests replace it. */
    std::function<bool()> anyMouseButtonDown = [] {
        return juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown();
    };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyIconComponent)
};
} // namespace TessvaneDSP
