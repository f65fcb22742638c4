#include "core/SpectrumAnalyser.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
    using Bands = std::array<float, SpectrumAnalyser::numBands>;

    std::vector<float> makeSine (double frequency, double sampleRate, int length, float amplitude = 1.0f)
    {
        std::vector<float> samples ((size_t) length);

        for (int i = 0; i < length; ++i)
            samples[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);

        return samples;
    }

    Bands analyse (SpectrumAnalyser& analyser)
    {
        Bands bands {};
        analyser.analyseLatest (bands.data());
        return bands;
    }

    // The band whose edges (geometric means of neighbouring centres) enclose the frequency.
    int bandOf (const SpectrumAnalyser& analyser, double frequency)
    {
        const auto& centres = analyser.getBandCentres();

        for (int i = 0; i < SpectrumAnalyser::numBands - 1; ++i)
            if (frequency < std::sqrt ((double) centres[(size_t) i] * centres[(size_t) i + 1]))
                return i;

        return SpectrumAnalyser::numBands - 1;
    }
}

TEST (SpectrumAnalyser, BandCentresRunFrom20HzTo20kHzInEqualRatiosAtEveryRate)
{
    SpectrumAnalyser analyser;
    const auto atConstruction = analyser.getBandCentres();
    ASSERT_EQ (atConstruction.size(), 16u);

    EXPECT_NEAR (atConstruction[0], 20.0f, 1.0e-3f);
    EXPECT_NEAR (atConstruction[1], 31.70f, 0.01f);
    EXPECT_NEAR (atConstruction[2], 50.24f, 0.01f);
    EXPECT_NEAR (atConstruction[14], 12619.15f, 0.05f);
    EXPECT_NEAR (atConstruction[15], 20000.0f, 0.05f);

    for (size_t i = 1; i < atConstruction.size(); ++i)
        EXPECT_NEAR (atConstruction[i] / atConstruction[i - 1], std::pow (10.0f, 3.0f / 15.0f), 1.0e-4f);

    EXPECT_EQ (analyser.getSampleRate(), 48000.0);

    for (auto rate : { 44100.0, 96000.0 })
    {
        analyser.setSampleRate (rate);
        EXPECT_EQ (analyser.getSampleRate(), rate);
        EXPECT_EQ (analyser.getBandCentres(), atConstruction);
    }
}

TEST (SpectrumAnalyser, WindowIsASymmetricHann)
{
    const SpectrumAnalyser analyser;
    const auto& window = analyser.getWindow();
    ASSERT_EQ (window.size(), 1024u);

    EXPECT_NEAR (window.front(), 0.0f, 1.0e-7f);
    EXPECT_NEAR (window.back(), 0.0f, 1.0e-6f);
    EXPECT_NEAR (window[511], 1.0f, 1.0e-5f);

    for (size_t i = 0; i < 512; ++i)
        EXPECT_NEAR (window[i], window[1023 - i], 1.0e-6f);
}

TEST (SpectrumAnalyser, RingKeepsTheNewestSamplesWhateverTheBlockSize)
{
    std::vector<float> ramp (5000);

    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;

    SpectrumAnalyser oneBlock, smallBlocks;
    oneBlock.pushSamples (ramp.data(), (int) ramp.size());

    for (size_t start = 0; start < ramp.size(); start += 333)
        smallBlocks.pushSamples (ramp.data() + start, (int) std::min<size_t> (333, ramp.size() - start));

    for (auto* analyser : { &oneBlock, &smallBlocks })
    {
        ASSERT_EQ (analyser->getWriteIndex(), 5000 % 2048);

        // Only the last 2048 samples stay, the newest just before the write index.
        for (int age = 1; age <= 2048; ++age)
            ASSERT_EQ (analyser->getRingSample ((analyser->getWriteIndex() - age + 2048) % 2048), 5000.0f - (float) age);
    }

    oneBlock.pushSamples (ramp.data(), 0);
    oneBlock.pushSamples (nullptr, 10);
    EXPECT_EQ (oneBlock.getWriteIndex(), 5000 % 2048) << "nothing pushed, nothing moved";
}

class SpectrumAnalyserSine : public ::testing::TestWithParam<std::tuple<double, double>> {};

