/*
 * Checks the embedded table of filter angles and gains, from its raw bytes to the cues its records
 * hold. The helpers repeat the table's digest and scrambling on the payload behind the 32-byte
 * plain header, so a test can build damaged tables whose digest still matches. loadFrom fills a
 * table from given bytes and a given digest, while loadFilterFamilies returns the one table shared
 * by the process, which the later tests read for delay, level and smoothness.
 */
#include "rooms/FilterFamilyTable.h"

#include "BinaryData.h"
#include "generated/FilterFamilyDigest.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    Bytes embeddedTable()
    {
        const auto* data = reinterpret_cast<const std::uint8_t*> (BinaryData::family_filter_lmfr);
        return Bytes (data, data + BinaryData::family_filter_lmfrSize);
    }

    std::array<std::uint8_t, 16> payloadDigest (const Bytes& table)
    {
        // The plain header holds the digest at offset 16, so the hash has to start behind it. Only
        // the first 16 of the 32 hash bytes are kept.
        const auto digest = juce::SHA256 (table.data() + 32, table.size() - 32).getRawData();
        std::array<std::uint8_t, 16> prefix {};
        std::memcpy (prefix.data(), digest.getData(), 16);
        return prefix;
    }

    /** XORs the payload with the pass phrase's key: scrambles and descrambles alike. */
    void toggleScrambling (Bytes& table)
    {
        const auto key = juce::SHA256 (juce::String ("KMRT-quinoxes").toUTF8()).getRawData();

        // The 32 key bytes repeat from the start of the payload, not of the table: bytes 32 and 64
        // both use key byte 0.
        for (size_t j = 32; j < table.size(); ++j)
            table[j] ^= static_cast<const std::uint8_t*> (key.getData())[(j - 32) % 32];
    }

    float angle (const FilterFamilyRecord& record, int frame, int bin)
    {
        // Angles lie frame after frame, so a frame's bins are neighbours.
        return record.angles[(size_t) (frame * FilterFamilyRecord::binsPerFrame + bin)];
    }
}

TEST (FilterFamilyTable, EmbeddedTableHasItsExactSizeAndDigest)
{
    const auto table = embeddedTable();
    ASSERT_EQ (table.size(), FilterFamilyTable::resourceSize);
    EXPECT_EQ (std::memcmp (table.data(), "LMFR", 4), 0);

    const auto digest = payloadDigest (table);
    EXPECT_EQ (digest, filterFamilyPayloadDigest) << "the loader's reference value";
    EXPECT_EQ (std::memcmp (table.data() + 16, digest.data(), 16), 0) << "the value in the plain header";
}

TEST (FilterFamilyTable, LoadsOncePerProcessForEveryThread)
{
    const FilterFamilyTable* results[4] = {};
    std::vector<std::thread> threads;

    // Each thread writes its own array element, and the joins below make those writes visible
    // here, so no lock is needed.
    for (auto& result : results)
        threads.emplace_back ([&result] { result = loadFilterFamilies(); });

    for (auto& thread : threads)
        thread.join();

    const auto* table = loadFilterFamilies();
    ASSERT_NE (table, nullptr);
    EXPECT_TRUE (table->loaded);

    // Equal addresses show that the threads were given one table, not equal copies.
    for (auto* result : results)
        EXPECT_EQ (result, table);

    for (auto& record : table->records)
        EXPECT_EQ (record.angles.size(), (size_t) FilterFamilyRecord::numAngles);
}

TEST (FilterFamilyTable, RefusesADamagedTable)
{
    const auto good = embeddedTable();

    FilterFamilyTable reference;
    // The intact bytes must load first, or the refusals below could have a cause other than the
    // damage.
    ASSERT_TRUE (reference.loadFrom (good.data(), good.size(), filterFamilyPayloadDigest.data()));

    auto changedByte = good;
    changedByte[5000] ^= 1;

    auto wrongMagic = good;
    wrongMagic[3] = 'X';

    // 52 frames in the inner header, with a digest that matches the changed payload.
    auto wrongInnerHeader = good;
    // The field can only be edited in the clear, and the digest covers the scrambled bytes. Hence
    // the order: descramble, edit, scramble, then hash. With a matching digest the refusal has to
    // come from the inner header itself.
    toggleScrambling (wrongInnerHeader);
    wrongInnerHeader[32 + 12] = 52;
    toggleScrambling (wrongInnerHeader);
    const auto innerDigest = payloadDigest (wrongInnerHeader);

    struct Case { const char* what; Bytes bytes; const std::uint8_t* digest; };
    const Case cases[] =
    {
        { "one payload byte changed",  changedByte,                  filterFamilyPayloadDigest.data() },
        { "wrong magic",               wrongMagic,                   filterFamilyPayloadDigest.data() },
        { "inner header of 52 frames", wrongInnerHeader,             innerDigest.data() },
        { "one byte short",            Bytes (good.begin(), good.end() - 1), filterFamilyPayloadDigest.data() },
    };

    for (auto& c : cases)
    {
        FilterFamilyTable table;
        EXPECT_FALSE (table.loadFrom (c.bytes.data(), c.bytes.size(), c.digest)) << c.what;
        EXPECT_FALSE (table.loaded) << c.what;
        // A refused table must not be left partly filled.
        EXPECT_TRUE (table.records[0].angles.empty()) << c.what;
    }
}

