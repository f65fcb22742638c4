#include "rooms/LargeBlock.h"
#include "rooms/RoomConvolver.h"
#include "tests/support/BlockPlayback.h"
#include "tests/support/SanitizerWaitScale.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

namespace
{
    using Config = RoomConvolver::Config;
    using Weights = RoomConvolver::Weights;
    constexpr auto single = RoomConvolver::StageLayout::single;
    constexpr auto headAndTail = RoomConvolver::StageLayout::headAndTail;

    juce::AudioBuffer<float> makeDecayingNoise (int length, unsigned seed, float decaySamples)
    {
        juce::AudioBuffer<float> ir (2, length);
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ir.setSample (ch, i, uniform (random) * std::exp (-(float) i / decaySamples));

        return ir;
    }

    juce::AudioBuffer<float> makeImpulseAt (int length, int position, float gain = 1.0f)
    {
        juce::AudioBuffer<float> ir (2, length);
        ir.clear();
        ir.setSample (0, position, gain);
        ir.setSample (1, position, gain);
        return ir;
    }

    RoomConvolver::ComponentIRs makeComponents (int length, unsigned seed)
    {
        RoomConvolver::ComponentIRs components;
        for (int c = 0; c < RoomConvolver::numComponents; ++c)
            components[(size_t) c] = makeDecayingNoise (length, seed + (unsigned) c, (float) length / 5.0f);
        return components;
    }

    /** Runs `input` through the convolver in place, in calls of `callSize` samples. */
    juce::AudioBuffer<float> render (RoomConvolver& convolver, const juce::AudioBuffer<float>& input, int callSize)
    {
        juce::AudioBuffer<float> buffer (input);

        for (int start = 0; start < buffer.getNumSamples(); start += callSize)
        {
            const auto n = juce::jmin (callSize, buffer.getNumSamples() - start);
            juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) start, (size_t) n);
            convolver.process (block, block);
        }

        return buffer;
    }

    juce::AudioBuffer<float> makeUnitImpulse (int length)
    {
        return makeImpulseAt (length, 0);
    }

    /** y = x * h for one channel, delayed by `latency`. */
    std::vector<double> directConvolution (const float* x, int xLength, const std::vector<double>& h, int latency, int outLength)
    {
        std::vector<double> y ((size_t) outLength, 0.0);

        for (int n = 0; n < outLength; ++n)
        {
            const auto m = n - latency;
            for (int k = 0; k < (int) h.size() && k <= m; ++k)
                if (m - k < xLength)
                    y[(size_t) n] += h[(size_t) k] * x[m - k];
        }

        return y;
    }

    bool waitForMixAfter (const RoomConvolver& convolver, int generation, int timeoutMs = 2000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (convolver.getMixGeneration() == generation)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    /** Plays silence, as a host would, until the mixing thread has done all it was asked;
        false when it has not within 30 s. */
    bool playSilenceUntilMixesSettle (RoomConvolver& convolver)
    {
        const auto silence = makeImpulseAt (480, 0, 0.0f);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);

        while (! (convolver.hasSettled() && ! convolver.isCrossfading()))
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            render (convolver, silence, 240);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        return true;
    }

    /** A convolver holding one room (committed), with every weight on `weights`. */
    std::unique_ptr<RoomConvolver> makeLoaded (Config config, double sampleRate, int blockSize,
                                               const RoomConvolver::ComponentIRs& components, const Weights& weights)
    {
        auto convolver = std::make_unique<RoomConvolver> (config);
        convolver->prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
        convolver->setTargetWeights (weights);
        convolver->commitRoom (convolver->buildRoom (components, weights));
        return convolver;
    }
}

TEST (RoomConvolver, MixingConstants)
{
    RoomConvolver convolver ({ single, 256, 0 });
    EXPECT_EQ (convolver.getMixStepSamples(), 441);
    EXPECT_FLOAT_EQ (convolver.getSmoothingCoefficient(), 0.15f);

    struct Case { double rate; int step; };
    for (auto c : { Case { 44100.0, 441 }, Case { 48000.0, 480 }, Case { 96000.0, 960 } })
    {
        convolver.prepare ({ c.rate, 512, 2 });
        EXPECT_EQ (convolver.getMixStepSamples(), c.step);
        EXPECT_NEAR (convolver.getSmoothingCoefficient(), 1.0f - std::exp (-0.1f), 1e-6f);
    }

    Weights rendered {};
    Weights justBelow { 0.05f, 0, 0, 0, 0, 0 };               // 0.0025: no new mix
    Weights justAbove { std::sqrt (0.0026f), 0, 0, 0, 0, 0 };  // 0.0026: mix
    EXPECT_FALSE (RoomConvolver::exceedsRemixThreshold (justBelow, rendered));
    EXPECT_TRUE (RoomConvolver::exceedsRemixThreshold (justAbove, rendered));
    EXPECT_EQ (RoomConvolver::crossfadeLength, 2048);
}

TEST (RoomConvolver, EmptyConvolverIsSilentWithoutLatency)
{
    RoomConvolver convolver ({ single, 256, 0 });
    convolver.prepare ({ 48000.0, 256, 2 });
    auto out = render (convolver, makeDecayingNoise (1000, 1, 100.0f), 256);

    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
    EXPECT_EQ (convolver.getLatencySamples(), 0);
    EXPECT_EQ (convolver.getCurrentPartitionLayout().totalSpan, 0);
}

TEST (RoomConvolver, OutputIsTheConvolutionWithTheWeightedSumOfTheComponents)
{
    struct Case { Config config; int irLength; int blockSize; int callSize; bool sharedSamples; };
    const Case cases[] =
    {
        { { single, 256, 0 },    3000,  256, 256,  false },   // uniform
        { { single, 256, 0 },    3000,  256, 1000, false },   // calls longer than prepared
        { { headAndTail, 256, 1792 }, 5000,  256, 100, false },   // head and tail
        { { single, 0, 0 },      2000,  128, 128,  false },   // zero delay
        { { headAndTail, 256, 1792 }, 5000,  256, 256, true },    // channels shared between components
    };

    for (auto& c : cases)
    {
        auto comps = makeComponents (c.irLength, 10);
        auto weights = Weights { 0.5f, 0.2f, 0.0f, 0.3f, 0.0f, 0.0f };

        // As a positional room has them: swapped channels, a channel used twice, and one that
        // differs from another only in its last sample.
        if (c.sharedSamples)
        {
            comps[4].copyFrom (0, 0, comps[0], 1, 0, c.irLength);
            comps[4].copyFrom (1, 0, comps[0], 0, 0, c.irLength);
            comps[3].copyFrom (1, 0, comps[3], 0, 0, c.irLength);
            comps[5].makeCopyOf (comps[2]);
            comps[5].setSample (1, c.irLength - 1, 0.25f);
            weights = { 0.3f, 0.1f, 0.2f, 0.1f, 0.2f, 0.1f };
        }

        auto convolver = makeLoaded (c.config, 48000.0, c.blockSize, comps, weights);
        const auto latency = convolver->getLatencySamples();
        const auto input = makeDecayingNoise (c.irLength + 600, 99, 1.0e9f);
        const auto output = render (*convolver, input, c.callSize);

        for (int ch = 0; ch < 2; ++ch)
        {
            std::vector<double> blend ((size_t) c.irLength, 0.0);
            for (int k = 0; k < RoomConvolver::numComponents; ++k)
                for (int i = 0; i < c.irLength; ++i)
                    blend[(size_t) i] += weights[(size_t) k] * comps[(size_t) k].getSample (ch, i);

            const auto expected = directConvolution (input.getReadPointer (ch), input.getNumSamples(), blend,
                                                     latency, output.getNumSamples());
            double worst = 0.0;
            for (int i = 0; i < output.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (expected[(size_t) i] - output.getSample (ch, i)));

            EXPECT_LT (worst, 2e-3) << "config " << (int) c.config.stages << "/" << c.config.headBlockSize
                                    << " call " << c.callSize << " channel " << ch;
        }
    }
}

