#pragma once

#include <cmath>

namespace TessvaneDSP
{
/** Sizes in the kit are given at scale 1; these turn a scaled size into whole pixels. Which rule
    a size uses is part of its layout: halves away from zero, JUCE's roundToInt (halves to even)
    or truncation. */
inline int roundAwayFromZero (float value) { return (int) std::round (value); }
inline int truncateToInt (float value)     { return (int) value; }
} // namespace TessvaneDSP