TEST (FilterFamilyTable, DelaysAndAttenuatesTheFarEarOfALeftSource)
{
    const auto* table = loadFilterFamilies();
    ASSERT_NE (table, nullptr);

    // Variant 1 sits front left of the listener: (2, 6) seen from (6, 4).
    const auto azimuth = std::atan2 (4.0, 2.0);
    // Woodworth's formula for a spherical head of radius 0.0875 m. The azimuth is taken from
    // straight ahead: 4 to the left and 2 forward give 1.107 rad, so (1.107 + 0.894) x 0.0875 /
    // 343 is 0.51 ms, or about 22.5 samples.
    const auto woodworthSamples = 0.0875 / 343.0 * (azimuth + std::sin (azimuth)) * 44100.0;

    // Each variant has two records, so variant 1 owns 2 and 3. The source is on the left, which
    // makes the first of them the near ear.
    const auto& nearEar = table->records[2];
    const auto& farEar = table->records[3];

    // Phase slope at low frequencies gives the delay in samples.
    const auto delay = -angle (farEar, 0, 10) / (2.0 * juce::MathConstants<double>::pi * 10.0 / 2048.0);
    // A delay of d samples turns bin k by -2 pi k d / 2048. At bin 10 that is about -0.69 rad for
    // 22.5 samples, well within half a turn, so the angle needs no unwrapping.
    EXPECT_NEAR (delay, woodworthSamples, 0.1);
    EXPECT_EQ (angle (nearEar, 0, 10), 0.0f);

    EXPECT_GT (nearEar.gains[0], 0.0f);
    EXPECT_LT (farEar.gains[0], -2.0f);
    EXPECT_GT (farEar.gains[0], -6.0f) << "a moderate level difference";
}

TEST (FilterFamilyTable, CuesFadeOutOverTheFramesAndAreSmoothAndZeroAtTheEdges)
{
    const auto* table = loadFilterFamilies();
    ASSERT_NE (table, nullptr);
    constexpr int lastFrame = FilterFamilyRecord::numFrames - 1;
    constexpr int nyquist = FilterFamilyRecord::binsPerFrame - 1;

    for (int r = 0; r < FilterFamilyTable::numRecords; ++r)
    {
        const auto& record = table->records[(size_t) r];
        EXPECT_EQ (record.gains[lastFrame], 0.0f) << r;

        float largestStep = 0.0f;

        for (int f = 0; f < FilterFamilyRecord::numFrames; ++f)
        {
            // The spectrum of a real filter is real at 0 Hz and at Nyquist, so no phase in between
            // could be applied there.
            EXPECT_EQ (angle (record, f, 0), 0.0f) << r;
            EXPECT_EQ (angle (record, f, nyquist), 0.0f) << r;
            // The first frame bounds the others; a steady fall from frame to frame is not
            // required.
            EXPECT_LE (std::abs (record.gains[(size_t) f]), std::abs (record.gains[0])) << r;

            for (int j = 0; j < nyquist; ++j)
            {
                largestStep = std::max (largestStep, std::abs (angle (record, f, j + 1) - angle (record, f, j)));

                if (f == lastFrame)
                    ASSERT_EQ (angle (record, f, j), 0.0f) << r;
            }
        }

        // The 22.5 samples of delay alone turn the angle by about 0.07 per bin, so the limit
        // leaves little room for jumps.
        EXPECT_LT (largestStep, 0.1f) << "smooth across bins, record " << r;
    }

    // Variant 0 stands straight ahead: no interaural cue at all.
    for (int r : { 0, 1 })
        for (int f = 0; f < FilterFamilyRecord::numFrames; ++f)
            EXPECT_EQ (table->records[(size_t) r].gains[(size_t) f], 0.0f);
}