TEST (RoomConvolver, WeightsBelowTheMixFloorContributeNothing)
{
    RoomConvolver::ComponentIRs components;
    for (auto& c : components)
        c = makeImpulseAt (1024, 0);
    components[1] = makeImpulseAt (1024, 100);

    for (auto [weight, expected] : { std::pair { 0.0009f, 0.0f }, std::pair { 0.002f, 0.002f } })
    {
        auto convolver = makeLoaded ({ single, 256, 0 }, 48000.0, 256, components, { 0.0f, weight, 0, 0, 0, 0 });
        const auto out = render (*convolver, makeUnitImpulse (2048), 256);
        EXPECT_NEAR (out.getSample (0, 100 + convolver->getLatencySamples()), expected, 1e-6f) << weight;
    }
}

TEST (RoomConvolver, ComponentsOfUnequalLengthKeepThePreviousRoom)
{
    RoomConvolver::ComponentIRs room;
    for (auto& c : room)
        c = makeImpulseAt (1024, 10);

    auto convolver = makeLoaded ({ single, 256, 0 }, 48000.0, 256, room, { 1, 0, 0, 0, 0, 0 });

    auto broken = room;
    broken[3] = makeImpulseAt (1000, 50);
    for (auto& c : broken)
        if (c.getNumSamples() == 1024)
            c = makeImpulseAt (1024, 50);

    EXPECT_FALSE (convolver->buildRoom (broken, { 1, 0, 0, 0, 0, 0 }).isValid());
    convolver->commitRoom ({});

    const auto out = render (*convolver, makeUnitImpulse (2048), 256);
    EXPECT_NEAR (out.getSample (0, 10 + convolver->getLatencySamples()), 1.0f, 1e-5f);
    EXPECT_NEAR (out.getSample (0, 50 + convolver->getLatencySamples()), 0.0f, 1e-5f);
}

TEST (RoomConvolver, QueuedEngineCrossfadesLinearlyOver2048SamplesFromTheDryInput)
{
    RoomConvolver::ComponentIRs passThrough, silence;
    for (auto& c : passThrough)
        c = makeImpulseAt (512, 0);
    for (auto& c : silence)
        c = makeImpulseAt (512, 0, 0.0f);

    auto convolver = makeLoaded ({ single, 256, 0 }, 96000.0, 512, passThrough, { 1, 0, 0, 0, 0, 0 });
    const auto latency = convolver->getLatencySamples();

    juce::AudioBuffer<float> dc (2, 512);
    auto renderDc = [&]
    {
        dc.clear();
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (dc.getWritePointer (ch), 1.0f, 512);
        juce::dsp::AudioBlock<float> block (dc);
        convolver->process (block, block);
    };

    for (int i = 0; i < 4 + latency / 512; ++i)
        renderDc();
    EXPECT_NEAR (dc.getSample (0, 511), 1.0f, 1e-5f);

    convolver->queueRoom (convolver->buildRoom (silence, { 1, 0, 0, 0, 0, 0 }));

    // The incoming room is silent, so the output is the outgoing engine's weight, once the
    // block the incoming engine took over in flight (one latency) has played.
    int sample = 0;
    for (int blockIndex = 0; blockIndex < 5; ++blockIndex)
    {
        renderDc();
        EXPECT_EQ (convolver->isCrossfading(), blockIndex < 3) << blockIndex;

        for (int i = 0; i < 512; ++i, ++sample)
        {
            const auto expected = sample < latency ? 1.0f
                                : sample < 2048 ? (float) (2048 - sample) / 2048.0f : 0.0f;
            ASSERT_NEAR (dc.getSample (1, i), expected, 1e-5f) << "sample " << sample;
        }
    }
}

