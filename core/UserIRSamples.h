#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

/** A user IR's samples as imported (up to two channels of ten seconds at 192 kHz, 15 MB): never
    changed once made, so the room that plays, the state that saves it, a rebuild for the
    Spatialize switch and the room shared with synced instances hold the same samples instead
    of copies, and none of them can run out of memory for its own. Null when there are none. */
using UserIRSamples = std::shared_ptr<const juce::AudioBuffer<float>>;
