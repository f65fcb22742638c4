#include "core/LumiscaAudioProcessor.h"
#include "core/ReverbTime.h"
#include "core/RoomLoadResult.h"
#include "rooms/LargeBlock.h"
#include "tests/support/BlockPlayback.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/StateChunkFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
    // Listener 2 m in front of the centre of an 8 m wide, 6 m deep stage.
    StageGeometry makeStage()
    {
        StageGeometry stage;
        stage.listenerY = -2.0f;
        stage.stageLeftX = -4.0f;
        stage.stageBackY = 6.0f;
        return stage;
    }

    juce::AudioBuffer<float> makeImpulse (int length, int position, float gain)
    {
        juce::AudioBuffer<float> buffer (2, length);
        buffer.clear();
        buffer.setSample (0, position, gain);
        buffer.setSample (1, position, gain);
        return buffer;
    }

    /** Hands a room to the processor the way room application does. */
    void installRoom (LumiscaAudioProcessor& p, const juce::AudioBuffer<float>& centre, float decaySeconds = 1.0f)
    {
        const auto stage = makeStage();
        RoomLoadResult room;
        room.ok = true;
        room.roomId = "test:Room";
        room.roomSampleRate = p.currentSampleRate;
        room.decaySeconds = decaySeconds;
        room.listenerPosition = { stage.listenerX, stage.listenerY };
        room.frontSourcePosition = { stage.stageCentreX, stage.stageFrontY };
        room.rearSourcePosition = { stage.stageLeftX, stage.stageBackY };
        room.hasPositionalIRs = false;
        room.impulseResponses.centre.makeCopyOf (centre);
        p.applyRoomLoadResult (std::move (room));
    }

    using StateChunkFixtures::setRealValue;

    /** Runs `input` through the processor in blocks of `blockSize`. */
    juce::AudioBuffer<float> render (LumiscaAudioProcessor& p, const juce::AudioBuffer<float>& input, int blockSize)
    {
        return BlockPlayback::playInBlocks (p, input, blockSize);
    }

    juce::AudioBuffer<float> makeNoise (int length, int seed)
    {
        juce::AudioBuffer<float> buffer (2, length);
        juce::Random random (seed);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        return buffer;
    }

    struct FixedTempo : juce::AudioPlayHead
    {
        double bpm = 120.0;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            return info;
        }
    };

    constexpr double rate = 48000.0;
    constexpr int roomTap = 1000;
}

class ProcessorSignalPath : public ::testing::Test
{
protected:
    void prepareWithRoom (float mix, int blockSize = 256)
    {
        setRealValue (processor, ParameterIds::earlyLateMix, mix);
        processor.prepareToPlay (rate, blockSize);
        installRoom (processor, makeImpulse (4000, roomTap, 0.5f));
        latency = processor.convolver.getLatencySamples();
    }

    LumiscaAudioProcessor processor;
    int latency = 0;
};

TEST_F (ProcessorSignalPath, EarlyLateMixSplitsDirectAndRoomWithEqualPower)
{
    // Centre source, 2.0025 m from each ear: 280.2 samples later at 48 kHz and -6.011 dB.
    const auto directDelay = 2.0025f / 343.0f * (float) rate;
    const auto directGain = std::pow (10.0f, -6.011f / 20.0f);

    struct Case { float mix; float directShare; float roomShare; };
    for (auto c : { Case { 0.0f, 1.0f, 0.0f }, Case { 0.5f, std::sqrt (0.5f), std::sqrt (0.5f) }, Case { 1.0f, 0.0f, 1.0f } })
    {
        LumiscaAudioProcessor p;
        setRealValue (p, ParameterIds::earlyLateMix, c.mix);
        p.prepareToPlay (rate, 256);
        installRoom (p, makeImpulse (4000, roomTap, 0.5f));
        const auto lat = p.convolver.getLatencySamples();
        EXPECT_EQ (p.getLatencySamples(), lat);

        const auto out = render (p, makeImpulse (8192, 0, 1.0f), 256);

        for (int ch = 0; ch < 2; ++ch)
        {
            // The fractional direct delay spreads the impulse over a few samples; its sum stays.
            const auto directStart = lat + (int) directDelay - 3;
            float directSum = 0.0f;
            for (int i = directStart; i < directStart + 8; ++i)
                directSum += out.getSample (ch, i);

            EXPECT_NEAR (directSum, c.directShare * directGain, 2e-3f) << "mix " << c.mix;
            EXPECT_NEAR (out.getSample (ch, lat + roomTap), c.roomShare * 0.5f, 1e-4f) << "mix " << c.mix;
            EXPECT_NEAR (out.getSample (ch, 5000), 0.0f, 1e-5f);
        }

        const auto peakIndex = [&] { int best = 0; for (int i = 0; i < 900 + lat; ++i) if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, best))) best = i; return best; }();
        if (c.directShare > 0.0f)
            EXPECT_NEAR (peakIndex, lat + directDelay, 1.0f);
    }
}

