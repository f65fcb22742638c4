#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** The convolver modes the settings menu offers, with the latency and the relative cost each
    would have at the host's block size. Pure functions; any thread. */
struct ConvolverModeMenuRow
{
    int id;
    const char* modeName;
    const char* uiTextKey;
    int headBlockSize;
    int tailBlockSize;
};

inline constexpr std::array<ConvolverModeMenuRow, 4> convolverModeMenuRows {{
    { 200, "T8192",     "menu.settings.convolver.balanced",     256, 8192 },
    { 201, "T4096",     "menu.settings.convolver.alternative1", 256, 4096 },
    { 202, "T2048",     "menu.settings.convolver.alternative2", 256, 2048 },
    { 203, "T8192LL64", "menu.settings.convolver.lowLatency",    64, 8192 },
}};

/** Relative processing cost per sample of a head/tail partition scheme for a response of
    irLength samples at the host's block size (tailBlockSize 0: one stage). */
float estimateConvolverCpuCost (int headBlockSize, int tailBlockSize, int blockSize, int irLength);

/** "Name" padded to 24 characters, the latency ("10.7 ms", 8 wide), three spaces, the factor ("1.0x", 4 wide). */
juce::String makeConvolverModeMenuText (const ConvolverModeMenuRow& row, int blockSize, double sampleRate, float factor);

/** Each row's cost relative to the cheapest, with the processing load weighting the difference:
    at load 0 every row reads 1.0. currentMode names the running row (the first when unknown). */
std::array<float, convolverModeMenuRows.size()> computeConvolverModeFactors (const juce::String& currentMode, int blockSize,
                                                                             int irLength, float load);
