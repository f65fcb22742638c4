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

/** Copies the processor's current room. The processor changes its room identity on the message
    thread; this is the one place the browser reads it, so a published snapshot can replace
    these reads without touching the rest. Message thread. */
CurrentRoom readCurrentRoom (const LumiscaAudioProcessor&);
