#include "core/ConvolverModes.h"

namespace
{
    constexpr ConvolverModeInfo modeTable[numConvolverModes] =
    {
        { "U256",       0, 256,  0,     1 },
        { "U512",       0, 512,  0,     2 },
        { "U1024",      0, 1024, 0,     3 },
        { "U2048",      0, 2048, 0,     4 },
        { "T1024",      1, 256,  1024,  5 },
        { "T2048",      1, 256,  2048,  6 },
        { "T4096",      1, 256,  4096,  7 },
        { "T8192",      1, 256,  8192,  8 },
        { "T16384",     1, 256,  16384, 9 },
        { "T8192LL128", 1, 128,  8192,  10 },
        { "T8192LL64",  1, 64,   8192,  11 },
    };

    constexpr int defaultModeRow = 7; // "T8192"
}

const ConvolverModeInfo* getConvolverModeTable() noexcept
{
    return modeTable;
}

const ConvolverModeInfo& findConvolverMode (const juce::String& name) noexcept
{
    for (auto& row : modeTable)
        if (name == row.name)
            return row;

    return modeTable[defaultModeRow];
}

juce::String getConvolverModeName (int modeNumber)
{
    if (modeNumber >= 1 && modeNumber <= numConvolverModes)
        return modeTable[modeNumber - 1].name;

    return "Unknown";
}