TEST_P (SpectrumAnalyserSine, SineLightsItsOwnBand)
{
    const auto [sampleRate, frequency] = GetParam();
    SpectrumAnalyser analyser;
    analyser.setSampleRate (sampleRate);

    const auto sine = makeSine (frequency, sampleRate, 3000);
    analyser.pushSamples (sine.data(), (int) sine.size());
    const auto bands = analyse (analyser);

    const auto lit = bandOf (analyser, frequency);
    EXPECT_GT (bands[(size_t) lit], 0.01f);

    for (int i = 0; i < SpectrumAnalyser::numBands; ++i)
    {
        if (i != lit)
            EXPECT_LT (bands[(size_t) i], bands[(size_t) lit]) << "band " << i;

        if (std::abs (i - lit) > 1)
            EXPECT_LT (bands[(size_t) i], 0.05f * bands[(size_t) lit]) << "band " << i;
    }

    EXPECT_EQ (std::vector<float> (bands.begin(), bands.end()), analyser.getBandLevels()) << "the output is the stored levels";
}

// Tones well inside a band: the bin that a band edge cuts counts in both bands, so a tone within
// a bin of an edge (1000 Hz, 2.4 Hz below the 1002 Hz edge) lights both about equally.
INSTANTIATE_TEST_SUITE_P (Table, SpectrumAnalyserSine,
                          ::testing::Values (std::make_tuple (48000.0, 500.0), std::make_tuple (48000.0, 1250.0),
                                             std::make_tuple (48000.0, 5000.0), std::make_tuple (44100.0, 1250.0),
                                             std::make_tuple (96000.0, 12000.0)));

TEST (SpectrumAnalyser, FrameRmsIsThatOfTheUnwindowedSamples)
{
    SpectrumAnalyser analyser;
    const auto sine = makeSine (750.0, 48000.0, 1024, 0.5f);   // 16 whole periods
    analyser.pushSamples (sine.data(), (int) sine.size());
    analyse (analyser);

    EXPECT_NEAR (analyser.getFrameRms(), 0.5f / std::sqrt (2.0f), 1.0e-4f);
}

TEST (SpectrumAnalyser, AnalysisTakesOnlyTheNewestFrame)
{
    SpectrumAnalyser analyser;
    const auto sine = makeSine (1000.0, 48000.0, 1024);
    const std::vector<float> silence (1024, 0.0f);

    analyser.pushSamples (sine.data(), 1024);
    analyser.pushSamples (silence.data(), 1024);

    EXPECT_EQ (analyse (analyser), Bands {}) << "the sine is still in the ring, but older than one frame";
    EXPECT_EQ (analyser.getFrameRms(), 0.0f);
}

TEST (SpectrumAnalyser, BandsWithoutBinsStayAtZero)
{
    // At 48 kHz the bins are 46.9 Hz apart: the 20 Hz and 31.7 Hz bands hold none.
    SpectrumAnalyser analyser;
    juce::Random random (7);
    std::vector<float> noise (2048);

    for (auto& v : noise)
        v = random.nextFloat() * 2.0f - 1.0f;

    analyser.pushSamples (noise.data(), 2048);
    const auto bands = analyse (analyser);

    EXPECT_EQ (bands[0], 0.0f);
    EXPECT_EQ (bands[1], 0.0f);

    for (size_t i = 2; i < bands.size(); ++i)
        EXPECT_GT (bands[i], 0.0f) << "band " << i;
}

TEST (SpectrumAnalyser, ABandTakesEveryBinFromItsLowerToItsUpperEdge)
{
    // A tone centred on bin k shows 0.5 in bin k and 0.25 in each neighbour (Hann window); a
    // band's level is the mean over bins floor (lower edge / bin width) .. floor (upper edge /
    // bin width), so a bin that an edge cuts counts in both bands.
    struct Case { double rate; int toneBin; int band; float level; };
    const Case cases[] = {
        // 48 kHz, bins 46.9 Hz apart: the 50.2 Hz band (edges 39.9 and 63.2 Hz) holds bin 1 alone,
        // and the 79.6 Hz band (63.2 to 100.2 Hz) starts at bin 1 too, not at bin 2.
        { 48000.0, 1, 2, 0.5f },
        { 48000.0, 1, 3, (0.5f + 0.25f) / 2.0f },
        // 64 kHz, bins 62.5 Hz apart: the top band (15887 Hz to 20000 Hz) runs from bin 254 up to
        // and including bin 320, on which its upper edge falls exactly.
        { 64000.0, 320, 15, (0.25f + 0.5f) / 67.0f },
    };

    for (const auto& c : cases)
    {
        SpectrumAnalyser analyser;
        analyser.setSampleRate (c.rate);
        const auto sine = makeSine (c.toneBin * c.rate / SpectrumAnalyser::fftSize, c.rate, 3000);
        analyser.pushSamples (sine.data(), (int) sine.size());

        EXPECT_NEAR (analyse (analyser)[(size_t) c.band], c.level, 0.02f * c.level)
            << c.rate << " Hz, tone in bin " << c.toneBin << ", band " << c.band;
    }
}
