#pragma once

#include <juce_core/juce_core.h>

class LumiscaAudioProcessor;

/** The processor's room identity as the browser shows it, copied in one place. */
struct CurrentRoom
{
    juce::String id, displayName, userIRPath;

    bool operator== (const CurrentRoom& o) const
    {
        return id == o.id && displayName == o.displayName && userIRPath == o.userIRPath;
    }

    bool operator!= (const CurrentRoom& o) const    { return ! operator== (o); }

    bool isUserIR() const    { return id.startsWith ("user:"); }
};

/** Copies the processor's current room from its published identity, one consistent snapshot
    even while a host restores a state on another thread. Message thread. */
CurrentRoom readCurrentRoom (const LumiscaAudioProcessor&);
