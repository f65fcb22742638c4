#include "rooms/SpatialVariants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
    /** A loaded table whose records all hold `gainDb` and `angle`, with record overrides. */
    std::unique_ptr<FilterFamilyTable> makeTable (float gainDb = 0.0f, float angle = 0.0f)
    {
        auto table = std::make_unique<FilterFamilyTable>();
        table->loaded = true;

        for (auto& record : table->records)
        {
            record.gains.fill (gainDb);
            record.angles.assign ((size_t) FilterFamilyRecord::numAngles, angle);
        }

        return table;
    }

    /** Exponentially decaying noise starting at `onset`, different in each channel. */
    juce::AudioBuffer<float> makeDecayingNoise (int numSamples, int onset = 0, double decaySeconds = 0.3, int seed = 7)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> ir (2, numSamples);
        ir.clear();

        for (int i = onset; i < numSamples; ++i)
            for (int c = 0; c < 2; ++c)
                ir.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f)
                                       * (float) std::exp (-6.9 * (i - onset) / (decaySeconds * 44100.0)));

        return ir;
    }

    /** One past the last sample a full analysis frame covers. */
    int coveredLength (int numSamples)
    {
        return juce::jmin (numSamples, (countAnalysisFrames (numSamples) - 1) * 128 + 2048);
    }
}

//==================================================================================================
TEST (SpatialVariants, AnAllZeroTableGivesBackTheInput)
{
    const auto table = makeTable();

    for (const auto length : { 2000, 2200, 5000, 20000 })
    {
        SCOPED_TRACE (length);
        const auto ir = makeDecayingNoise (length);
        const auto variants = renderSpatialVariants (table.get(), ir);
        ASSERT_TRUE (variants.valid);

        // The window's first and last three samples are too small to divide by: there the
        // variants come out near 0.
        const auto covered = coveredLength (length);
        const auto frameEnd = (countAnalysisFrames (length) - 1) * 128 + 2048;
        const auto reproducedEnd = covered == frameEnd ? covered - 3 : covered;

        for (const auto& variant : variants.variants)
        {
            ASSERT_EQ (variant.getNumChannels(), 2);
            ASSERT_EQ (variant.getNumSamples(), length);

            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < 3; ++i)
                    ASSERT_NEAR (variant.getSample (c, i), 0.0f, 1.0e-6f) << i;

                for (int i = 3; i < reproducedEnd; ++i)
                    ASSERT_NEAR (variant.getSample (c, i), ir.getSample (c, i), 2.0e-5f) << i;

                for (int i = reproducedEnd; i < covered; ++i)
                    ASSERT_NEAR (variant.getSample (c, i), 0.0f, 1.0e-6f) << i;

                for (int i = covered; i < length; ++i)
                    ASSERT_EQ (variant.getSample (c, i), 0.0f) << i;
            }
        }
    }

    EXPECT_EQ (coveredLength (2200), 2200 - 24);
}

TEST (SpatialVariants, FamiliesApplyPerRecordToTheFirst53FramesOnly)
{
    // Record 0 halves the level; record 1 turns every bin by pi, which negates the frame.
    auto table = makeTable();
    table->records[0].gains.fill (20.0f * std::log10 (0.5f));
    std::fill (table->records[1].angles.begin(), table->records[1].angles.end(), juce::MathConstants<float>::pi);

    const auto ir = makeDecayingNoise (20000, 0, 2.0);
    const auto variants = renderSpatialVariants (table.get(), ir);
    ASSERT_TRUE (variants.valid);

    const auto& variant0 = variants.variants[0];

    // Samples covered only by frames 0..52, once the frames overlap fully.
    for (int i = 1000; i < 53 * 128; ++i)
    {
        ASSERT_NEAR (variant0.getSample (0, i), 0.5f * ir.getSample (0, i), 2.0e-5f) << i;
        ASSERT_NEAR (variant0.getSample (1, i), -ir.getSample (1, i), 2.0e-5f) << i;
    }

    // Samples covered only by frames from 53 on keep the input.
    for (int i = 53 * 128 + 2047; i < 17000; ++i)
    {
        ASSERT_NEAR (variant0.getSample (0, i), ir.getSample (0, i), 2.0e-5f) << i;
        ASSERT_NEAR (variant0.getSample (1, i), ir.getSample (1, i), 2.0e-5f) << i;
    }

    // Variants 1 and 2 use records 2 to 5, which change nothing.
    for (int i = 1000; i < 17000; ++i)
        ASSERT_NEAR (variants.variants[2].getSample (1, i), ir.getSample (1, i), 2.0e-5f) << i;
}

TEST (SpatialVariants, NothingIsRenderedWithoutATableOrAStereoIR)
{
    const auto table = makeTable();
    FilterFamilyTable unloaded;

    struct Case { const char* description; const FilterFamilyTable* table; int channels, samples; };

    const Case cases[] =
    {
        { "no table",        nullptr,      2, 4000 },
        { "unloaded table",  &unloaded,    2, 4000 },
        { "mono",            table.get(),  1, 4000 },
        { "three channels",  table.get(),  3, 4000 },
        { "no samples",      table.get(),  2, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        juce::AudioBuffer<float> ir (c.channels, c.samples);
        ir.clear();

        const auto variants = renderSpatialVariants (c.table, ir);
        EXPECT_FALSE (variants.valid);

        for (const auto& variant : variants.variants)
            EXPECT_EQ (variant.getNumSamples(), 0);
    }
}

TEST (SpatialVariants, ShippedFamiliesNeverMoreThanDoubleThePeak)
{
    // Short IRs are analysed almost entirely by frames that do not overlap fully; dividing a
    // turned frame by the small window sum there used to make clicks 30 dB above the IR.
    const auto* table = loadFilterFamilies();
    ASSERT_NE (table, nullptr);

    for (const auto seconds : { 0.06, 0.08, 0.1, 0.15, 1.0 })
    {
        for (const auto onset : { 0, 100 })
        {
            SCOPED_TRACE (juce::String (seconds) + " s, onset " + juce::String (onset));
            const auto ir = makeDecayingNoise ((int) (seconds * 44100.0), onset, seconds / 2.0, 3);
            const auto variants = renderSpatialVariants (table, ir);
            ASSERT_TRUE (variants.valid);

            for (const auto& variant : variants.variants)
                EXPECT_LE (variant.getMagnitude (0, variant.getNumSamples()), 2.0f * ir.getMagnitude (0, ir.getNumSamples()));
        }
    }
}
