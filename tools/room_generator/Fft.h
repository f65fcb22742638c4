#pragma once

#include <cstddef>
#include <vector>

namespace roomgen
{
    struct Complex
    {
        double re = 0, im = 0;
    };

    /** In-place radix-2 FFT of a power-of-two length; the inverse is scaled by 1/N. Twiddles
        come from the deterministic sine, so results do not depend on the C library. */
    void fft (std::vector<Complex>& data, bool inverse);

    std::size_t nextPowerOfTwo (std::size_t n);
}
