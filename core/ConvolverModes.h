#pragma once

#include "rooms/RoomConvolver.h"

#include <juce_core/juce_core.h>

/** The partition schemes the convolver can run. The numbers are stored in nothing but are a
    contract with the editor's footer, so they never change. */
enum class ConvolverModeApplied : int
{
    U256 = 1, U512, U1024, U2048,
    T1024, T2048, T4096, T8192, T16384,
    T8192LL128, T8192LL64
};

/** One row of the constant mode table. */
struct ConvolverModeInfo
{
    const char* name;
    RoomConvolver::StageLayout stages;
    int headBlockSize;  // requested block size of the (head) stage
    int tailStart;      // two-stage: where the tail stage begins, latency included
    int modeNumber;     // value of ConvolverModeApplied
};

/** The eleven modes in numbering order. */
const ConvolverModeInfo* getConvolverModeTable() noexcept;
constexpr int numConvolverModes = 11;

/** The row named `name`; any unknown name selects the default "T8192". */
const ConvolverModeInfo& findConvolverMode (const juce::String& name) noexcept;

/** The name of a mode number, or "Unknown" for a number outside the table. */
juce::String getConvolverModeName (int modeNumber);