TEST_F (ProcessorSignalPath, MonoInputSumsTheChannelsOfBothPaths)
{
    prepareWithRoom (0.5f);
    auto input = makeImpulse (4096, 0, 1.0f);
    input.clear (1, 0, 4096);

    const auto out = render (processor, input, 256);
    // Room path: half of the left impulse in both channels.
    EXPECT_NEAR (out.getSample (0, latency + roomTap), 0.5f * 0.5f * std::sqrt (0.5f), 1e-4f);
    EXPECT_NEAR (out.getSample (1, latency + roomTap), 0.5f * 0.5f * std::sqrt (0.5f), 1e-4f);

    setRealValue (processor, ParameterIds::monoInput, 0.0f);
    const auto stereo = render (processor, input, 256);
    EXPECT_NEAR (stereo.getSample (1, latency + roomTap), 0.0f, 1e-5f);
}

TEST_F (ProcessorSignalPath, DistanceGainOfMinus100DecibelsSilencesThatEar)
{
    prepareWithRoom (0.0f);
    setRealValue (processor, ParameterIds::stereoDistanceDelay, 0.0f);
    render (processor, makeNoise (256, 3), 256);   // the direct path takes up the room's stage first

    for (auto [db, silent] : { std::pair { -100.0f, true }, std::pair { -99.9f, false } })
    {
        processor.distanceGainDb[0] = db;
        const auto out = render (processor, makeNoise (4096, 3), 256);
        EXPECT_EQ (out.getMagnitude (0, 1024, 3072) == 0.0f, silent) << db;
        EXPECT_GT (out.getMagnitude (1, 1024, 3072), 0.01f);
    }
}

TEST_F (ProcessorSignalPath, OutputDoesNotDependOnHowTheHostSlicesBlocks)
{
    // Still, the direct path reads whole blocks at one delay; while a move of the source glides
    // the delay (0.1 s from the move on), it reads sample by sample, and the glide ends at a
    // different sample of a block in each slicing: both ways must give the same. The moving case
    // plays the direct path alone, so that the mixing thread's timing cannot enter.
    for (bool sourceMoves : { false, true })
    {
        auto play = [&] (int blockSize)
        {
            LumiscaAudioProcessor p;
            setRealValue (p, ParameterIds::earlyLateMix, sourceMoves ? 0.0f : 0.5f);
            p.prepareToPlay (rate, 256);
            installRoom (p, makeImpulse (4000, roomTap, 0.5f));
            render (p, makeNoise (1024, 12), 256);

            if (sourceMoves)
                setRealValue (p, ParameterIds::sourceLocationX, -0.8f);

            return render (p, makeNoise (12000, 11), blockSize);
        };

        const auto reference = play (256);

        for (int blockSize : { 1, 64, 100, 1000, 4096 })
        {
            const auto out = play (blockSize);

            float worst = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    worst = juce::jmax (worst, std::abs (out.getSample (ch, i) - reference.getSample (ch, i)));

            EXPECT_LT (worst, 1e-5f) << "blocks of " << blockSize << (sourceMoves ? ", source moving" : "");
        }
    }
}

