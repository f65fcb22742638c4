/*
 * Holds the constant table of convolver modes and looks rows up by name or by number. Both lookups
 * always give a usable answer, falling back to a default row or a fixed text.
 */
#include "core/ConvolverModes.h"

namespace
{
    constexpr auto single = RoomConvolver::StageLayout::single;
    constexpr auto headAndTail = RoomConvolver::StageLayout::headAndTail;

    // Row order matters: a mode number is its row index plus one, and getConvolverModeName relies
    // on that.
    constexpr ConvolverModeInfo modeTable[numConvolverModes] =
    {
        { "U256",       single, 256,  0,     1 },
        { "U512",       single, 512,  0,     2 },
        { "U1024",      single, 1024, 0,     3 },
        { "U2048",      single, 2048, 0,     4 },
        { "T1024",      headAndTail, 256,  1024,  5 },
        { "T2048",      headAndTail, 256,  2048,  6 },
        { "T4096",      headAndTail, 256,  4096,  7 },
        { "T8192",      headAndTail, 256,  8192,  8 },
        { "T16384",     headAndTail, 256,  16384, 9 },
        { "T8192LL128", headAndTail, 128,  8192,  10 },
        { "T8192LL64",  headAndTail, 64,   8192,  11 },
    };

    // Counted from zero, so it must follow its row if the table is reordered.
    constexpr int defaultModeRow = 7; // "T8192"
}

const ConvolverModeInfo* getConvolverModeTable() noexcept
{
    return modeTable;
}

// The match is case-sensitive, so "t8192" gets the default row.
const ConvolverModeInfo& findConvolverMode (const juce::String& name) noexcept
{
    for (auto& row : modeTable)
        if (name == row.name)
            return row;

    return modeTable[defaultModeRow];
}

juce::String getConvolverModeName (int modeNumber)
{
    // Number 8 reads row 7, "T8192"; 0 and 12 are rejected before indexing.
    if (modeNumber >= 1 && modeNumber <= numConvolverModes)
        return modeTable[modeNumber - 1].name;

    return "Unknown";
}
