/*
 * Transforms in place by reordering the data into bit-reversed order and then merging blocks of
 * doubling length with one shared twiddle table. The length must be a power of two, which
 * nextPowerOfTwo provides: 5 gives 8, 8 stays 8 and 0 gives 1.
 */
#include "tools/room_generator/Fft.h"

#include "tools/room_generator/DeterministicMath.h"

#include <utility>

namespace roomgen
{
std::size_t nextPowerOfTwo (std::size_t n)
{
    std::size_t size = 1;

    while (size < n)
        size <<= 1;

    return size;
}

void fft (std::vector<Complex>& data, bool inverse)
{
    const auto n = data.size();

    // j counts along with i in bit-reversed form; for length 8, index 1 pairs with 4. Swapping
    // only when i < j keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;

        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;

        j ^= bit;

        if (i < j)
            std::swap (data[i], data[j]);
    }

    std::vector<Complex> twiddles (n / 2);
    const auto sign = inverse ? 1.0 : -1.0;

    for (std::size_t k = 0; k < n / 2; ++k)
    {
        const auto angle = 2.0 * detmath::pi * (double) k / (double) n;
        twiddles[k] = { detmath::cos (angle), sign * detmath::sin (angle) };
    }

    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const auto half = length / 2;
        // Shorter blocks step through the full-length table in larger strides: at length 8, blocks
        // of 2 use only entry 0.
        const auto stride = n / length;

        for (std::size_t start = 0; start < n; start += length)
            for (std::size_t k = 0; k < half; ++k)
            {
                const auto& w = twiddles[k * stride];
                auto& a = data[start + k];
                auto& b = data[start + k + half];
                const Complex t { b.re * w.re - b.im * w.im, b.re * w.im + b.im * w.re };
                b = { a.re - t.re, a.im - t.im };
                a = { a.re + t.re, a.im + t.im };
            }
    }

    if (inverse)
        for (auto& value : data)
        {
            value.re /= (double) n;
            value.im /= (double) n;
        }
}
}
