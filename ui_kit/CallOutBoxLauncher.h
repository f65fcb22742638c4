#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TessvaneDSP
{
/** Opens a modal call-out box on the desktop, pointing at targetArea (screen coordinates), that
    owns the content and closes on a click outside. The box takes the look-and-feel of the first
    component, from lookAndFeelSource up its parents, that has one of its own. The returned
    pointer is empty once the box is gone; callers use it to close the box when they go. */
juce::Component::SafePointer<juce::CallOutBox> showInCallOutBox (std::unique_ptr<juce::Component> content,
                                                                 juce::Component* lookAndFeelSource,
                                                                 juce::Rectangle<int> targetArea);

/** The look-and-feel that showInCallOutBox gives a box opened from this component. */
juce::LookAndFeel& findOwnLookAndFeel (juce::Component* start);
} // namespace TessvaneDSP

namespace TessvaneDSP
{
/** The same box, but owned by the caller, with the content left to the caller too (declare the
    content before the box so the box goes first). A click outside or Escape only hides the box;
    deleting it closes it at once, so nothing in it outlives its owner. */
std::unique_ptr<juce::CallOutBox> showOwnedCallOutBox (juce::Component& content, juce::Component* lookAndFeelSource,
                                                       juce::Rectangle<int> targetArea);
} // namespace TessvaneDSP