// The input meters of one block are its RMS and peak per channel, whatever the block's length
// (whole groups of four samples, a remainder, or shorter than four) and wherever the peak falls.
TEST_F (ProcessorSignalPath, InputMetersAreTheBlocksRmsAndPeak)
{
    prepareWithRoom (0.5f, 512);

    for (const auto n : { 1, 3, 4, 7, 64, 509, 512 })
    {
        auto block = makeNoise (n, n);
        block.setSample (0, n - 1, -0.9f);          // the left peak in the last sample, negative
        block.setSample (1, n / 2, 0.8f);
        const auto expected = block;

        juce::MidiBuffer midi;
        processor.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_NEAR (processor.meterRms[meterInput][ch].load(), expected.getRMSLevel (ch, 0, n), 1.0e-6f) << n << " samples";
            EXPECT_EQ (processor.meterPeak[meterInput][ch].load(), expected.getMagnitude (ch, 0, n)) << n << " samples";
        }
    }
}

TEST_F (ProcessorSignalPath, GainCompensationOffLeavesTheMixAndZeroesItsMeters)
{
    prepareWithRoom (0.5f);
    processor.meterRms[meterOutputBeforeCompensation][0] = 0.7f;
    const auto input = makeNoise (4096, 5);
    const auto out = render (processor, input, 256);

    EXPECT_EQ (processor.meterRms[meterOutputBeforeCompensation][0].load(), 0.0f);
    EXPECT_EQ (processor.meterPeakSmoothed[meterOutputBeforeCompensation][1].load(), 0.0f);
    EXPECT_GT (processor.meterRms[meterOutput][0].load(), 0.0f);
    EXPECT_GT (processor.meterRms[meterInput][1].load(), 0.0f);

    // Match Input lifts the quieter mix toward the input level.
    setRealValue (processor, ParameterIds::gainCompensation, 2.0f);
    for (int i = 0; i < 20; ++i)
        render (processor, input, 256);
    EXPECT_GT (processor.meterRms[meterOutputBeforeCompensation][0].load(), 0.0f);
    EXPECT_GT (processor.compensationGain, 1.0f);

    setRealValue (processor, ParameterIds::gainCompensation, 0.0f);
    render (processor, input, 256);
    EXPECT_EQ (processor.compensationGain, 1.0f);
}

TEST_F (ProcessorSignalPath, ReverbTimeTruncatesTheRoomWithinFiftyMillisecondsOfAudio)
{
    setRealValue (processor, ParameterIds::earlyLateMix, 1.0f);
    processor.prepareToPlay (rate, 256);
    installRoom (processor, makeImpulse (48000, 100, 0.5f));
    const auto span = processor.getIRLengthSamples();
    ASSERT_GE (span, 48000);

    setRealValue (processor, ParameterIds::reverbTime, 0.01f);
    render (processor, makeNoise (4800, 1), 256);   // the update waits for 50 ms of audio
    EXPECT_EQ (processor.convolver.getTruncationLength(), (int) (rate * 0.08));   // 80 ms minimum

    setRealValue (processor, ParameterIds::reverbTime, 0.5f);
    render (processor, makeNoise (4800, 1), 256);
    EXPECT_EQ (processor.convolver.getTruncationLength(), (int) (span * 0.5f));
}

