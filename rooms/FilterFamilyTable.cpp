/*
 * Unpacks the embedded filter table once per process and hands out a read-only pointer to it.
 * Size, magic and digest are checked before the XOR scrambling is undone; then the payload's own
 * header is checked and the floats are copied out. `loaded` is set last and decides between the
 * pointer and null.
 */
#include "rooms/FilterFamilyTable.h"

#include "BinaryData.h"
#include "generated/FilterFamilyDigest.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstring>
#include <mutex>

namespace
{
    constexpr const char* passPhrase = "KMRT-quinoxes";

    std::uint32_t readWord (const std::uint8_t* p)
    {
        // Built byte by byte, so neither the host's byte order nor the alignment of `p` matters:
        // bytes 1, 2, 0, 0 give 513.
        return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24;
    }

    float readFloat (const std::uint8_t* p)
    {
        const auto word = readWord (p);
        float value;
        std::memcpy (&value, &word, sizeof (value));
        return value;
    }
}

bool FilterFamilyTable::loadFrom (const void* data, size_t size, const std::uint8_t* expectedDigest)
{
    loaded = false;

    if (data == nullptr || size != resourceSize)
        return false;

    const auto* bytes = static_cast<const std::uint8_t*> (data);

    if (std::memcmp (bytes, "LMFR", 4) != 0)
        return false;

    const auto* scrambled = bytes + headerSize;
    // The digest covers the bytes while still scrambled, and only its first 16 of 32 bytes are
    // compared.
    const auto digest = juce::SHA256 (scrambled, payloadSize).getRawData();

    if (std::memcmp (digest.getData(), expectedDigest, 16) != 0)
        return false;

    const auto key = juce::SHA256 (passPhrase, std::strlen (passPhrase)).getRawData();
    const auto* keyBytes = static_cast<const std::uint8_t*> (key.getData());
    std::vector<std::uint8_t> payload (scrambled, scrambled + payloadSize);

    for (size_t j = 0; j < payload.size(); ++j)
        payload[j] ^= keyBytes[j % 32];

    const auto* words = payload.data();

    if (std::memcmp (words, "LMFR", 4) != 0 || readWord (words + 4) != 1
        || readWord (words + 8) != (std::uint32_t) FilterFamilyRecord::binsPerFrame
        || readWord (words + 12) != (std::uint32_t) FilterFamilyRecord::numFrames)
        return false;

    constexpr size_t recordWords = FilterFamilyRecord::numFrames + FilterFamilyRecord::numAngles;

    for (size_t r = 0; r < (size_t) numRecords; ++r)
    {
        // Four header words come first, then six records of 53 + 54325 = 54378 words. That makes
        // 326272 words or 1305088 bytes, exactly payloadSize, so the size check at the top keeps
        // these reads in bounds.
        const auto* record = words + 4 * (4 + r * recordWords);
        auto& target = records[r];

        for (size_t f = 0; f < (size_t) FilterFamilyRecord::numFrames; ++f)
            target.gains[f] = readFloat (record + 4 * f);

        target.angles.assign ((size_t) FilterFamilyRecord::numAngles, 0.0f);
        const auto* angles = record + 4 * (size_t) FilterFamilyRecord::numFrames;

        for (size_t i = 0; i < target.angles.size(); ++i)
            target.angles[i] = readFloat (angles + 4 * i);
    }

    loaded = true;
    return true;
}

const FilterFamilyTable* loadFilterFamilies()
{
    static FilterFamilyTable table;
    static std::once_flag loadOnce;

    // An allocation failure leaves the flag unset, so a later call tries again.
    std::call_once (loadOnce, []
    {
        table.loadFrom (BinaryData::family_filter_lmfr, (size_t) BinaryData::family_filter_lmfrSize,
                        filterFamilyPayloadDigest.data());
    });

    // A load that returned false has used up the flag as well, so later calls give null without
    // trying again.
    return table.loaded ? &table : nullptr;
}
