#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Time-domain tools used while impulse responses are prepared: rate conversion, and the onset
    handling around the spatialisation of user impulse responses. None keeps state; all run on
    the thread that loads the room, never on the audio thread. */

/** A copy when the rates differ by less than 0.1 Hz (or either rate is not a positive number),
    else ceil (length x targetRate / sourceRate) samples per channel by Lagrange interpolation.
    Samples the interpolator never reaches at the end stay 0.
    Throws std::bad_alloc when the result would not fit in an AudioBuffer. */
juce::AudioBuffer<float> resampleImpulseResponse (const juce::AudioBuffer<float>& ir,
                                                  double sourceRate, double targetRate);

/** First index below `limit` at which any channel's magnitude is above `threshold`; 0 when
    there is none. */
int findFirstSampleAbove (const juce::AudioBuffer<float>& ir, float threshold, int limit);

/** Zeroes `ir` before the reference's onset (first sample above 1e-6 in any channel) and fades
    the next 88 samples in with a quarter sine. `ir` and `reference` may be the same buffer. */
void clearBeforeReferenceOnset (juce::AudioBuffer<float>& ir, const juce::AudioBuffer<float>& reference);

/** Delays `ir` so that its onset (first sample above peak x 1e-4) lands on
    targetDelay + extraDelay, and fades the last 2 ms out. An IR whose onset is already at or
    past that point, a silent or empty IR, or targetDelay < 1 gives an unchanged copy. */
juce::AudioBuffer<float> alignImpulseOnset (const juce::AudioBuffer<float>& ir, int targetDelay,
                                            int extraDelay, double sampleRate);