TEST (RoomConvolver, TruncationFadesToSilenceAndMovingItRestoresTheFadedSegments)
{
    RoomConvolver::ComponentIRs components;
    for (auto& c : components)
    {
        c.setSize (2, 30000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (c.getWritePointer (ch), 0.5f, 30000);
    }

    // Every channel has the same samples, so the one heard is faded through the first one's spectra.
    auto convolver = makeLoaded ({ single, 256, 0 }, 48000.0, 256, components, { 0, 0, 0, 0, 0, 1 });
    const auto latency = convolver->getLatencySamples();
    auto responseAt = [&] (const juce::AudioBuffer<float>& out, int tap) { return out.getSample (0, tap + latency); };

    // A new cut is taken in at the next tick of audio, and heard once its mixes are taken up.
    auto truncateAndMeasure = [&] (int truncation)
    {
        convolver->setTruncation (truncation);
        EXPECT_TRUE (playSilenceUntilMixesSettle (*convolver));
        return render (*convolver, makeUnitImpulse (32000), 256);
    };

    convolver->setFadeLength (256);
    auto out = truncateAndMeasure (10000);
    EXPECT_NEAR (responseAt (out, 9743), 0.5f, 1e-4f);
    EXPECT_NEAR (responseAt (out, 9744), 0.5f, 1e-4f);                 // the fade starts at full level
    EXPECT_NEAR (responseAt (out, 9872), 0.25f, 1e-3f);                // raised cosine, half way
    EXPECT_NEAR (responseAt (out, 9999), 0.5f * (std::cos (juce::MathConstants<float>::pi * 255.0f / 256.0f) + 1.0f) * 0.5f, 1e-4f);
    EXPECT_NEAR (responseAt (out, 10000), 0.0f, 1e-5f);
    EXPECT_NEAR (responseAt (out, 20000), 0.0f, 1e-5f);

    out = truncateAndMeasure (20000);
    EXPECT_NEAR (responseAt (out, 9900), 0.5f, 1e-4f);                 // restored, unfaded
    EXPECT_NEAR (responseAt (out, 19744), 0.5f, 1e-4f);
    EXPECT_LT (responseAt (out, 19990), 0.01f);
    EXPECT_NEAR (responseAt (out, 20100), 0.0f, 1e-5f);

    // A longer fade takes effect without a new truncation call.
    convolver->setFadeLength (2000);
    EXPECT_TRUE (playSilenceUntilMixesSettle (*convolver));
    out = render (*convolver, makeUnitImpulse (32000), 256);
    EXPECT_NEAR (responseAt (out, 19000), 0.5f * (std::cos (juce::MathConstants<float>::pi * 1000.0f / 2000.0f) + 1.0f) * 0.5f, 1e-3f);

    // Past the whole span plus the fade: nothing is faded.
    const auto span = convolver->getCurrentPartitionLayout().totalSpan;
    out = truncateAndMeasure (span + 2000);
    EXPECT_NEAR (responseAt (out, 29990), 0.5f, 1e-4f);
}

TEST (RoomConvolver, SegmentGainsSilenceEverySegmentFromTheTruncationPointOn)
{
    const auto gains = RoomConvolver::computeSegmentGains (6, 1000, 0, 2500, 256);
    EXPECT_EQ (gains, (std::vector<float> { 1, 1, 1, 0, 0, 0 }));

    // Tail segments start where the head range ends.
    EXPECT_EQ (RoomConvolver::computeSegmentGains (3, 4000, 1792, 6000, 256), (std::vector<float> { 1, 1, 0 }));
}

TEST (RoomConvolver, LayoutAndLatencyFollowTheConfiguration)
{
    auto convolver = makeLoaded ({ single, 256, 0 }, 48000.0, 512, makeComponents (20000, 3), { 1, 0, 0, 0, 0, 0 });
    EXPECT_EQ (convolver->getLatencySamples(), 512);                   // U256 at host block 512

    convolver->configure ({ headAndTail, 64, 8192 - 512 });
    EXPECT_EQ (convolver->getLatencySamples(), 512);
    const auto layout = convolver->getCurrentPartitionLayout();
    EXPECT_GT (layout.tailSegmentCount, 0);
    EXPECT_EQ (layout.headSpan, layout.headSegmentCount * layout.headSegmentLength);
    EXPECT_GE (layout.totalSpan, 20000);

    convolver->prepare ({ 48000.0, 32, 2 });
    convolver->configure ({ headAndTail, 64, 8192 - 64 });
    EXPECT_EQ (convolver->getLatencySamples(), 64);                    // low-latency head at host block 32
}

TEST (RoomConvolver, ABuiltRoomBelongsToItsHolderUntilHandedOver)
{
    RoomConvolver::ComponentIRs roomA, roomB;
    for (auto& c : roomA) c = makeImpulseAt (1024, 10);
    for (auto& c : roomB) c = makeImpulseAt (1024, 40);

    auto convolver = makeLoaded ({ single, 256, 0 }, 48000.0, 256, roomA, { 1, 0, 0, 0, 0, 0 });
    const auto engines = RoomConvolver::countLiveEngines();

    // A room built and dropped (a stale load) changes nothing and leaves nothing behind, also
    // across a mode change.
    {
        auto stale = convolver->buildRoom (roomB, { 0, 1, 0, 0, 0, 0 });
        EXPECT_EQ (RoomConvolver::countLiveEngines(), engines + 1);
        convolver->configure ({ single, 512, 0 });
        EXPECT_EQ (convolver->getTargetWeights(), (Weights { 1, 0, 0, 0, 0, 0 }));
    }

    EXPECT_EQ (RoomConvolver::countLiveEngines(), engines);
    auto out = render (*convolver, makeUnitImpulse (4096), 256);
    EXPECT_NEAR (out.getSample (0, 10 + convolver->getLatencySamples()), 1.0f, 1e-5f);
    EXPECT_NEAR (out.getSample (0, 40 + convolver->getLatencySamples()), 0.0f, 1e-5f);

    // A room built before a mode change plays at the new geometry once committed.
    auto next = convolver->buildRoom (roomB, { 1, 0, 0, 0, 0, 0 });
    convolver->configure ({ single, 1024, 0 });
    convolver->commitRoom (std::move (next));
    EXPECT_EQ (convolver->getLatencySamples(), 1024);
    out = render (*convolver, makeUnitImpulse (4096), 256);
    EXPECT_NEAR (out.getSample (0, 40 + 1024), 1.0f, 1e-5f);
    EXPECT_NEAR (out.getSample (0, 10 + 1024), 0.0f, 1e-5f);
}

TEST (RoomConvolver, EveryWakeUpReachesTheMixingThread)
{
    // Asleep, the mixing thread waits without a time-out: each of these mixes happens only
    // because the audio thread's wake-up arrived, whenever it was given.
    RoomConvolver::ComponentIRs components;
    for (auto& c : components) c = makeImpulseAt (256, 0);

    RoomConvolver convolver ({ single, 256, 0 });
    convolver.prepare ({ 48000.0, 256, 2 });
    convolver.commitRoom (convolver.buildRoom (components, { 1, 0, 0, 0, 0, 0 }));
    // Enough ticks that the mix asked for before is taken up too.
    const auto ticks = makeImpulseAt ((RoomConvolver::minimumLeadTicks + 1) * 480, 0, 0.0f);

    for (int i = 0; i < 300; ++i)
    {
        const auto generation = convolver.getMixGeneration();
        convolver.setFadeLength (100 + i % 2);   // every change asks for a new mix at the next tick
        render (convolver, ticks, 480);
        ASSERT_TRUE (waitForMixAfter (convolver, generation, 5000)) << "wake-up " << i << " was lost";

        // Quiet until the mixing thread has stopped polling, so that it is asleep at the next one.
        if (i % 50 == 0)
            ASSERT_TRUE (TestEnvironment::waitUntil ([&] { return convolver.isMixingThreadAsleep(); }, 30000)) << i;
    }
}

TEST (RoomConvolver, WeightsGlideTowardTheirTargetsWhileAudioRuns)
{
    RoomConvolver::ComponentIRs components;
    for (auto& c : components) c = makeImpulseAt (1024, 0, 0.0f);
    components[0] = makeImpulseAt (1024, 5);
    components[1] = makeImpulseAt (1024, 20);

    auto convolver = makeLoaded ({ single, 256, 0 }, 48000.0, 256, components, { 1, 0, 0, 0, 0, 0 });
    convolver->setTargetWeights ({ 0, 1, 0, 0, 0, 0 });

    // The mixing thread moves the weights one step per 10 ms of audio; played at about real
    // time, two seconds are twenty time constants and the blend has arrived once the mixing
    // thread has made its last mix.
    const auto silence = makeImpulseAt (480, 0, 0.0f);
    for (int step = 0; step < 200; ++step)
    {
        render (*convolver, silence, 480);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    ASSERT_TRUE (playSilenceUntilMixesSettle (*convolver));

    const auto out = render (*convolver, makeUnitImpulse (2048), 256);
    const auto latency = convolver->getLatencySamples();
    EXPECT_LT (out.getSample (0, 5 + latency), 0.01f);
    EXPECT_GT (out.getSample (0, 20 + latency), 0.99f);
}

TEST (RoomConvolver, DestructionWhilePlayingIsPrompt)
{
    auto convolver = makeLoaded ({ headAndTail, 256, 7936 }, 48000.0, 256, makeComponents (48000, 7), { 0.2f, 0.2f, 0.2f, 0.2f, 0.1f, 0.1f });
    render (*convolver, makeDecayingNoise (4096, 8, 1.0e9f), 256);
    convolver->setTargetWeights ({ 1, 0, 0, 0, 0, 0 });

    const auto start = std::chrono::steady_clock::now();
    convolver.reset();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count(), 500 * SanitizerWaitScale::factor);
}

TEST (RoomConvolver, ConcurrentLoadsWeightsAndTruncationKeepTheOutputFinite)
{
    // The audio loop holds this lock while it processes, as the host's callback lock does;
    // operations that need processing suspended take it too.
    std::mutex callbackLock;
    std::atomic<bool> running { true };
    std::atomic<bool> finite { true };

    RoomConvolver convolver ({ headAndTail, 256, 7936 });
    convolver.prepare ({ 48000.0, 256, 2 });
    convolver.commitRoom (convolver.buildRoom (makeComponents (12000, 1), {}));

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::Random random (3);
        while (running)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);

            const std::lock_guard<std::mutex> lock (callbackLock);
            juce::dsp::AudioBlock<float> block (buffer);
            convolver.process (block, block);
            if (! std::isfinite (buffer.getMagnitude (0, 256)))
                finite = false;
        }
    });

    std::thread weights ([&]
    {
        std::mt19937 random (4);
        std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
        while (running)
        {
            convolver.setTargetWeights ({ uniform (random), uniform (random), 0, uniform (random), 0, 0 });
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    std::thread truncation ([&]
    {
        std::mt19937 random (5);
        while (running)
        {
            convolver.setTruncation ((int) (random() % 14000));
            convolver.setFadeLength ((int) (random() % 2000));
            std::this_thread::sleep_for (std::chrono::milliseconds (7));
        }
    });

    // The message thread and the room-loading worker.
    const Config modes[] = { { single, 256, 0 }, { headAndTail, 256, 7936 }, { headAndTail, 64, 8128 } };
    for (int round = 0; round < 6; ++round)
    {
        const Weights start { 0.5f, 0.5f, 0, 0, 0, 0 };
        convolver.buildRoom (makeComponents (6000 + round * 1000, (unsigned) round), start);  // stale result...

        auto broken = makeComponents (4000, 9);
        broken[2].setSize (2, 3000);
        auto failed = convolver.buildRoom (broken, start);                                      // ...then a failing load...
        auto next = convolver.buildRoom (makeComponents (9000, (unsigned) round + 20), start);

        {
            const std::lock_guard<std::mutex> lock (callbackLock);
            convolver.configure (modes[round % 3]);                                           // ...then a mode change
        }

        convolver.queueRoom (std::move (failed));
        convolver.setTruncation (5000);                                                        // between build and hand-over
        if (round % 2 == 0)
        {
            convolver.queueRoom (std::move (next));
        }
        else
        {
            const std::lock_guard<std::mutex> lock (callbackLock);
            convolver.commitRoom (std::move (next));
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (60));
    }

    running = false;
    audio.join();
    weights.join();
    truncation.join();
    EXPECT_TRUE (finite);
    EXPECT_TRUE (convolver.hasCurrentEngine());
}

namespace
{
    bool waitForLiveEngines (int expected)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (RoomConvolver::countLiveEngines() != expected)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        return true;
    }

    /** The status lines (/proc/self/task/<id>/status) of every thread of this process with the
        given name. */
    std::vector<juce::StringArray> statusOfThreadsNamed (const std::string& name)
    {
        std::vector<juce::StringArray> statuses;
        const juce::File tasks ("/proc/self/task");

        for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
        {
            if (task.getChildFile ("comm").loadFileAsString().trim() != juce::String (name))
                continue;

            statuses.emplace_back();
            statuses.back().addLines (task.getChildFile ("status").loadFileAsString());
        }

        return statuses;
    }

    /** Voluntary context switches of every thread of this process with the given name. */
    long wakeUpsOfThreadsNamed (const std::string& name)
    {
        long total = 0;

        for (const auto& lines : statusOfThreadsNamed (name))
            for (const auto& line : lines)
                if (line.startsWith ("voluntary_ctxt_switches:"))
                    total += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        return total;
    }

    /** Waits until the mixing thread sleeps until it is woken: marked asleep, and in the system's
        wait (on its way there, it would switch once more); false when not within 30 s. */
    bool waitUntilTheMixingThreadSleeps (const RoomConvolver& convolver)
    {
        const auto inTheWait = []
        {
            for (const auto& lines : statusOfThreadsNamed ("Room mixing"))
                for (const auto& line : lines)
                    if (line.startsWith ("State:") && ! line.fromFirstOccurrenceOf (":", false, false).trim().startsWith ("S"))
                        return false;

            return true;
        };

        return TestEnvironment::waitUntil ([&] { return convolver.isMixingThreadAsleep() && inTheWait(); }, 30000);
    }
}

TEST (RoomConvolver, AGlideMixedInPiecesEndsOnExactlyTheTargetBlend)
{
    // A tail of about 2.3 s: each of its mixes takes several paced pieces. Whatever the glide
    // went through (targets moving during pieces, a room handed over mid-glide), once it has
    // settled the output is that of a room built at the final blend.
    constexpr int length = 110000;
    const Config config { headAndTail, 256, 7936 };
    const auto roomA = makeComponents (length, 40);
    const auto roomB = makeComponents (length, 50);
    const Weights start { 1, 0, 0, 0, 0, 0 };
    const Weights target { 0.1f, 0.25f, 0.0f, 0.4f, 0.05f, 0.2f };

    struct Case { const char* name; bool handOverMidGlide; };

    for (auto c : { Case { "glide", false }, Case { "room handed over mid-glide", true } })
    {
        const auto enginesBefore = RoomConvolver::countLiveEngines();
        auto convolver = makeLoaded (config, 48000.0, 256, roomA, start);
        ASSERT_GT (convolver->getCurrentPartitionLayout().tailSegmentCount, 8) << c.name;

        const auto silence = makeImpulseAt (480, 0, 0.0f);

        for (int step = 0; step < 60; ++step)
        {
            const auto t = (float) step / 60.0f;
            convolver->setTargetWeights ({ 1.0f - t, t, 0.3f * t, 0, 0, 0.5f * (1.0f - t) });

            if (c.handOverMidGlide && step == 30)
                convolver->queueRoom (convolver->buildRoom (roomB, convolver->getTargetWeights()));

            render (*convolver, silence, 240);
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }

        convolver->setTargetWeights (target);
        ASSERT_TRUE (playSilenceUntilMixesSettle (*convolver)) << c.name;

        auto reference = makeLoaded (config, 48000.0, 256, c.handOverMidGlide ? roomB : roomA, target);
        const auto input = makeUnitImpulse (length + 9000);
        const auto output = render (*convolver, input, 256);
        const auto expected = render (*reference, input, 256);

        double worst = 0.0, peak = 0.0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
            {
                worst = std::max (worst, (double) std::abs (output.getSample (ch, i) - expected.getSample (ch, i)));
                peak = std::max (peak, (double) std::abs (expected.getSample (ch, i)));
            }

        EXPECT_LT (worst, 1.0e-5 * std::max (1.0, peak)) << c.name;

        // The engines let go during the glide are freed, in pieces, by the mixing thread.
        reference.reset();
        EXPECT_TRUE (waitForLiveEngines (enginesBefore + 1)) << c.name << ": " << RoomConvolver::countLiveEngines();
    }
}

TEST (RoomConvolver, TheMixingThreadSleepsOnceTheWeightsHaveArrived)
{
    auto convolver = makeLoaded ({ headAndTail, 256, 7936 }, 48000.0, 256, makeComponents (30000, 60), { 1, 0, 0, 0, 0, 0 });
    convolver->setTargetWeights ({ 0, 1, 0, 0, 0, 0 });
    ASSERT_TRUE (playSilenceUntilMixesSettle (*convolver));

    // Audio keeps running with a still source: once it has gone to sleep (it looks for new mixes
    // for a while after the last), the thread is not woken, not even by a timer.
    const auto silence = makeImpulseAt (480, 0, 0.0f);
    render (*convolver, silence, 240);
    ASSERT_TRUE (waitUntilTheMixingThreadSleeps (*convolver));
    const auto before = wakeUpsOfThreadsNamed ("Room mixing");

    for (int i = 0; i < 60; ++i)
    {
        render (*convolver, silence, 240);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    EXPECT_EQ (wakeUpsOfThreadsNamed ("Room mixing"), before);
}

TEST (RoomConvolver, APrepareRightAfterAHandOverLeavesTheMixingThreadNothingFreed)
{
    // The engine the mixing thread is writing becomes the fading one when the audio thread takes
    // a new room; a host preparing again at once (processing suspended) must not free it under
    // the mixing thread. A moving truncation keeps a long tail's mixes running the whole time.
    std::atomic<bool> running { true };
    std::atomic<int> preparesWanted { 0 };

    RoomConvolver convolver ({ headAndTail, 256, 7936 });
    convolver.prepare ({ 48000.0, 256, 2 });
    convolver.commitRoom (convolver.buildRoom (makeComponents (96000, 70), { 1, 0, 0, 0, 0, 0 }));

    // The host's audio callback: right after the block that takes the room over, the host
    // stops calling it and prepares again.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();

        for (int block = 0; running; ++block)
        {
            juce::dsp::AudioBlock<float> audioBlock (buffer);
            convolver.process (audioBlock, audioBlock);

            if (preparesWanted.load() > 0 && convolver.isCrossfading())
            {
                convolver.prepare ({ 48000.0, (juce::uint32) (block % 2 == 0 ? 256 : 512), 2 });
                --preparesWanted;
            }

            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    });

    std::thread truncation ([&]
    {
        for (int i = 0; running; ++i)
        {
            convolver.setTruncation (20000 + (i % 7) * 10000);
            convolver.setTargetWeights ({ (float) (i % 3), 1, 0, 0.5f, 0, 0 });
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    for (int round = 0; round < 16; ++round)
    {
        auto room = convolver.buildRoom (makeComponents (96000, (unsigned) round), { 0, 1, 0, 0, 0, 0 });
        ++preparesWanted;
        convolver.queueRoom (std::move (room));

        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (preparesWanted.load() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        if (preparesWanted.load() != 0)
        {
            ADD_FAILURE() << "round " << round << ": the room was never taken over";
            break;
        }
    }

    running = false;
    audio.join();
    truncation.join();
    EXPECT_TRUE (convolver.hasCurrentEngine());
}

namespace
{
    /** Steady noise below about 100 Hz at 48 kHz: its own sample-to-sample steps are a small
        part of its level, so a room that is cut shows as a step far beyond them. */
    juce::AudioBuffer<float> makeLowNoise (int length, unsigned seed)
    {
        juce::AudioBuffer<float> signal (2, length);
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        float first = 0.0f, second = 0.0f;

        for (int i = 0; i < length; ++i)
        {
            first += 0.013f * (uniform (random) - first);
            second += 0.013f * (first - second);
            signal.setSample (0, i, 20.0f * second);
            signal.setSample (1, i, 20.0f * second);
        }

        return signal;
    }

    /** The first sample of `output` above silence, or -1. */
    int findOnset (const juce::AudioBuffer<float>& output)
    {
        for (int i = 0; i < output.getNumSamples(); ++i)
            if (std::abs (output.getSample (0, i)) > 1.0e-7f)
                return i;

        return -1;
    }
}

TEST (RoomConvolver, WhateverArrivesDuringAHandOverWhatIsHeardFadesOut)
{
    // Steady noise through a room. A first engine arrives: the same room for another scheme (a
    // mode change: the old engine plays on alone while the new one hears its latency and the
    // room, then they fade) or another room (a plain fade). 1024 samples later a second engine
    // arrives, inside that hold or mid-fade. What is heard must fade out, never be cut.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512, irLength = 4800, firstArrival = 60 * blockSize, secondArrival = firstArrival + 1024;
    const Weights weights { 0, 1, 0, 0, 0, 0 };
    const Config u512 { single, 256, 0 }, u2048 { single, 2048, 0 }, twoStage { headAndTail, 256, 2048 };
    const auto input = makeLowNoise (190 * blockSize, 5);

    struct Arrival { Config config; unsigned room; };
    struct Case { const char* name; Arrival first, second; };

    for (auto c : { Case { "two mode changes in quick succession", { u2048, 1 }, { twoStage, 1 } },
                    Case { "a room picked during a mode change's hold", { u2048, 1 }, { u2048, 20 } },
                    Case { "a room picked mid-fade", { u512, 20 }, { u512, 40 } } })
    {
        SCOPED_TRACE (c.name);
        auto convolver = makeLoaded (u512, rate, blockSize, makeComponents (irLength, 1), weights);
        juce::AudioBuffer<float> output (input);
        Config playing = u512;

        auto arrive = [&] (const Arrival& arrival)
        {
            if (arrival.config.stages != playing.stages || arrival.config.headBlockSize != playing.headBlockSize)
                convolver->setConfigForNextRooms (arrival.config);

            playing = arrival.config;
            convolver->queueRoom (convolver->buildRoom (makeComponents (irLength, arrival.room), weights));
        };

        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            if (start == firstArrival)
                arrive (c.first);
            else if (start == secondArrival)
                arrive (c.second);

            juce::dsp::AudioBlock<float> block (output.getArrayOfWritePointers(), 2, (size_t) start, (size_t) blockSize);
            convolver->process (block, block);
        }

        // The room has filled long before the first arrival. A fade between two rooms moves a
        // little faster than either (up to about twice the steady signal's largest step); a cut
        // jumps by the signal's whole level, some twenty times that step.
        const auto own = BlockPlayback::largestStep (output, firstArrival / 2, firstArrival);
        const auto around = BlockPlayback::largestStep (output, firstArrival, output.getNumSamples());
        ASSERT_GT (own, 0.0f);
        EXPECT_LT (around, 2.5f * own) << "a step of " << around / own << " times the signal's own";

        // The second engine plays in the end, alone.
        EXPECT_FALSE (convolver->isCrossfading());
        EXPECT_EQ (convolver->getLatencySamples(), RoomConvolver::computeLatency (c.second.config, blockSize));
    }
}

TEST (RoomConvolver, ARoomCommittedDuringAModeChangesHoldIsHeardAtTheLatencyItReports)
{
    // A mode change from 512 to 2048 samples of latency is in its hold (the old engine is heard
    // alone) when a room is committed at once (a restore, a sync by id): built for the new
    // scheme, or for yet another one. The latency the convolver reports (the host's and the
    // direct path's) is the one heard, then and once everything has taken over.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512, irLength = 4800;
    const Weights weights { 0, 1, 0, 0, 0, 0 };
    const Config u512 { single, 256, 0 }, u2048 { single, 2048, 0 }, u1024 { single, 1024, 0 };

    auto reportedAndHeard = [&] (RoomConvolver& convolver)
    {
        const auto reported = convolver.getLatencySamples();
        return std::pair { reported, findOnset (render (convolver, makeUnitImpulse (4 * 2048), blockSize)) };
    };

    struct Case { const char* name; Config committedFor; };

    for (auto c : { Case { "built for the scheme being faded in", u2048 }, Case { "built for yet another scheme", u1024 } })
    {
        SCOPED_TRACE (c.name);
        auto convolver = makeLoaded (u512, rate, blockSize, makeComponents (irLength, 1), weights);
        juce::AudioBuffer<float> silence (2, blockSize);
        silence.clear();
        render (*convolver, silence, blockSize);

        convolver->setConfigForNextRooms (u2048);
        convolver->queueRoom (convolver->buildRoom (makeComponents (irLength, 1), weights));
        render (*convolver, silence, blockSize);
        ASSERT_TRUE (convolver->isCrossfading());

        if (c.committedFor.headBlockSize != u2048.headBlockSize)
            convolver->setConfigForNextRooms (c.committedFor);

        convolver->commitRoom (convolver->buildRoom (makeComponents (irLength, 2), weights));

        const auto [reported, heard] = reportedAndHeard (*convolver);
        EXPECT_EQ (reported, heard) << "right after the commit";

        juce::AudioBuffer<float> rest (2, 190 * blockSize);
        rest.clear();
        render (*convolver, rest, blockSize);
        ASSERT_FALSE (convolver->isCrossfading());

        const auto [finalReported, finalHeard] = reportedAndHeard (*convolver);
        EXPECT_EQ (finalReported, RoomConvolver::computeLatency (c.committedFor, blockSize));
        EXPECT_EQ (finalHeard, finalReported);
    }
}

//==================================================================================================
// The source's blend follows the samples: the same input and the same moves of the targets give
// the same output however fast the calls come, whatever the mixing thread's own pace, and after
// a re-prepare however long the host paused.
TEST (RoomConvolver, AMovingSourceSoundsTheSameAtAnyHostSpeed)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256, length = 36000, total = 57600;   // 1.2 s
    const Config config { headAndTail, 256, 7936 };
    const auto components = makeComponents (length, 80);
    const auto input = makeDecayingNoise (total, 81, 1.0e9f);

    struct Run
    {
        const char* name;
        bool paced, offline;
        int holdBackMs, pauseAtPrepareMs;
    };

    const auto renderRun = [&] (const Run& run, int& lateMixes)
    {
        auto convolver = makeLoaded (config, rate, block, components, { 1, 0, 0, 0, 0, 0 });
        convolver->setNonRealtime (run.offline);
        convolver->holdBackMixesForTesting (run.holdBackMs);
        juce::AudioBuffer<float> output (input);
        auto due = std::chrono::steady_clock::now();

        for (int start = 0; start < total; start += block)
        {
            if (start == block * 56)   // 0.3 s: the source moves
                convolver->setTargetWeights ({ 0, 0.2f, 0, 0.8f, 0, 0 });

            if (run.pauseAtPrepareMs >= 0 && start == block * 112)   // mid-glide, the host re-prepares
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (run.pauseAtPrepareMs));
                convolver->prepare ({ rate, (juce::uint32) block, 2 });
            }

            juce::dsp::AudioBlock<float> audio (output.getArrayOfWritePointers(), 2, (size_t) start, (size_t) block);
            convolver->process (audio, audio);

            if (run.paced)
                std::this_thread::sleep_until (due += std::chrono::microseconds ((juce::int64) (1.0e6 * block / rate)));
        }

        lateMixes = convolver->getLateMixCount();
        return output;
    };

    const auto difference = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, (double) std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return worst;
    };

    int late = 0;
    const auto reference = renderRun ({ "offline, as fast as possible", false, true, 0, -1 }, late);
    EXPECT_EQ (late, 0);

    const Run sameRuns[] =
    {
        { "real time, paced",                     true,  false, 0,  -1 },
        { "offline, mixing thread held back",     false, true,  25, -1 },
    };

    // A real-time render is compared when no mix came late in it: a stalled machine gets three
    // tries, and a machine that stalls every time is told (the test is skipped, not passed).
    auto realTimeCompared = false;

    for (const auto& run : sameRuns)
    {
        for (int attempt = 0; attempt < (run.offline ? 1 : 3); ++attempt)
        {
            const auto output = renderRun (run, late);

            if (! run.offline && late > 0)
                continue;

            EXPECT_EQ (late, 0) << run.name;
            EXPECT_EQ (difference (output, reference), 0.0) << run.name;
            realTimeCompared = realTimeCompared || ! run.offline;
            break;
        }
    }

    // A host that stops and prepares again mid-glide: the render starts anew at the targets,
    // however long the pause.
    const auto quick = renderRun ({ "re-prepared at once", false, true, 0, 0 }, late);
    const auto paused = renderRun ({ "re-prepared after a pause", false, true, 0, 300 }, late);
    EXPECT_EQ (difference (quick, paused), 0.0);

    // In real time a mix not ready when due is taken up late, and counted.
    renderRun ({ "real time, mixing thread held back", false, false, 25, -1 }, late);
    EXPECT_GT (late, 0);

    if (! realTimeCompared)
        GTEST_SKIP() << "every paced real-time render had a mix come late (a stalled machine): not compared";
}

