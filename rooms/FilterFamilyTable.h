#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/** One filter family of the user-IR spatialisation: a level per analysis frame and a phase
    rotation per frame and frequency bin. */
struct FilterFamilyRecord
{
    static constexpr int numFrames = 53;
    static constexpr int binsPerFrame = 1025;
    static constexpr int numAngles = numFrames * binsPerFrame;

    std::array<float, numFrames> gains {};      // dB, all 0 before loading
    std::vector<float> angles;                   // radians, frame-major; empty before loading
};

/** The six filter families (variant v uses record 2v for its left and 2v + 1 for its right
    channel), loaded once per process from the embedded "family_filter_lmfr" and read-only
    afterwards, so any thread may read it without a lock. */
struct FilterFamilyTable
{
    static constexpr int numRecords = 6;
    static constexpr size_t resourceSize = 1305120;
    static constexpr size_t headerSize = 32;
    static constexpr size_t payloadSize = resourceSize - headerSize;

    bool loaded = false;
    std::array<FilterFamilyRecord, numRecords> records;

    /** Checks the magic and the payload digest against `expectedDigest` (16 bytes), then
        descrambles the payload and reads the records. On any failure `loaded` stays false and
        the records are left as they were. */
    bool loadFrom (const void* data, size_t size, const std::uint8_t* expectedDigest);
};

/** The process-wide table once its one load has succeeded, else null (spatialisation is then
    not available). Safe from any thread; concurrent first callers wait for the one load. */
const FilterFamilyTable* loadFilterFamilies();
