/*
 * Holds the mapping from a room file's source numbers to the named buffers. The const lookup and
 * fromSourceOrder both go through the non-const switch; inSourceOrder in the header spells out the
 * same order and must change with it.
 */
#include "core/RoomImpulseResponses.h"

juce::AudioBuffer<float>& RoomImpulseResponses::bySourceIndex (int index) noexcept
{
    jassert (index >= 0 && index < 4);
    // Any index but 1, 2 or 3 gives centre, so a release build, where jassert does nothing, still
    // returns a valid reference.
    switch (index)
    {
        case 1:  return c;
        case 2:  return a;
        case 3:  return b;
        default: return centre;
    }
}

const juce::AudioBuffer<float>& RoomImpulseResponses::bySourceIndex (int index) const noexcept
{
    return const_cast<RoomImpulseResponses&> (*this).bySourceIndex (index);
}

RoomImpulseResponses RoomImpulseResponses::fromSourceOrder (std::array<juce::AudioBuffer<float>, 4>&& responses)
{
    RoomImpulseResponses result;

    for (int i = 0; i < 4; ++i)
        result.bySourceIndex (i) = std::move (responses[(size_t) i]);

    return result;
}

int RoomImpulseResponses::getLongestLength() const noexcept
{
    return juce::jmax (centre.getNumSamples(), a.getNumSamples(), b.getNumSamples(), c.getNumSamples());
}

void RoomImpulseResponses::clear()
{
    for (auto* buffer : { &centre, &a, &b, &c })
        buffer->setSize (0, 0);
}
