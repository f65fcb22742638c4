/*
 * Simulates a left click by handing mouse events to the window's peer, so that JUCE itself finds
 * the component under the point.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

namespace PeerClick
{
    /** A press and release at `local` in `target`, through its window as a mouse would. */
    inline void sendClick (juce::Component& target, juce::Point<int> local)
    {
        auto* peer = target.getPeer();
        /* Returns from this helper only; the calling test runs on. */
        ASSERT_NE (peer, nullptr);
        const auto position = peer->getComponent().getLocalPoint (&target, local).toFloat();
        const auto time = juce::Time::currentTimeMillis();

        /* Move, press, release, with times 1 ms apart to keep them in order. */
        for (const auto& [mods, t] : { std::pair (juce::ModifierKeys(), time),
                                       std::pair (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), time + 1),
                                       std::pair (juce::ModifierKeys(), time + 2) })
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, t);
    }
}
