/*
 * Checks the arithmetic behind source placement, reverb length, level matching, room filters and
 * the early/late mix against hand-worked values or JUCE's own results. The geometry, time and gain
 * tests call plain functions and compare the returned numbers, so each stands alone. The filter
 * and mixer tests drive objects that carry state from block to block: they call prepare first,
 * then set a target, then process a buffer in place. That in-place processing is why inputs are
 * copied or refilled before a comparison. One filter test also shares its object between threads
 * and joins them all before it inspects the outcome.
 */
#include "core/EarlyLateMixer.h"
#include "core/GainCompensation.h"
#include "core/ReverbTime.h"
#include "core/RoomFilters.h"
#include "core/SourceGeometry.h"

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <thread>

namespace
{
    // Listener 2 m in front of the stage's centre; stage 8 m wide, 6 m deep.
    StageGeometry makeFullStage()
    {
        StageGeometry stage;
        stage.listenerX = 0.0f;
        stage.listenerY = -2.0f;
        stage.stageCentreX = 0.0f;
        stage.stageLeftX = -4.0f;
        stage.stageFrontY = 0.0f;
        stage.stageBackY = 6.0f;
        return stage;
    }

    using SourceGeometry::StereoDelay;
}

TEST (SourceGeometry, CentreSourceTwoMetresAway)
{
    for (auto stereo : { StereoDelay::on, StereoDelay::off })
    {
        // The ears sit 0.1 m either side of the listener, so each is sqrt (0.1² + 2²) = 2.0025 m
        // from the source. At 343 m/s and 44100 Hz that is 257.46 samples. Both paths are equal,
        // so neither ear gets a delay of its own and the stereo switch makes no difference.
        const auto g = SourceGeometry::computeDirectPath (makeFullStage(), 0.0f, 0.0f, 44100.0, stereo);
        EXPECT_NEAR (g.overallDelaySamples, 257.46f, 0.01f);
        EXPECT_FLOAT_EQ (g.earDelaySamples[0], 0.0f);
        EXPECT_FLOAT_EQ (g.earDelaySamples[1], 0.0f);
        EXPECT_NEAR (g.distanceGainDb[0], -6.011f, 0.001f);
        EXPECT_NEAR (g.distanceGainDb[1], -6.011f, 0.001f);
    }
}

TEST (SourceGeometry, HardLeftSourceDelaysOnlyTheFarEarWithStereoDelay)
{
    const auto stage = makeFullStage();
    const auto stereo = SourceGeometry::computeDirectPath (stage, -1.0f, 0.0f, 48000.0, StereoDelay::on);
    const auto mono = SourceGeometry::computeDirectPath (stage, -1.0f, 0.0f, 48000.0, StereoDelay::off);

    // The left ear is 4.383 m away and the right 4.562 m. With stereo delay on, the shared delay
    // is the nearer path, 613.35 samples, and the far ear adds the remaining 25.03. With it off,
    // both ears share the mean path, 625.87 samples.
    const auto dL = std::hypot (-4.0 + 0.1, 2.0), dR = std::hypot (-4.0 - 0.1, 2.0);
    EXPECT_FLOAT_EQ (stereo.earDelaySamples[0], 0.0f);
    EXPECT_NEAR (stereo.earDelaySamples[1], (dR - dL) / 343.0 * 48000.0, 0.01);
    EXPECT_NEAR (stereo.overallDelaySamples, dL / 343.0 * 48000.0, 0.01);
    EXPECT_NEAR (mono.overallDelaySamples, (dL + dR) / 2.0 / 343.0 * 48000.0, 0.01);
    EXPECT_GT (stereo.distanceGainDb[0], stereo.distanceGainDb[1]);
}

