#pragma once

// The large restore through the built VST3, as a host times it (see HostRestoreBench.cpp).

#include <juce_audio_processors/juce_audio_processors.h>

namespace Steinberg::Vst { class IComponent; }

namespace hostbench
{
/** The VST3 component of a hosted instance, as a host that drives the component itself holds it;
    null for another format. */
Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance);

/** The parent: `processes` fresh processes, each restoring once and then `repeats` times more
    through each entry point; every process printed, then the medians. */
int runRestores (int processes, int repeats, const juce::File& bundle);

/** The child: one fresh process; `firstThrough` is "host" or "component". */
int runRestoreCase (const juce::File& bundle, const juce::String& firstThrough, int repeats);
}
