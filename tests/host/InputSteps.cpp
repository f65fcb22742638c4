// Steps built on the input backend's own actions (XTest on Linux, SendInput on Windows), the
// same on every system. Message thread.

#include "XInput.h"

#include "PluginHost.h"

namespace host::xinput
{
juce::Rectangle<int> topmostWindowBounds()
{
    const auto shown = shownWindowBounds();
    return shown.empty() ? juce::Rectangle<int>() : shown.front();
}

bool clickMenuItem (juce::Point<int> p)
{
    const auto menu = topmostWindowBounds();

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        moveTo (p);
        pump (100);
        press (p);
        pump (100);
        release();

        if (pumpUntil ([&] { return topmostWindowBounds() != menu; }, 1000))
            return true;
    }

    return false;
}

juce::Rectangle<int> waitForWindowOver (juce::Rectangle<int> underneath, int timeoutMilliseconds)
{
    pumpUntil ([&] { return topmostWindowBounds() != underneath; }, timeoutMilliseconds);
    pump (300);
    return topmostWindowBounds();
}
} // namespace host::xinput
