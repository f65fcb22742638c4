// Remakes the FFTW wisdom kept with the source for the engines' transforms: plans every size
// they use with FFTW's most patient planner (a minute or so) and writes FFTW's text as a C++ raw
// string literal to the file given, which rooms/PreparedSpectrumWisdom.cpp includes. Run it on a
// quiet machine, the Linux build for rooms/PreparedSpectrumWisdomLinux.inc and the Windows build
// (under Wine) for rooms/PreparedSpectrumWisdomWindows.inc.

#include "rooms/PreparedSpectrumTransform.h"

#include <cstdio>
#include <fstream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fftw_wisdom OUTPUT.inc\n");
        return 2;
    }

    const auto wisdom = PreparedSpectrumTransform::measureWisdom (64, 32768);

    if (wisdom.empty() || wisdom.find (")wisdom\"") != std::string::npos)
    {
        std::fprintf (stderr, "fftw_wisdom: FFTW gave no usable wisdom\n");
        return 1;
    }

    std::ofstream out (argv[1], std::ios::binary);
    out << "R\"wisdom(" << wisdom << ")wisdom\"\n";
    out.close();

    if (! out)
    {
        std::fprintf (stderr, "fftw_wisdom: could not write %s\n", argv[1]);
        return 1;
    }

    return 0;
}
