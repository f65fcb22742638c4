#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace fuzz
{
    using Bytes = std::vector<std::uint8_t>;

    /** Seeded byte-level mutations: bit flips, interesting integers, inserted, deleted and
        duplicated ranges, splices from other inputs, and tokens of a target's own dictionary,
        sometimes repeated many thousand times (what finds hangs, deep recursion and
        quadratic parsing). The same seed gives the same sequence. */
    class Mutator
    {
    public:
        Mutator (std::uint64_t seed, std::vector<std::string> dictionary, size_t maxSize);

        Bytes mutate (const Bytes& input, const std::vector<Bytes>& others);

        std::uint32_t below (std::uint32_t n)    { return n == 0 ? 0 : (std::uint32_t) (random() % n); }

    private:
        void mutateOnce (Bytes& bytes, const std::vector<Bytes>& others);
        size_t position (const Bytes& bytes, bool forInsertion);

        std::mt19937_64 random;
        std::vector<std::string> dictionary;
        size_t maxSize;
    };
}