TEST_F (ProcessorSignalPath, BpmLockKeepsTheAudibleReverbTimeAndFollowsTheTempo)
{
    FixedTempo tempo;
    processor.setPlayHead (&tempo);
    processor.prepareToPlay (rate, 256);
    installRoom (processor, makeImpulse (3 * 48000, 100, 0.5f));
    const auto span = processor.getIRLengthSamples();

    setRealValue (processor, ParameterIds::reverbTime, 0.5f);
    render (processor, makeNoise (4800, 2), 256);
    ASSERT_EQ (processor.getHostBpm(), 120.0);

    setRealValue (processor, ParameterIds::bpmLock, 1.0f);
    const auto units = processor.parameters.getRawParameterValue (ParameterIds::bpmReverbTime)->load();
    EXPECT_FLOAT_EQ (units, ReverbTime::fractionToBeatUnits (0.5f, span, rate, 120.0));
    EXPECT_EQ (processor.convolver.getTruncationLength(), ReverbTime::beatsToSamples (units, 120.0, span, rate));

    // A tempo change re-applies at once when a second of audio has passed since the last time.
    render (processor, makeNoise (48000, 3), 256);
    tempo.bpm = 121.0;
    render (processor, makeNoise (256, 4), 256);
    EXPECT_EQ (processor.convolver.getTruncationLength(), ReverbTime::beatsToSamples (units, 121.0, span, rate));

    tempo.bpm = 120.0;
    render (processor, makeNoise (256, 4), 256);
    setRealValue (processor, ParameterIds::bpmLock, 0.0f);
    EXPECT_NEAR (processor.parameters.getRawParameterValue (ParameterIds::reverbTime)->load(), 0.5f, 0.01f);
    processor.setPlayHead (nullptr);
}

TEST_F (ProcessorSignalPath, AHostTempoOnceSeenStaysKnownThroughBlocksWithoutOne)
{
    FixedTempo tempo;
    tempo.bpm = 0.0;
    processor.setPlayHead (&tempo);
    prepareWithRoom (0.5f);

    render (processor, makeNoise (512, 1), 256);
    EXPECT_FALSE (processor.hasHostTempo());

    tempo.bpm = 98.0;
    render (processor, makeNoise (256, 2), 256);
    setRealValue (processor, ParameterIds::bpmLock, 1.0f);

    tempo.bpm = 0.0;
    render (processor, makeNoise (256, 3), 256);
    EXPECT_EQ (processor.getHostBpm(), 0.0);
    EXPECT_TRUE (processor.hasHostTempo());
    EXPECT_TRUE (processor.isBpmLockOn());
    processor.setPlayHead (nullptr);
}

TEST_F (ProcessorSignalPath, EarDelaysAddTheSwitchedOnDelaysWithoutTheLatency)
{
    struct Case { float overall, stereo, left, right; };
    for (auto c : { Case { 1, 1, 103, 107 }, Case { 1, 0, 100, 100 }, Case { 0, 1, 3, 7 }, Case { 0, 0, 0, 0 } })
    {
        setRealValue (processor, ParameterIds::overallDistanceDelay, c.overall);
        setRealValue (processor, ParameterIds::stereoDistanceDelay, c.stereo);
        processor.overallDelaySamples = 100.0f;
        processor.earDelaySamples[0] = 3.0f;
        processor.earDelaySamples[1] = 7.0f;
        EXPECT_EQ (processor.getLeftEarDelaySamples(), c.left) << c.overall << c.stereo;
        EXPECT_EQ (processor.getRightEarDelaySamples(), c.right) << c.overall << c.stereo;
    }
}

TEST_F (ProcessorSignalPath, QueriesForTheEditor)
{
    // The full reverb time means "no truncation".
    EXPECT_EQ (processor.getEffectiveReverbTimeSeconds(), -1.0);
    EXPECT_FALSE (processor.isIREndInsideFade());

    prepareWithRoom (0.5f);
    EXPECT_GT (processor.getIRLengthSeconds(), 0.0);
    EXPECT_EQ (LumiscaAudioProcessor::toDecibels (0.0f), -120.0f);
    EXPECT_NEAR (LumiscaAudioProcessor::toDecibels (0.5f), -6.0206f, 1e-3f);
    EXPECT_EQ (LumiscaAudioProcessor::toDecibels (1e-9f), -120.0f);

    EXPECT_EQ (processor.getRoomImpulseResponses()->centre.getNumSamples(), 4000);
    EXPECT_EQ (processor.getViewBlendWeights(), (std::array<float, 4> { 0, 1, 0, 0 }));
}

