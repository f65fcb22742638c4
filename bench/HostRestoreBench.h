#pragma once

// The large restore through the built VST3, as a host times it (see HostRestoreBench.cpp).

#include <juce_core/juce_core.h>

namespace hostbench
{
/** The parent: `processes` fresh processes, each restoring once and then `repeats` times more
    through each entry point; every process printed, then the medians. */
int runRestores (int processes, int repeats, const juce::File& bundle);

/** The child: one fresh process; `firstThrough` is "host" or "component". */
int runRestoreCase (const juce::File& bundle, const juce::String& firstThrough, int repeats);
}