//==================================================================================================
// No call does more than its even share of a block's work, whatever the source, the inputs or a
// hand-over do: with the source on a circle, every call does exactly the transforms and products
// it does with the source still (the audio thread only makes finished mixes live), and no call
// goes above the share the partition layout gives a call of its size.
TEST (RoomConvolver, TheWorkOfACallFollowsTheLayoutWhateverTheSourceDoes)
{
    constexpr double rate = 96000.0;
    constexpr int length = 192000, total = 245760;   // a 2 s room, 2.56 s of audio (whole calls)
    const Config config { headAndTail, 256, 7936 };  // the default mode: head 256, tail 8192
    const auto components = makeComponents (length, 90);
    const auto nextRoom = makeComponents (length, 97);

    enum class Inputs { mono, stereo, partingAndMeeting };
    struct Case { const char* name; int block; Inputs inputs; };
    const Case cases[] = { { "32, mono", 32, Inputs::mono },
                           { "64, stereo", 64, Inputs::stereo },
                           { "32, channels parting and meeting", 32, Inputs::partingAndMeeting },
                           { "512, channels parting and meeting", 512, Inputs::partingAndMeeting } };

    const auto makeInput = [] (Inputs inputs)
    {
        auto input = makeDecayingNoise (total, 91, 1.0e9f);

        for (int i = 0; i < total; ++i)
            if (inputs == Inputs::mono || (inputs == Inputs::partingAndMeeting && (i / 3001) % 2 == 0))
                input.setSample (1, i, input.getSample (0, i));

        return input;
    };

    // The source on a circle once a second, a new target every 10 ms of audio.
    const auto weightsAt = [] (int sample, bool moving)
    {
        const auto angle = moving ? juce::MathConstants<double>::twoPi * sample / rate : 0.0;
        Weights w {};
        float sum = 0.0f;

        for (size_t i = 0; i < w.size(); ++i)
            sum += (w[i] = (float) juce::jmax (0.0, std::cos (angle - juce::MathConstants<double>::twoPi * (double) i / 6.0)));

        for (auto& x : w)
            x /= sum;

        return w;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = makeInput (c.inputs);

        struct Call { ConvolutionWork work; bool crossfading; };
        std::vector<Call> calls[2];
        RoomConvolver::PartitionLayout layout;

        for (const auto moving : { false, true })
        {
            auto convolver = makeLoaded (config, rate, c.block, components, weightsAt (0, moving));
            convolver->setNonRealtime (true);   // the mixes are due at the same calls in both runs
            layout = convolver->getCurrentPartitionLayout();
            juce::AudioBuffer<float> audio (input);
            auto& log = calls[moving ? 1 : 0];

            for (int start = 0; start < total; start += c.block)
            {
                if (start % 960 < c.block)
                    convolver->setTargetWeights (weightsAt (start, moving));

                if (start == 96000)   // a room change half-way
                    convolver->queueRoom (convolver->buildRoom (nextRoom, weightsAt (start, moving)));

                const auto before = convolver->getWorkDone();
                const auto crossfading = convolver->isCrossfading();
                juce::dsp::AudioBlock<float> block (audio.getArrayOfWritePointers(), 2, (size_t) start, (size_t) c.block);
                convolver->process (block, block);
                log.push_back ({ convolver->getWorkDone() - before, crossfading || convolver->isCrossfading() });
            }

            if (moving)
                EXPECT_GT (convolver->getWorkDone().mixesTakenUp, 50u) << "the source moved";
        }

        // The layout's share of a call of n samples, per channel, in the engines' measure of
        // work (a product of N-point spectra costs N, an N-point transform N log2 N): the head
        // adds its older products in proportion to the samples, and its newest product and two
        // transforms in the call that completes a block; the tail's two stages (segment 0 at half
        // the block, the later segments) spread every step over their channel's window of 0.45
        // of a block, and a call may finish one step begun in its share. While a hand-over fades,
        // two heads run (the outgoing tail skips what the fade will not hear).
        const auto n = (double) c.block;
        const auto transformCost = [] (double size) { return size * std::log2 (size); };
        const auto headBlock = (double) (juce::isPowerOfTwo (layout.headSegmentLength) ? layout.headSegmentLength
                                                                                       : layout.headSegmentLength / 3);
        const auto headFft = 2.0 * headBlock;
        const auto headCost = (std::ceil ((layout.headSegmentCount - 1) * n / headBlock) + 2) * headFft
                            + 2.0 * transformCost (headFft) * std::ceil (n / headBlock);

        const auto spreadStage = [&] (double block, double products)
        {
            const auto perBlock = products * 2.0 * block + 2.0 * transformCost (2.0 * block);
            return n / (0.45 * block) * perBlock + transformCost (2.0 * block);
        };
        const auto tailBlock = (double) layout.tailSegmentLength;
        const auto tailCost = spreadStage (tailBlock, layout.tailSegmentCount - 1) + spreadStage (tailBlock / 2, 2);

        ASSERT_EQ (calls[0].size(), calls[1].size());
        uint64_t most = 0;

        for (size_t i = 0; i < calls[0].size(); ++i)
        {
            const auto& still = calls[0][i].work;
            const auto& moved = calls[1][i].work;
            ASSERT_EQ (moved.transforms, still.transforms) << "call " << i;
            ASSERT_EQ (moved.products, still.products) << "call " << i;
            ASSERT_EQ (moved.spectrumCopies, still.spectrumCopies) << "call " << i;
            ASSERT_LE (moved.mixesTakenUp, 4u) << "call " << i << ": one exchange per engine at most";
            ASSERT_LE (moved.wakeUpsPosted, 2u) << "call " << i;

            const auto heads = calls[1][i].crossfading ? 2.0 : 1.0;
            ASSERT_LE ((double) moved.cost, 2.0 * (heads * headCost + tailCost)) << "call " << i;
            most = std::max (most, moved.cost);
        }

        std::cout << "[ note ] " << c.name << ": the costliest call " << most << ", the bound "
                  << (uint64_t) (2.0 * (headCost + tailCost)) << " outside a hand-over\n";
    }
}