TEST_F (ProcessorSignalPath, DelaySwitchFadesBetweenTheOldAndNewDelay)
{
    // The direct path alone and a 200 Hz tone. Each switch moves the dry sound by the whole
    // overall delay (about 280 samples) or by the ear delays (a few samples) at once; without a
    // fade the tone jumps there, far beyond its own largest step.
    prepareWithRoom (0.0f);
    setRealValue (processor, ParameterIds::sourceLocationX, -1.0f);
    setRealValue (processor, ParameterIds::distanceAttenuate, 0.0f);   // the tone keeps its level

    constexpr int blockSize = 256, blocks = 120;
    juce::AudioBuffer<float> signal (2, blocks * blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample (ch, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 200.0f * (float) i / (float) rate));

    struct Switch { int block; const char* id; float value; };
    const Switch switches[] = { { 40, ParameterIds::overallDistanceDelay, 0.0f }, { 60, ParameterIds::overallDistanceDelay, 1.0f },
                                { 80, ParameterIds::stereoDistanceDelay, 0.0f },  { 100, ParameterIds::stereoDistanceDelay, 1.0f } };
    juce::MidiBuffer midi;

    for (int b = 0; b < blocks; ++b)
    {
        for (const auto& s : switches)
            if (s.block == b)
                setRealValue (processor, s.id, s.value);

        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
        processor.processBlock (block, midi);
    }

    auto largestStep = [&] (int firstBlock, int endBlock)
    {
        return BlockPlayback::largestStep (signal, firstBlock * blockSize, endBlock * blockSize);
    };

    const auto steady = largestStep (20, 40);
    ASSERT_GT (steady, 0.01f) << "the tone plays: 0.013 per sample at most";

    for (const auto& s : switches)
        EXPECT_LT (largestStep (s.block, s.block + 10), steady * 1.5f) << s.id << " to " << s.value;

    EXPECT_FALSE (processor.delaySwitchFading);
}

// The default room is positional, so a moving source asks for new mixes. Held back (a stalled
// machine), they come late in real time and the notification log counts them; offline they are
// waited for, never late.
TEST_F (ProcessorSignalPath, MixesLateInRealTimeAreCountedInTheNotificationLogAndNeverOffline)
{
    processor.prepareToPlay (rate, 256);
    render (processor, makeNoise (256, 2), 256);   // playing from where the source stands
    processor.convolver.holdBackMixesForTesting (40);

    const auto moveAndPlay = [this] (bool offline)
    {
        processor.setNonRealtime (offline);
        setRealValue (processor, ParameterIds::sourceLocationX, offline ? -1.0f : 1.0f);
        setRealValue (processor, ParameterIds::sourceLocationY, offline ? 0.0f : 1.0f);
        render (processor, makeNoise (24000, 3), 256);
    };

    moveAndPlay (false);
    const auto late = processor.convolver.getLateMixCount();
    EXPECT_GT (late, 0);

    const auto logged = [this]
    {
        for (const auto& entry : processor.diagnosticLog.entries)
            if (entry.category == "RoomMix" && entry.message.contains ("late"))
                return true;

        return false;
    };

    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil (logged));

    moveAndPlay (true);
    EXPECT_EQ (processor.convolver.getLateMixCount(), late);
}

// A mix the mixing thread has no memory for (cutting the room anew for a reverb time) is given
// up: the room plays on as it was, an offline render goes on, and the notification log says so.
TEST_F (ProcessorSignalPath, AMixRefusedItsMemoryIsReportedInTheNotificationLog)
{
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, 256);
    render (processor, makeNoise (256, 4), 256);

    {
        const LargeBlock::ScopedRefusal noMemory (true);
        processor.convolver.setTruncation (processor.convolver.getCurrentPartitionLayout().totalSpan / 3);
        const auto out = render (processor, makeNoise (9600, 5), 256);
        EXPECT_GT (processor.convolver.getRefusedMixCount(), 0);
        EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f) << "the room and the direct sound play on";
    }

    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([this]
    {
        for (const auto& entry : processor.diagnosticLog.entries)
            if (entry.category == "RoomMix" && entry.level == DiagnosticLog::error && entry.message.contains ("memory"))
                return true;

        return false;
    }));
}
