#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** One applied room's impulse responses as an immutable value: the processor publishes a new one
    for every room it applies and never changes a published one, so a reader on any thread may
    keep and read it for as long as it likes. */
struct RoomImpulseResponses
{
    std::array<juce::AudioBuffer<float>, 4> buffers;   // A, B, C, centre
    bool positional = false;

    const juce::AudioBuffer<float>& a() const noexcept      { return buffers[0]; }
    const juce::AudioBuffer<float>& b() const noexcept      { return buffers[1]; }
    const juce::AudioBuffer<float>& c() const noexcept      { return buffers[2]; }
    const juce::AudioBuffer<float>& centre() const noexcept { return buffers[3]; }
};
