#pragma once

#include "tools/room_generator/BandFilters.h"

#include <vector>

namespace roomgen
{
    /** T30 of a stereo response in one octave band (makeOctaveAnalysisBand): Schroeder
        backward integration of the summed energy of both ears, a least-squares line from -5 dB to -35 dB, extended to
        60 dB. Negative when the decay never reaches -35 dB. */
    double measureT30 (const std::vector<double>& left, const std::vector<double>& right,
                       double sampleRate, double bandCentreHz);

    BandValues measureBandT30s (const std::vector<double>& left, const std::vector<double>& right, double sampleRate);

    /** The mean of the 500 Hz and 1 kHz T30s: the decay time a room file's header carries. */
    double midBandT30 (const BandValues& t30s);
}
