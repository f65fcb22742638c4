#pragma once

#include <cstdint>

namespace roomgen
{
    /** xoshiro256** seeded through splitmix64: the same stream from the same seed everywhere. */
    class NoiseSource
    {
    public:
        explicit NoiseSource (std::uint64_t seed)
        {
            for (auto& word : state)
            {
                seed += 0x9e3779b97f4a7c15ull;
                auto z = seed;
                z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
                z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
                word = z ^ (z >> 31);
            }
        }

        std::uint64_t nextBits()
        {
            const auto result = rotateLeft (state[1] * 5, 7) * 9;
            const auto t = state[1] << 17;
            state[2] ^= state[0];
            state[3] ^= state[1];
            state[1] ^= state[2];
            state[0] ^= state[3];
            state[2] ^= t;
            state[3] = rotateLeft (state[3], 45);
            return result;
        }

        /** Uniform in [-0.5, 0.5), from the top 53 bits. */
        double nextUniform()
        {
            return (double) (nextBits() >> 11) * (1.0 / 9007199254740992.0) - 0.5;
        }

        /** Near-Gaussian, zero mean, unit variance: a sum of four uniforms (no library calls,
            so the stream does not depend on the C library). */
        double nextNoise()
        {
            const auto sum = nextUniform() + nextUniform() + nextUniform() + nextUniform();
            return sum * 1.7320508075688772935;     // the sum's variance is 1/3
        }

    private:
        static std::uint64_t rotateLeft (std::uint64_t x, int k)  { return (x << k) | (x >> (64 - k)); }

        std::uint64_t state[4] {};
    };
}
