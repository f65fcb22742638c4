#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/**
    A room's four stereo impulse responses by the role each plays on the sound stage.

    A room file numbers its sources 0 to 3; the roles are: centre = source 0 (front centre, the
    only response of a room that is not positional), a = source 2, b = source 3 (rear corner),
    c = source 1. Everything that needs a numbered order asks for it here, once.

    Threads: a plain value; share it between threads only as a shared pointer to const.
*/
struct RoomImpulseResponses
{
    juce::AudioBuffer<float> centre, a, b, c;

    /** The response of the room file's source `index` (0 to 3). */
    juce::AudioBuffer<float>& bySourceIndex (int index) noexcept;
    const juce::AudioBuffer<float>& bySourceIndex (int index) const noexcept;

    /** The four in the room file's source order. */
    std::array<const juce::AudioBuffer<float>*, 4> inSourceOrder() const noexcept   { return { &centre, &c, &a, &b }; }

    /** Takes four responses in the room file's source order. */
    static RoomImpulseResponses fromSourceOrder (std::array<juce::AudioBuffer<float>, 4>&& responses);

    int getLongestLength() const noexcept;
    void clear();
};
