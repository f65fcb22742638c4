#pragma once

#include "core/UserIRSamples.h"

#include <juce_core/juce_core.h>

#include <memory>

/**
    The room a saved state names while another room plays: a room a restore asked for that did
    not load, or a user IR that a restore or a reload at a new rate could not bring back. It
    stays named through the room that stands in for it and through every reload at a new rate;
    only a room picked anew (by the user, a preset, a sync or a restore) replaces it.

    A value set and read whole: the processor keeps one under its room application lock, and
    every save copies it there.
*/
struct PendingRoom
{
    juce::String roomId;                                        // empty: the state names the playing room
    std::shared_ptr<const juce::XmlElement> roomRef, irData;   // a user IR's reference, saved again as it was
    UserIRSamples samples;                                      // irData's samples, encoded at each save; null when irData holds them as text

    bool isEmpty() const noexcept   { return roomId.isEmpty(); }
};
