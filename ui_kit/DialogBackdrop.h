#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace TessvaneDSP
{
/** The dimming layer behind a dialog shown inside the plug-in window. It takes every click
    that misses the dialog and hands it to onClick. */
class DialogBackdrop : public juce::Component
{
public:
    DialogBackdrop() = default;
    ~DialogBackdrop() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void()> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogBackdrop)
};
} // namespace TessvaneDSP
