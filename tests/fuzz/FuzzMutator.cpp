/*
 * Turns one input into a new one by one to four random edits on a copy of its bytes. All choices
 * come from the single seeded generator, so adding, removing or reordering a draw changes every
 * later input for a given seed. Edits that would make the buffer too long are dropped, and those
 * that need existing bytes or a dictionary do nothing when there are none, so a result can equal
 * its input.
 */
#include "tests/fuzz/FuzzMutator.h"

#include <algorithm>

namespace fuzz
{
Mutator::Mutator (std::uint64_t seed, std::vector<std::string> words, size_t max)
    : random (seed), dictionary (std::move (words)), maxSize (max) {}

// Returns an index, or for insertion also the place behind the last byte: 10 bytes give 0 to 9, or
// 0 to 10. An empty buffer gives 0, which is no valid index, so callers that read or overwrite
// check for empty first.
size_t Mutator::position (const Bytes& bytes, bool forInsertion)
{
    return below ((std::uint32_t) bytes.size() + (forInsertion ? 1u : 0u));
}

Bytes Mutator::mutate (const Bytes& input, const std::vector<Bytes>& others)
{
    auto bytes = input;
    const auto count = 1 + below (4);

    for (std::uint32_t i = 0; i < count; ++i)
        mutateOnce (bytes, others);

    // The edits respect the limit themselves; this cuts an input that was already longer when it
    // came in.
    if (bytes.size() > maxSize)
        bytes.resize (maxSize);

    return bytes;
}

void Mutator::mutateOnce (Bytes& bytes, const std::vector<Bytes>& others)
{
    static const std::uint32_t interesting[] = { 0, 1, 2, 7, 8, 16, 28, 40, 0x7f, 0x80, 0xff, 0x100, 0x7fff,
                                                 0x8000, 0xffff, 0x10000, 0x7fffffff, 0x80000000, 0xfffffff0, 0xffffffff };

    // A range that does not fit is left out whole, not cut.
    const auto insertAt = [&] (size_t at, const Bytes& range)
    {
        if (bytes.size() + range.size() <= maxSize)
            bytes.insert (bytes.begin() + (long) at, range.begin(), range.end());
    };

    // Eleven equally likely draws. Cases 7 and 8 share one body, so inserting a token is twice as
    // likely as any other edit; the default is draw 10.
    switch (below (11))
    {
        case 0:
            if (! bytes.empty())
                bytes[position (bytes, false)] ^= (std::uint8_t) (1u << below (8));
            break;

        case 1:
            if (! bytes.empty())
                bytes[position (bytes, false)] = (std::uint8_t) below (256);
            break;

        case 2:
        {
            // A width of 1, 2 or 4 bytes, written lowest byte first. The value 0x8000 becomes 00
            // 80 at width 2, but just 00 at width 1.
            const auto width = 1u << below (3);
            const auto value = interesting[below ((std::uint32_t) std::size (interesting))];

            if (bytes.size() >= width)
            {
                // The added 1 lets the value end exactly at the last byte: 10 bytes and width 4
                // give positions 0 to 6.
                const auto at = below ((std::uint32_t) (bytes.size() - width + 1));

                for (std::uint32_t b = 0; b < width; ++b)
                    bytes[at + b] = (std::uint8_t) (value >> (8 * b));
            }
            break;
        }

        case 3:
            if (! bytes.empty())
            {
                const auto at = position (bytes, false);
                // Half the time a short cut of 1 to 16 bytes, otherwise up to about an eighth of
                // the input: 800 bytes give 1 to 101. The minimum keeps the cut inside the buffer.
                const auto length = std::min<size_t> (bytes.size() - at, 1 + below (below (2) == 0 ? 16u : (std::uint32_t) bytes.size() / 8 + 1));
                bytes.erase (bytes.begin() + (long) at, bytes.begin() + (long) (at + length));
            }
            break;

        case 4:
        {
            Bytes range (1 + below (16));

            for (auto& b : range)
                b = (std::uint8_t) below (256);

            insertAt (position (bytes, true), range);
            break;
        }

        case 5:
            if (! bytes.empty())
            {
                const auto from = position (bytes, false);
                const auto length = std::min<size_t> (bytes.size() - from, 1 + below (64));
                // The range is copied out first, since a vector cannot insert a range of its own
                // elements into itself.
                insertAt (position (bytes, true), Bytes (bytes.begin() + (long) from, bytes.begin() + (long) (from + length)));
            }
            break;

        case 6:
            if (! others.empty())
            {
                const auto& other = others[below ((std::uint32_t) others.size())];

                if (! other.empty())
                {
                    const auto from = below ((std::uint32_t) other.size());
                    const auto length = std::min<size_t> (other.size() - from, 1 + below (256));
                    insertAt (position (bytes, true), Bytes (other.begin() + (long) from, other.begin() + (long) (from + length)));
                }
            }
            break;

        case 7:
        case 8:
            if (! dictionary.empty())
            {
                const auto& word = dictionary[below ((std::uint32_t) dictionary.size())];
                insertAt (position (bytes, true), Bytes (word.begin(), word.end()));
            }
            break;

        case 9:
            if (! dictionary.empty())
            {
                // Many copies of one token: nesting, references and chunk lists by the thousand.
                const auto& word = dictionary[below ((std::uint32_t) dictionary.size())];
                // From 16 to 131072 copies. The loop below also stops at half the size limit,
                // which leaves room for the input around them.
                const auto copies = 1u << (4 + below (14));
                Bytes range;

                for (std::uint32_t c = 0; c < copies && range.size() + word.size() <= maxSize / 2; ++c)
                    range.insert (range.end(), word.begin(), word.end());

                insertAt (position (bytes, true), range);
            }
            break;

        default:
            if (! dictionary.empty() && ! bytes.empty())
            {
                // One token replaced by another where it occurs.
                const auto& from = dictionary[below ((std::uint32_t) dictionary.size())];
                const auto& to = dictionary[below ((std::uint32_t) dictionary.size())];
                // Searches from a random position, so later occurrences get their turn too. One
                // that lies before it is not found, and the bytes then stay as they are.
                const auto found = std::search (bytes.begin() + (long) position (bytes, false), bytes.end(), from.begin(), from.end());

                // A match means the buffer is at least as long as the token, so the subtraction
                // cannot wrap.
                if (found != bytes.end() && bytes.size() - from.size() + to.size() <= maxSize)
                {
                    // Kept as an offset, because the erase invalidates the iterator.
                    const auto at = found - bytes.begin();
                    bytes.erase (found, found + (long) from.size());
                    bytes.insert (bytes.begin() + at, to.begin(), to.end());
                }
            }
            break;
    }
}
}