TEST (SourceGeometry, DegenerateGeometryStaysFinite)
{
    auto onTheEar = makeFullStage();
    onTheEar.listenerY = 0.0f;
    onTheEar.listenerX = -3.9f;   // the left ear sits at the hard-left source

    StageGeometry empty;          // no room yet: everything at the origin
    StageGeometry huge = makeFullStage();
    // At y = 1 the source lies 1e30 m away. Squaring that in float would overflow to infinity, and
    // the plain delay would be about 5.6e32 samples at 192 kHz, so this stage exercises the upper
    // limit on the delay.
    huge.stageBackY = 1.0e30f;

    for (auto* stage : { &onTheEar, &empty, &huge })
        for (float y : { 0.0f, 1.0f })
        {
            const auto g = SourceGeometry::computeDirectPath (*stage, -1.0f, y, 192000.0, StereoDelay::on);
            for (int ear = 0; ear < 2; ++ear)
            {
                EXPECT_TRUE (std::isfinite (g.distanceGainDb[(size_t) ear]));
                // A distance of zero would make a logarithmic gain infinite, so the gain has to
                // level off below 30 dB when the source touches the ear.
                EXPECT_LT (g.distanceGainDb[(size_t) ear], 30.0f);
                EXPECT_GE (g.earDelaySamples[(size_t) ear], 0.0f);
            }
            EXPECT_GE (g.overallDelaySamples, 0.0f);
            EXPECT_LE (g.overallDelaySamples, SourceGeometry::maxEarDelaySamples);
        }
}

TEST (SourceGeometry, BlendWeightsAreBarycentricOverThePad)
{
    using W = std::array<float, 6>;
    // Slot 1 belongs to the pad's origin and slot 2 to (-1, 1); the point halfway between them
    // takes 0.5 of each. Exact comparison works here because these coordinates and weights have
    // exact float values.
    EXPECT_EQ (SourceGeometry::computeBlendWeights (-0.5f, 0.5f, true), (W { 0, 0.5f, 0.5f, 0, 0, 0 }));
    EXPECT_EQ (SourceGeometry::computeBlendWeights (0, 0, true), (W { 0, 1, 0, 0, 0, 0 }));
    EXPECT_EQ (SourceGeometry::computeBlendWeights (1, 1, true), (W { 0, 0, 0, 0, 0, 1 }));
    EXPECT_EQ (SourceGeometry::computeBlendWeights (-1, 0, true), (W { 1, 0, 0, 0, 0, 0 }));
    // With the last argument false the position is ignored and slot 1 takes the full weight.
    EXPECT_EQ (SourceGeometry::computeBlendWeights (0.7f, 0.2f, false), (W { 0, 1, 0, 0, 0, 0 }));

    // The sweep runs past the pad's edges, -1 to 1 across and 0 to 1 in depth, so positions
    // outside must also yield weights that sum to one and are not negative beyond rounding.
    for (float x = -1.2f; x <= 1.2f; x += 0.05f)
        for (float y = -0.2f; y <= 1.2f; y += 0.05f)
        {
            const auto w = SourceGeometry::computeBlendWeights (x, y, true);
            float sum = 0;
            for (auto v : w)
            {
                EXPECT_GE (v, -1e-6f) << x << ", " << y;
                sum += v;
            }
            EXPECT_NEAR (sum, 1.0f, 1e-5f) << x << ", " << y;
        }
}

TEST (SourceGeometry, ViewWeights)
{
    using V = std::array<float, 4>;
    EXPECT_EQ (SourceGeometry::computeViewBlendWeights (0.3f, 0.9f, false), (V { 0, 1, 0, 0 }));
    // Left and right fold together, so x = -0.5 counts as 0.5. Slots 0 to 3 stand for (1, 0), the
    // origin, (1, 1) and (0, 1): 0.25 of the first plus 0.25 of the third gives x = 0.5 and y =
    // 0.25, and the origin takes the remaining 0.5.
    EXPECT_EQ (SourceGeometry::computeViewBlendWeights (-0.5f, 0.25f, true), (V { 0.25f, 0.5f, 0.25f, 0 }));
    EXPECT_EQ (SourceGeometry::computeViewBlendWeights (0.25f, 0.75f, true), (V { 0, 0.25f, 0.25f, 0.5f }));
    // x = 3 is held at the edge, which leaves the whole weight on slot 0 instead of extrapolating.
    EXPECT_EQ (SourceGeometry::computeViewBlendWeights (3.0f, 0.0f, true), (V { 1, 0, 0, 0 }));
}