//==================================================================================================
// The mixing thread's own faults: what it does while mixing is off, when memory is refused to a
// rebuild or a mix, when it is starved, and how long an offline render waits for it.
namespace
{
    const Weights leftOnly { 1, 0, 0, 0, 0, 0 };

    double largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, (double) std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return worst;
    }
}

TEST (RoomConvolver, TheMixingThreadSleepsWhileMixingIsOffWithAMixAskedFor)
{
    // A rebuild for longer blocks refused its memory while a long mix was being written: no
    // engine is left, mixing is off, and the mix asked for can never be made. The thread must
    // sleep until an engine comes, not look for work over and over.
    auto convolver = makeLoaded ({ headAndTail, 256, 7936 }, 48000.0, 256, makeComponents (110000, 30), leftOnly);
    convolver->holdBackMixesForTesting (100);
    convolver->setTargetWeights ({ 0, 1, 0, 0, 0, 0 });
    render (*convolver, makeImpulseAt (2 * 480, 0, 0.0f), 240);       // a tick asks for mixes
    ASSERT_TRUE (TestEnvironment::waitUntil ([&] { return convolver->getHeldBackMixCount() > 0; }, 30000))
        << "the mixing thread holds them back";

    {
        const LargeBlock::ScopedRefusal noMemory (true);
        EXPECT_FALSE (convolver->prepare ({ 48000.0, 1024, 2 }));
    }

    ASSERT_FALSE (convolver->hasEngineToPlay());
    ASSERT_TRUE (TestEnvironment::waitUntil ([&] { return convolver->isMixingThreadAsleep(); }, 30000))
        << "past the polls after the last mix, the thread sleeps";

    const auto before = convolver->getMixingPassCount();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_LT (convolver->getMixingPassCount() - before, 10);
}

