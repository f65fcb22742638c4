#pragma once

/** FFTW's wisdom for the transforms the engines make (PreparedSpectrumTransform: real, out of
    place, every power of two from 64 to 32768 points), measured once with FFTW's most patient
    planner and kept with the source, one per FFTW build: Debian's library on Linux, the one
    tools/build-windows.sh builds on Windows. FFTW text; empty where none was measured.
    Remade with the fftw_wisdom tool (tools/fftw_wisdom) after the FFTW build changes.
*/
extern const char* const preparedSpectrumWisdom;