TEST (ReverbTime, Conversions)
{
    // 80 ms minimum: 0.01 of a 1 s span at 48 kHz keeps 3840 samples, not 480.
    EXPECT_EQ (ReverbTime::fractionToSamples (0.01f, 48000, 48000.0), 3840);
    EXPECT_EQ (ReverbTime::fractionToSamples (0.5f, 48000, 48000.0), 24000);
    // The full fraction returns 0, not 48000. A span of no samples returns 0 as well, so the
    // result alone does not tell the two apart.
    EXPECT_EQ (ReverbTime::fractionToSamples (1.0f, 48000, 48000.0), 0);
    EXPECT_EQ (ReverbTime::fractionToSamples (0.5f, 0, 48000.0), 0);

    // 8 units of 30/120 s at 48 kHz: 2 s.
    EXPECT_EQ (ReverbTime::beatsToSamples (8.0f, 120.0, 144000, 48000.0), 96000);
    // 64 units is the value that fractionToBeatUnits gives for the full length, and it comes back
    // as 0 samples just as fraction 1 does. A tempo of 0 also returns 0, where 30 / tempo would
    // have no finite value.
    EXPECT_EQ (ReverbTime::beatsToSamples (64.0f, 120.0, 144000, 48000.0), 0);
    EXPECT_EQ (ReverbTime::beatsToSamples (8.0f, 0.0, 144000, 48000.0), 0);

    // Lock on and off again keeps the audible time: 0.5 of 3 s at 120 bpm is 6 units.
    const auto units = ReverbTime::fractionToBeatUnits (0.5f, 144000, 48000.0, 120.0);
    EXPECT_FLOAT_EQ (units, 6.0f);
    EXPECT_FLOAT_EQ (ReverbTime::beatUnitsToFraction (units, 120.0, 144000, 48000.0), 0.5f);
    // Full length maps to the fixed value 64, not to the 12 units that 3 s would make at 120 bpm,
    // so it survives the return trip as exactly 1.
    EXPECT_FLOAT_EQ (ReverbTime::fractionToBeatUnits (1.0f, 144000, 48000.0, 120.0), 64.0f);
    EXPECT_FLOAT_EQ (ReverbTime::beatUnitsToFraction (64.0f, 120.0, 144000, 48000.0), 1.0f);
    // 0.0001 of 3 s is only 0.0012 units, yet the result does not go under 0.25.
    EXPECT_FLOAT_EQ (ReverbTime::fractionToBeatUnits (0.0001f, 144000, 48000.0, 120.0), 0.25f);
}

TEST (GainCompensation, TargetGainCases)
{
    using Mode = GainCompensationMode;
    using GainCompensation::Inputs;

    struct Case { const char* what; Inputs in; float gain; bool limited; };
    // In matchInput the gain is the first level over the third: 0.2 / 0.1 = 2, while 0.5 / 0.01 =
    // 50 is held at 32. The last input then caps gain times peak at 0.316: 32 * 0.05 = 1.6 is too
    // loud, so the gain becomes 6.32. A peak of 0.5 would ask for 0.632, but limiting does not
    // take the gain below 1. In matchDry the second level is scaled by 1 - mix, at least 0.05: 0.1
    // / (0.2 * 0.05) = 10.
    const Case cases[] =
    {
        { "off",                        { Mode::off, { 0.5f, 0.5f, 0.1f }, 0.5f, 1, true, 0.1f },            1.0f,  false },
        { "zero distance",              { Mode::matchZeroDistance, {}, 0.5f, 2.0f, true, 0.01f },             2.0f,  false },
        { "zero distance, no atten.",   { Mode::matchZeroDistance, {}, 0.5f, 2.0f, false, 0.01f },            1.0f,  false },
        { "input, silent input",        { Mode::matchInput, { 0.0f, 0.1f, 0.1f }, 0.5f, 1, true, 0.1f },     1.0f,  false },
        { "input, matched",             { Mode::matchInput, { 0.2f, 0.1f, 0.1f }, 0.5f, 1, true, 0.01f },    2.0f,  false },
        { "input, clamped to 32",       { Mode::matchInput, { 0.5f, 0.1f, 0.01f }, 0.5f, 1, true, 0.001f },  32.0f, false },
        { "input, clamped to 0.03",     { Mode::matchInput, { 0.001f, 0.1f, 1.0f }, 0.5f, 1, true, 0.1f },   0.03f, false },
        { "input, limited",             { Mode::matchInput, { 0.5f, 0.1f, 0.01f }, 0.5f, 1, true, 0.05f },   0.316f / 0.05f, true },
        { "input, limited but >= 1",    { Mode::matchInput, { 0.5f, 0.1f, 0.01f }, 0.5f, 1, true, 0.5f },    1.0f,  true },
        { "dry at mix 1 uses 0.05",     { Mode::matchDry, { 0.1f, 0.2f, 0.0f }, 1.0f, 1, true, 0.01f },      10.0f, false },
        { "dry at mix 0.5",             { Mode::matchDry, { 0.1f, 0.2f, 0.0f }, 0.5f, 1, true, 0.01f },      1.0f,  false },
    };

    for (auto& c : cases)
    {
        const auto result = GainCompensation::computeTargetGain (c.in);
        EXPECT_NEAR (result.gain, c.gain, 1e-4f) << c.what;
        EXPECT_EQ (result.limited, c.limited) << c.what;
    }

    // A higher new value replaces the held one at once; a lower one lets it decay by the factor,
    // 0.5 * 0.9 = 0.45.
    EXPECT_EQ (GainCompensation::updateHold (0.2f, 0.5f, 0.9f), 0.5f);
    EXPECT_FLOAT_EQ (GainCompensation::updateHold (0.5f, 0.2f, 0.9f), 0.45f);
}

