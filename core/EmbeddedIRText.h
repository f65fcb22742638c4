#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstddef>

/** The text form of a user impulse response stored in a host state as sample data: every
    channel's samples as 32-bit floats in the machine's byte order, channel after channel, in
    juce::MemoryBlock's base-64 form (the byte count in decimal, a full stop, then six bits per
    character, least significant bit first).

    The decoder reads the text where it lies (a state of 20 MB needs no copy of it) and writes
    the samples straight into the buffer's channels, in one pass.

    Pure functions of their arguments: any thread.
*/
namespace EmbeddedIRText
{
    /** The largest response a state may carry: two channels of ten seconds at 192 kHz. */
    inline constexpr int maxChannels = 2;
    inline constexpr int maxSamples = 10 * 192000;

    /** Empty for a buffer without channels or samples. */
    juce::String encode (const juce::AudioBuffer<float>& buffer);

    /** `numBytes` of text into `destination` (channels x samples). False, with `destination`
        untouched, for a shape beyond the limits, a byte count other than channels * samples * 4,
        a character count that does not match it, or a character outside the alphabet; the shape
        is checked before anything is allocated. */
    bool decode (const char* text, size_t numBytes, int channels, int samples, juce::AudioBuffer<float>& destination);
}