TEST (RoomConvolver, ARebuildRefusedAtPrepareStartsTheBlendAnewInTheEngineThatPlaysOn)
{
    // The engine that plays on keeps its identity, but its blend's timetable starts with the
    // new clock: a mix in flight on the old clock must not freeze the blend.
    const Config config { single, 256, 0 };
    const auto components = makeComponents (24000, 20);
    const Weights moved { 0, 0, 0, 1, 0, 0 };

    auto convolver = makeLoaded (config, 48000.0, 512, components, leftOnly);
    convolver->setNonRealtime (true);
    convolver->setTargetWeights ({ 0, 1, 0, 0, 0, 0 });
    render (*convolver, makeImpulseAt (48000 * 3, 0, 0.0f), 512);    // 3 s: the clock is far on
    convolver->setTargetWeights (moved);
    render (*convolver, makeImpulseAt (512, 0, 0.0f), 512);          // a mix is asked for, due later

    {
        const LargeBlock::ScopedRefusal noMemory (true);
        EXPECT_FALSE (convolver->prepare ({ 48000.0, 256, 2 }));
    }

    ASSERT_TRUE (convolver->hasCurrentEngine()) << "an engine for longer blocks plays on";
    render (*convolver, makeImpulseAt (48000, 0, 0.0f), 256);
    EXPECT_TRUE (convolver->hasSettled()) << "the blend follows the source after the refused rebuild";

    const auto input = makeUnitImpulse (30000);
    auto reference = makeLoaded (config, 48000.0, 512, components, moved);
    EXPECT_LT (largestDifference (render (*convolver, input, 256), render (*reference, input, 256)), 1.0e-6);
}