TEST (RoomFilters, DesignsMatchTheLibraryFormulasAndSkipAtTheEdges)
{
    const auto jhp = juce::dsp::IIR::Coefficients<float>::makeHighPass (48000.0, 200.0f, 1.0f / std::sqrt (2.0f));
    const auto hp = RoomFilters::designHighPass (48000.0, 200.0f);
    // JUCE stores a second-order design as b0, b1, b2, a1, a2, already divided by a0, so the array
    // must follow that order for the index-by-index comparison.
    const float ours[] = { hp.b0, hp.b1, hp.b2, hp.a1, hp.a2 };
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (ours[i], jhp->getRawCoefficients()[i], 1e-6f) << i;

    const auto jlp = juce::dsp::IIR::Coefficients<float>::makeLowPass (48000.0, 5000.0f, 1.0f / std::sqrt (2.0f));
    const auto lp = RoomFilters::designLowPass (48000.0, 5000.0f);
    const float oursLp[] = { lp.b0, lp.b1, lp.b2, lp.a1, lp.a2 };
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (oursLp[i], jlp->getRawCoefficients()[i], 1e-6f) << i;

    // A 50 Hz tone passes untouched at the default cut-offs and at a high cut of 19900 Hz, and is
    // changed once the high cut drops below that or the low cut rises.
    struct Case { float lowCut, highCut; bool changes; };
    for (auto c : { Case { 20, 20000, false }, Case { 21, 19900, false }, Case { 20, 19890, true }, Case { 1000, 20000, true } })
    {
        RoomFilters filters;
        filters.prepare (48000.0);
        filters.setCutoffs (c.lowCut, c.highCut);

        juce::AudioBuffer<float> buffer (2, 4800);
        for (int i = 0; i < 4800; ++i)
            buffer.setSample (0, i, std::sin (2.0f * juce::MathConstants<float>::pi * 50.0f * (float) i / 48000.0f));
        // Channel 1 starts as a copy of the tone in channel 0 and is the one compared below, so
        // the second channel's path is checked too. The comparison is bit-exact: a filter that ran
        // with barely audible effect would still count as a change.
        buffer.copyFrom (1, 0, buffer, 0, 0, 4800);
        juce::AudioBuffer<float> original (buffer);

        filters.process (buffer, 4800);
        bool identical = true;
        for (int i = 0; i < 4800; ++i)
            identical = identical && buffer.getSample (1, i) == original.getSample (1, i);

        EXPECT_EQ (! identical, c.changes) << c.lowCut << " / " << c.highCut;
    }
}

