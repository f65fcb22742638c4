#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A mouse event at `position` in `c`, as JUCE hands one to a component's mouse handlers, for
    tests that call those handlers themselves. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, int clicks = 1, bool dragged = false,
                                 juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, position,
                             now, clicks, dragged);
}