TEST (RoomConvolver, AnEngineLetGoWhileTheMixingThreadIsStarvedIsNeverFreedOnTheAudioThread)
{
    // Held in a long pass, the mixing thread frees nothing: engines faded out wait for it, and
    // once its queue is full the audio thread keeps the last one (and takes no newer room)
    // rather than freeing it itself.
    RoomConvolver::ComponentIRs small;
    for (auto& c : small)
        c = makeImpulseAt (256, 3);

    auto convolver = makeLoaded ({ single, 256, 0 }, 48000.0, 256, small, leftOnly);
    constexpr int holdMs = 3000;
    convolver->holdBackMixesForTesting (holdMs);
    const auto heldFrom = std::chrono::steady_clock::now();
    convolver->setTargetWeights ({ 0, 1, 0, 0, 0, 0 });
    render (*convolver, makeImpulseAt (2 * 480, 0, 0.0f), 240);
    ASSERT_TRUE (TestEnvironment::waitUntil ([&] { return convolver->getHeldBackMixCount() > 0; }, 30000));

    for (int i = 0; i < 24; ++i)
    {
        ASSERT_TRUE (convolver->queueRoom (convolver->buildRoom (small, leftOnly)));
        const auto before = RoomConvolver::countLiveEngines();
        render (*convolver, makeImpulseAt (RoomConvolver::crossfadeLength + 512, 0, 0.0f), 256);
        EXPECT_GE (RoomConvolver::countLiveEngines(), before) << "an engine freed while processing, hand-over " << i;
    }

    ASSERT_LT (std::chrono::steady_clock::now() - heldFrom, std::chrono::milliseconds (holdMs))
        << "the mixing thread was held throughout";

    // Running again, it frees what was let go, and the newest room plays.
    convolver->holdBackMixesForTesting (0);
    EXPECT_TRUE (playSilenceUntilMixesSettle (*convolver));
}

