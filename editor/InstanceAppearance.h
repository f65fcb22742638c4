#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/SharedResources.h"

/** How an instance appears to the others, on the XY pad, in the instance bar and in its legend:
    its colour, its name and its dot. Message thread (the functions that read the registry take
    the shared lock for the read only). */
namespace InstanceAppearance
{
    /** The host track colour when it is used and given (neither 0 nor opaque black), else the
        colour the registry gave the instance. */
    juce::Colour displayColour (juce::Colour instanceColour, juce::Colour hostTrackColour, bool useHostTrackColour);

    /** The host track name, else "Instance " and the id. */
    juce::String displayName (juce::uint32 id, const juce::String& trackName);

    /** An instance's name from the registry: its host track name, else the fallback when there is
        one, else "Instance " and the id. */
    juce::String labelFromRegistry (juce::uint32 id, const juce::String& fallback);

    /** The option "use_host_track_colour" read through the shared lock and the settings file's
        own lock. `onlyOneCounts` makes every value but "1" mean off (else every value but "0"
        means on). */
    bool readUseHostTrackColour (bool onlyOneCounts);

    /** The instance dot: a ring of thickness max(0.22 r, 1.5) in the colour, filled with the
        active control colour first when `filled`. */
    void drawInstanceDot (juce::Graphics&, float centreX, float centreY, float radius, juce::Colour, bool filled);
}

using InstanceAppearance::drawInstanceDot;