TEST (RoomFilters, TwoWritersAndTheAudioThreadEndAtTheLastPairSet)
{
    // The window and host automation set cut-offs at the same time while audio plays; the filters
    // end designed for the last pair, whole, and the output stays finite.
    RoomFilters filters;
    filters.prepare (48000.0);
    std::atomic<bool> running { true }, finite { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        while (running)
        {
            // process overwrites the buffer, so it is refilled each time round; otherwise the
            // filters would be fed their own output and the signal would soon die away.
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, 64);
            filters.process (buffer, 64);
            // Once false, this stays false, so a single bad block is remembered. Only the audio
            // thread writes the flag, so reading it and storing it back in two steps loses no
            // update.
            finite = finite && std::isfinite (buffer.getMagnitude (0, 64));
        }
    });

    auto writer = [&] (float low, float high)
    {
        for (int i = 0; i < 20000; ++i)
            filters.setCutoffs (low + (float) (i % 50), high - (float) (i % 50));
    };

    std::thread window (writer, 100.0f, 8000.0f), automation (writer, 300.0f, 12000.0f);
    window.join();
    automation.join();
    // This call comes after both writers have been joined, which makes its pair the last one for
    // certain. The audio thread is still running here and may or may not play another block before
    // it stops, so the new pair may be picked up there or by the process call further down.
    filters.setCutoffs (1000.0f, 5000.0f);
    running = false;
    audio.join();

    EXPECT_TRUE (finite);
    EXPECT_EQ (filters.getLowCutHz(), 1000.0f);
    EXPECT_EQ (filters.getHighCutHz(), 5000.0f);

    // What the audio thread plays now is exactly a fresh design of that pair.
    RoomFilters fresh;
    fresh.prepare (48000.0);
    fresh.setCutoffs (1000.0f, 5000.0f);
    juce::AudioBuffer<float> a (2, 256), b (2, 256);
    for (auto* buffer : { &a, &b })
        for (int i = 0; i < 256; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer->setSample (ch, i, i == 0 ? 1.0f : 0.0f);
    // The filters still hold memory of the constant 0.25 signal. Without clearing it, the impulse
    // response would differ from the fresh filters' even with identical coefficients.
    filters.reset();
    filters.process (a, 256);
    fresh.process (b, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}

// The processor's early/late mix gives what JUCE's dry/wet mixer (square-root rule) gives, sample
// for sample, through glides that start, end and restart inside blocks, at the shares where it
// touches nothing (room alone) or copies (direct alone), with one channel and with two.
TEST (EarlyLateMixer, EqualsJuceDryWetMixerSampleForSample)
{
    constexpr double rate = 48000.0;
    constexpr int maxBlock = 512;

    struct Step { int block; float proportion; };
    // JUCE's mixer glides over 50 ms, 2400 samples at this rate. Share 0.8 lasts 64 + 512 = 576
    // samples before 0.2 replaces it, so that glide restarts midway. The five blocks at 1.0 make
    // 2560 samples, so their glide ends inside the fifth.
    const std::vector<Step> steps { { 512, 0.5f }, { 64, 0.8f }, { 512, 0.8f }, { 100, 0.2f }, { 265, 0.2f },
                                    { 512, 1.0f }, { 512, 1.0f }, { 512, 1.0f }, { 512, 1.0f }, { 512, 1.0f },
                                    { 300, 0.0f }, { 512, 0.0f }, { 512, 0.0f }, { 512, 0.0f }, { 512, 0.0f },
                                    { 33, 0.35f }, { 512, 0.7f }, { 1, 0.1f }, { 512, 0.1f } };

    for (const auto start : { 0.0f, 0.5f, 1.0f })
    {
        for (const auto channels : { 1, 2 })
        {
            EarlyLateMixer ours;
            ours.prepare (rate, start);

            juce::dsp::DryWetMixer<float> reference;
            reference.prepare ({ rate, (juce::uint32) maxBlock, (juce::uint32) channels });
            reference.setMixingRule (juce::dsp::DryWetMixingRule::squareRoot3dB);
            // The share is set before reset because reset jumps the gains to their targets. In the
            // opposite order the reference would glide towards the start value, while ours begins
            // there through prepare.
            reference.setWetMixProportion (start);
            reference.reset();

            // The fixed seed is renewed for each start share and channel count, so a failing step
            // and sample can be reproduced.
            juce::Random random (7);
            juce::AudioBuffer<float> room (channels, maxBlock), direct (channels, maxBlock), expected (channels, maxBlock);

            for (size_t s = 0; s < steps.size(); ++s)
            {
                const auto n = steps[s].block;

                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        room.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
                        direct.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
                    }

                // The reference mixes in place, so it needs its own copy of the room signal, taken
                // before ours.process overwrites room.
                expected.makeCopyOf (room, true);
                ours.setProportion (steps[s].proportion);
                reference.setWetMixProportion (steps[s].proportion);

                // The dry samples have to be pushed before mixWetSamples, which combines them with
                // the wet block. Both blocks are cut to n samples, since the buffers keep their
                // full 512.
                reference.pushDrySamples (juce::dsp::AudioBlock<const float> (direct.getArrayOfReadPointers(), (size_t) channels, 0, (size_t) n));
                reference.mixWetSamples (juce::dsp::AudioBlock<float> (expected.getArrayOfWritePointers(), (size_t) channels, 0, (size_t) n));
                ours.process (room.getArrayOfWritePointers(), direct.getArrayOfReadPointers(), channels, n);

                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (room.getSample (ch, i), expected.getSample (ch, i))
                            << "start " << start << ", " << channels << " channels, step " << s << ", sample " << i;
            }
        }
    }
}