TEST (RoomConvolver, AMixRefusedItsMemoryIsCountedAndTheRoomPlaysOnUncut)
{
    // Cutting the spectra for a new reverb time takes memory on the mixing thread. Refused, the
    // mix is given up and counted (never thrown out of the thread), an offline render does not
    // wait for it forever, and the room plays on as it was until memory comes back.
    auto convolver = makeLoaded ({ single, 256, 0 }, 48000.0, 256, makeComponents (24000, 70), leftOnly);
    convolver->setNonRealtime (true);
    const auto input = makeUnitImpulse (30000);
    const auto uncut = render (*convolver, input, 256);

    {
        const LargeBlock::ScopedRefusal noMemory (true);
        convolver->setTruncation (12000);
        const auto refused = render (*convolver, input, 256);
        EXPECT_GT (convolver->getRefusedMixCount(), 0);
        EXPECT_LT (largestDifference (refused, uncut), 1.0e-6);
    }

    ASSERT_TRUE (playSilenceUntilMixesSettle (*convolver));
    const auto cut = render (*convolver, input, 256);
    const auto end = 12000 + convolver->getLatencySamples();
    double after = 0.0, afterUncut = 0.0;

    for (int i = end; i < cut.getNumSamples(); ++i)
    {
        after = std::max (after, (double) std::abs (cut.getSample (0, i)));
        afterUncut = std::max (afterUncut, (double) std::abs (uncut.getSample (0, i)));
    }

    EXPECT_GT (afterUncut, 1.0e-3);
    EXPECT_LT (after, 1.0e-6) << "cut once memory came back";
    EXPECT_NEAR (cut.getSample (0, 1000), uncut.getSample (0, 1000), 1.0e-6);
}

TEST (RoomConvolver, AnOfflineRenderWaitsForAMixAsLongAsItTakes)
{
    auto convolver = makeLoaded ({ single, 256, 0 }, 48000.0, 256, makeComponents (12000, 75), leftOnly);
    convolver->setNonRealtime (true);
    convolver->holdBackMixesForTesting (2500);
    convolver->setTruncation (6000);
    render (*convolver, makeImpulseAt (480 * (RoomConvolver::minimumLeadTicks + 2), 0, 0.0f), 480);

    EXPECT_EQ (convolver->getLateMixCount(), 0);
    EXPECT_TRUE (convolver->hasSettled());
}
