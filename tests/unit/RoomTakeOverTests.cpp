// What a room taking over changes, whichever way it arrives: the reverb-time cut at the new
// room's own length, the tail the host reads, the direct path's delay and the convolver mode;
// where the notification log is written; and what the room still holds when a bypass ends.

#include "core/LumiscaAudioProcessor.h"
#include "core/Parameters.h"
#include "core/RoomLoadResult.h"
#include "tests/support/BlockPlayback.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/StateChunkFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace
{
    /** A room of steady noise lasting `seconds`, on a stage whose front source is `distance`
        metres in front of the listener. */
    RoomLoadResult makeNoiseRoom (const juce::String& id, double seconds, double rate, float distance = 2.0f)
    {
        RoomLoadResult room;
        room.ok = true;
        room.roomId = id;
        room.displayName = id;
        room.roomSampleRate = rate;
        room.decaySeconds = (float) seconds;
        room.listenerPosition = { 0.0f, -distance };
        room.frontSourcePosition = { 0.0f, 0.0f };
        room.rearSourcePosition = { -4.0f, 6.0f };
        room.hasPositionalIRs = false;

        auto& centre = room.impulseResponses.centre;
        centre.setSize (2, (int) (seconds * rate));
        juce::Random random (3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < centre.getNumSamples(); ++i)
                centre.setSample (ch, i, 0.05f * (random.nextFloat() - 0.5f));

        return room;
    }

    using StateChunkFixtures::setRealValue;

    void processSilence (LumiscaAudioProcessor& p, int blocks)
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            block.clear();
            p.processBlock (block, midi);
        }
    }

    /** Where the room's answer to an impulse ends, in samples after the impulse. */
    int measureTailEnd (LumiscaAudioProcessor& p, int maxSamples)
    {
        processSilence (p, 8);   // takes a queued room over and lets its crossfade pass
        return BlockPlayback::findImpulseEnd (p, maxSamples, 1.0e-6f);
    }

    /** Where the room should end: its own length, or the reverb time's share of its span. */
    int expectedTailEnd (LumiscaAudioProcessor& p, float reverbTime)
    {
        const auto length = p.getRoomImpulseResponses()->getLongestLength();
        const auto span = p.getIRLengthSamples();
        const auto kept = reverbTime >= 1.0f ? length
                                             : juce::jmin (length, juce::jmax ((int) (span * reverbTime), (int) (p.currentSampleRate * 0.08)));
        return p.getLatencySamples() + kept;
    }

    enum class Path { synchronous, worker, userWav, sync, sampleRateChange };

    const char* nameOf (Path path)
    {
        switch (path)
        {
            case Path::synchronous:      return "synchronous";
            case Path::worker:           return "worker";
            case Path::userWav:          return "user WAV";
            case Path::sync:             return "sync";
            case Path::sampleRateChange: return "sample-rate change";
        }
        return "";
    }
}

TEST (RoomTakeOver, EveryPathCutsTheNewRoomAtItsOwnLengthByTheReverbTime)
{
    // A long room after a short one: "off" keeps the whole long room, 50 % half of it, whichever
    // way the long room arrives. The short room's length must not carry over.
    constexpr double rate = 44100.0;

    for (auto path : { Path::synchronous, Path::worker, Path::userWav, Path::sync, Path::sampleRateChange })
    {
        for (auto reverbTime : { 1.0f, 0.5f })
        {
            SCOPED_TRACE (juce::String (nameOf (path)) + ", reverb time " + juce::String (reverbTime));
            LumiscaAudioProcessor processor;
            processor.prepareToPlay (rate, 512);
            setRealValue (processor, ParameterIds::earlyLateMix, 1.0f);   // the room alone

            if (path == Path::sampleRateChange)
                processor.selectRoom ("works:Kilnhouse");
            else
                processor.applyRoomLoadResult (makeNoiseRoom ("test:Short", 0.3, rate));

            setRealValue (processor, ParameterIds::reverbTime, reverbTime);
            processSilence (processor, 8);

            // A second instance that plays the long room offers it to this one.
            std::unique_ptr<LumiscaAudioProcessor> sender;

            switch (path)
            {
                case Path::synchronous:
                    processor.applyRoomLoadResult (makeNoiseRoom ("test:Long", 1.2, rate));
                    break;

                case Path::worker:
                case Path::userWav:
                    processor.roomLoaderOverride = [rate] (const RoomLoadRequest& r) { return makeNoiseRoom (r.roomId, 1.2, rate); };

                    if (path == Path::worker)
                        processor.requestRoomLoad ("test:Long");
                    else
                        processor.requestUserIRLoad (TestEnvironment::getHome().getChildFile ("Long.wav"));

                    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return ! processor.isRoomLoadPending(); }));
                    break;

                case Path::sync:
                    sender = std::make_unique<LumiscaAudioProcessor>();
                    sender->prepareToPlay (rate, 512);
                    sender->applyRoomLoadResult (makeNoiseRoom ("test:Long", 1.2, rate));
                    processor.receiveSyncedRoomAndPreset ("test:Long", {});
                    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return ! processor.isRoomLoadPending(); }));
                    break;

                case Path::sampleRateChange:
                    processor.prepareToPlay (2 * rate, 512);
                    break;
            }

            const auto length = processor.getRoomImpulseResponses()->getLongestLength();
            ASSERT_GT (length, (int) (0.9 * processor.currentSampleRate)) << "the long room plays";

            // A real room's last samples fall below the threshold: 2 % of leeway.
            const auto measured = measureTailEnd (processor, length + 8192);
            const auto expected = expectedTailEnd (processor, reverbTime);
            EXPECT_NEAR (measured, expected, 600 + 0.02 * expected) << "the room's answer ends where its reverb time says";
        }
    }
}

TEST (RoomTakeOver, TheTailFollowsTheRoomAndTheReverbTimeAndTheHostHearsOfIt)
{
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { changes += details.latencyChanged ? 1 : 0; }
        int changes = 0;
    } listener;

    constexpr double rate = 48000.0;
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (rate, 512);
    processor.addListener (&listener);

    auto tailFor = [&] (double seconds, float reverbTime)
    {
        processor.applyRoomLoadResult (makeNoiseRoom ("test:" + juce::String (seconds), seconds, rate));
        setRealValue (processor, ParameterIds::reverbTime, reverbTime);
        const auto told = listener.changes;
        processSilence (processor, 10);   // a reverb-time change within 50 ms of the last is applied by a block
        // The host hears of each new tail on the message thread: waited for, as changes that
        // meet there before it runs are told once.
        EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return listener.changes > told; }, 5000))
            << "the host is told of the new tail of a " << seconds << " s room at reverb time " << reverbTime;
        return processor.getTailLengthSeconds();
    };

    const auto shortRoom = tailFor (0.5, 1.0f);
    const auto longRoom = tailFor (2.0, 1.0f);
    const auto halfLongRoom = tailFor (2.0, 0.5f);

    // The audible room plus the latency and the farthest corner of the stage (4 m left, 8 m back).
    const auto direct = (processor.getLatencySamples() + std::hypot (4.1, 8.0) / 343.0 * rate) / rate;
    EXPECT_NEAR (shortRoom, 0.5 + direct, 0.002);
    EXPECT_NEAR (longRoom, 2.0 + direct, 0.002);
    EXPECT_NEAR (halfLongRoom, processor.getIRLengthSeconds() * 0.5 + direct, 0.002);
    processor.removeListener (&listener);
}

TEST (RoomTakeOver, AModeChangeWhileAToneSoundsKeepsSoundingAndReportsTheNewLatency)
{
    constexpr int blockSize = 512;
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);
    setRealValue (processor, ParameterIds::earlyLateMix, 1.0f);   // the room alone: the engines are what changes

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, blockSize);
    int sample = 0;

    auto playBlock = [&]
    {
        for (int i = 0; i < blockSize; ++i, ++sample)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, 0.3f * std::sin (juce::MathConstants<float>::twoPi * 220.0f * (float) sample / 48000.0f));

        processor.processBlock (block, midi);
        TestEnvironment::pumpMessagesFor (1);
        return block.getRMSLevel (0, 0, blockSize);
    };

    for (int b = 0; b < 200; ++b)   // the room fills
        playBlock();

    struct Case { const char* mode; int latency; };
    for (auto c : { Case { "U256", 512 }, Case { "T8192LL64", 512 }, Case { "U2048", 2048 }, Case { "T8192", 512 } })
    {
        SCOPED_TRACE (c.mode);
        TessvaneDSP::SharedResources::setSetting ("convolver_mode", c.mode);
        processor.convolverModeIndex = 0;
        processor.applyConvolverModeSetting();

        float quietest = 1.0f, loudest = 0.0f;

        // Once the engine is handed over, the new scheme's hold (its latency and a second of the
        // room) and the fade pass before it is heard alone.
        const auto heardAloneAfter = (c.latency + 48000 + RoomConvolver::crossfadeLength) / blockSize + 2;

        for (int b = 0, sinceApplied = 0; b < 150 || sinceApplied < heardAloneAfter; ++b)
        {
            ASSERT_LT (b, 5000) << "the mode is applied";
            const auto rms = playBlock();
            quietest = juce::jmin (quietest, rms);
            loudest = juce::jmax (loudest, rms);

            if (processor.convolverModeIndex != 0)
                ++sinceApplied;
        }

        EXPECT_GT (quietest, 0.25f * loudest) << "no silent block while the engine changes";
        EXPECT_EQ (processor.getLatencySamples(), c.latency);
        EXPECT_EQ (processor.convolver.getLatencySamples(), c.latency);
    }

    TessvaneDSP::SharedResources::setSetting ("convolver_mode", "T8192");
}

TEST (RoomTakeOver, TheDirectPathGlidesToANewRoomsDistance)
{
    // The direct path alone, a tone, and a room hand-over from 2 m to 9 m away: the dry signal
    // moves over the crossfade instead of jumping by 7 m of delay.
    constexpr double rate = 48000.0;
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (rate, 256);
    setRealValue (processor, ParameterIds::earlyLateMix, 0.0f);
    setRealValue (processor, ParameterIds::distanceAttenuate, 0.0f);   // the delay alone changes
    processor.applyRoomLoadResult (makeNoiseRoom ("test:Near", 0.2, rate, 2.0f));

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 256);
    int sample = 0;
    float largestStep = 0.0f, previous = 0.0f;

    for (int b = 0; b < 200; ++b)
    {
        if (b == 100)
        {
            auto far = makeNoiseRoom ("test:Far", 0.2, rate, 9.0f);
            far.preparedRoom = processor.rebuildIRSlots (far.impulseResponses, false);   // as the worker hands it over
            processor.applyRoomLoadResult (std::move (far));
        }

        for (int i = 0; i < 256; ++i, ++sample)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 200.0f * (float) sample / (float) rate));

        processor.processBlock (block, midi);

        for (int i = 0; i < 256; ++i)
        {
            if (b > 20)
                largestStep = juce::jmax (largestStep, std::abs (block.getSample (0, i) - previous));
            previous = block.getSample (0, i);
        }
    }

    // A 200 Hz tone of this level moves by at most 0.013 per sample.
    EXPECT_LT (largestStep, 0.02f);
}

TEST (RoomTakeOver, ARoomPickedDuringAModeChangesHoldMovesTheDirectSoundWhenItsFadeBegins)
{
    // A mode change's engine first hears its latency and a second of the room; a room picked
    // meanwhile waits for that, and its direct sound with it: the delay, the distance gains and
    // the level compensation stay at the room heard until the block where the new room's fade
    // begins (its engine becomes the current one), and change in that block, to the new room's
    // stage as it stands then (a user IR resized while it waited).
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    TessvaneDSP::SharedResources::setSetting ("convolver_mode", "T8192");
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.applyRoomLoadResult (makeNoiseRoom ("test:Near", 2.0, rate, 2.0f));
    processSilence (processor, 2);

    TessvaneDSP::SharedResources::setSetting ("convolver_mode", "U2048");
    processor.convolverModeIndex = 0;
    processor.applyConvolverModeSetting();
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return processor.convolverModeIndex != 0; }, 10000));
    processSilence (processor, 1);   // the mode's engine is taken up and holds
    ASSERT_TRUE (processor.convolver.isCrossfading());

    struct Direct
    {
        float delay, leftGain, rightGain, zeroDistanceGain;
        bool operator== (const Direct& o) const { return delay == o.delay && leftGain == o.leftGain && rightGain == o.rightGain && zeroDistanceGain == o.zeroDistanceGain; }
    };
    auto direct = [&] { return Direct { processor.overallDelaySamples.load(), processor.distanceGainDb[0].load(),
                                        processor.distanceGainDb[1].load(), processor.zeroDistanceGain.load() }; };
    const auto near = direct();
    const auto heldSpan = processor.convolver.getCurrentPartitionLayout().totalSpan;

    auto far = makeNoiseRoom ("user:Far.wav", 0.5, rate, 9.0f);
    far.zeroDistanceGain = 3.0f;
    far.preparedRoom = processor.rebuildIRSlots (far.impulseResponses, false);   // as the worker hands it over
    processor.applyRoomLoadResult (std::move (far));
    EXPECT_TRUE (direct() == near) << "the direct sound moved at the pick";
    setRealValue (processor, ParameterIds::userIRWidth, 20.0f);
    processor.applyUserIRRoomSize();
    EXPECT_TRUE (direct() == near) << "the direct sound moved with the size of a room not heard yet";

    int fadeBegins = -1, directMoves = -1;

    for (int b = 0; b < 200 && (fadeBegins < 0 || directMoves < 0); ++b)
    {
        processSilence (processor, 1);

        if (fadeBegins < 0 && processor.convolver.getCurrentPartitionLayout().totalSpan != heldSpan)
            fadeBegins = b;

        if (directMoves < 0 && ! (direct() == near))
            directMoves = b;
    }

    // The hold (the latency and a second) and the mode's own fade come first.
    EXPECT_GE (fadeBegins, (2048 + (int) rate) / blockSize - 2);
    EXPECT_EQ (directMoves, fadeBegins);

    const auto resized = processor.appliedStage.load();
    const auto expected = SourceGeometry::computeDirectPath (resized.geometry, processor.sourceX.load(), processor.sourceY.load(),
                                                             rate, SourceGeometry::StereoDelay::on);
    EXPECT_EQ (processor.overallDelaySamples.load(), expected.overallDelaySamples) << "the room's stage as resized while it waited";
    EXPECT_EQ (processor.zeroDistanceGain.load(), resized.zeroDistanceGain);
    TessvaneDSP::SharedResources::setSetting ("convolver_mode", "T8192");
}

TEST (RoomTakeOver, TheDirectPathFollowsTheHeardStageAndTheSourceWhicheverThreadComputedLast)
{
    // The audio thread moves the direct path to a room's stage as its fade begins while the
    // message thread moves the source: between blocks, the delays and gains must be those of
    // the stage heard and the source's position, whoever computed last. Mostly a stress for the
    // thread sanitizer: the moment when both compute at once is too short to be met reliably.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 32;
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    setRealValue (processor, ParameterIds::stereoDistanceDelay, 1.0f);

    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        while (! done.load())
        {
            // As a host's audio callback: never while processing is suspended.
            const juce::ScopedLock lock (processor.getCallbackLock());

            if (! processor.isSuspended())
            {
                block.clear();
                processor.processBlock (block, midi);
            }
        }
    });

    juce::Random random (7);
    int stale = 0;

    for (int i = 0; i < 300; ++i)
    {
        // The room is taken up by the audio thread's next block, as the source moves.
        auto room = makeNoiseRoom ("test:Room" + juce::String (i % 2), 0.02, rate, i % 2 == 0 ? 9.0f : 2.0f);
        room.preparedRoom = processor.rebuildIRSlots (room.impulseResponses, false);   // as the worker hands it over
        processor.applyRoomLoadResult (std::move (room));
        setRealValue (processor, ParameterIds::sourceLocationX, random.nextFloat() * 2.0f - 1.0f);

        const juce::ScopedLock betweenBlocks (processor.getCallbackLock());
        const auto expected = SourceGeometry::computeDirectPath (processor.stageInForce().geometry, processor.sourceX.load(),
                                                                 processor.sourceY.load(), rate, SourceGeometry::StereoDelay::on);
        stale += processor.overallDelaySamples.load() != expected.overallDelaySamples
              || processor.distanceGainDb[0].load() != expected.distanceGainDb[0] ? 1 : 0;
    }

    done = true;
    audio.join();
    EXPECT_EQ (stale, 0) << "values left from a stage or a position already replaced";
    TestEnvironment::pumpMessagesFor (50);
}

TEST (RoomTakeOver, OnlyTheMessageThreadWritesTheNotificationLog)
{
    // A host restores a state whose user IR file has gone, and one the input guard refuses, on
    // a thread of its own.
    LumiscaAudioProcessor processor;
    auto document = StateChunkFixtures::savedDocument (processor);
    while (auto* ref = document->getChildByName ("ROOM_REF"))
        document->removeChildElement (ref, true);

    auto* ref = document->createNewChildElement ("ROOM_REF");
    ref->setAttribute ("type", "user");
    ref->setAttribute ("irStorage", "path");
    ref->setAttribute ("room", "Gone");
    ref->setAttribute ("path", TestEnvironment::getHome().getChildFile ("gone.wav").getFullPathName());
    const auto missingIR = StateChunkFixtures::makeChunk (*document);
    const auto refused = StateChunkFixtures::makeChunk ("<Lumisca>" + juce::String::repeatedString ("<a>", 5000) + "</Lumisca>");

    TestEnvironment::pumpMessagesFor (50);
    const auto before = processor.diagnosticLog.changeCount;

    std::thread host ([&]
    {
        StateChunkFixtures::restore (processor, missingIR);
        StateChunkFixtures::restore (processor, refused);
        processor.selectRoom ("studios:NoSuchRoom");
    });
    host.join();

    EXPECT_EQ (processor.diagnosticLog.changeCount, before) << "nothing written from the host's thread";
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return processor.diagnosticLog.entries.size() >= 3; }, 2000));

    juce::StringArray categories;
    for (auto& e : processor.diagnosticLog.entries)
        categories.add (e.category);

    EXPECT_TRUE (categories.contains ("StateRestore")) << categories.joinIntoString (", ").toStdString();
    EXPECT_TRUE (categories.contains ("RoomLoad")) << categories.joinIntoString (", ").toStdString();
}

TEST (RoomTakeOver, AModesLatencyComesFromTheTableAsTheBuiltEngineHasIt)
{
    // What the mode change reports before any engine exists is what the engine then has.
    RoomConvolver::ComponentIRs components;
    for (auto& c : components)
    {
        c.setSize (2, 20000);
        c.clear();
        c.setSample (0, 5, 1.0f);
    }

    for (int blockSize : { 64, 333, 512, 2048 })
    {
        RoomConvolver convolver (RoomConvolver::Config {});
        convolver.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });

        for (int m = 0; m < numConvolverModes; ++m)
        {
            const auto& mode = getConvolverModeTable()[m];
            SCOPED_TRACE (juce::String (mode.name) + " at block " + juce::String (blockSize));
            const auto config = RoomApplication::resolveConvolverMode (mode, blockSize);
            convolver.configure (config);
            convolver.commitRoom (convolver.buildRoom (components, { 0, 1, 0, 0, 0, 0 }));

            EXPECT_EQ (convolver.getLatencySamples(), RoomConvolver::computeLatency (config, blockSize));

            // A two-stage mode whose tail would start inside the head's latency runs as one stage.
            if (mode.stages == RoomConvolver::StageLayout::headAndTail)
                EXPECT_EQ (convolver.getCurrentPartitionLayout().tailSegmentCount > 0,
                           mode.tailStart > convolver.getLatencySamples());
        }
    }
}

TEST (RoomTakeOver, AModeChangesLatencyReachesTheHostAndTheDirectPathWhenItsEngineIsHeard)
{
    // From 512 to 2048 samples of latency: the new engine first hears its latency and a second
    // of the room while the old one plays on alone. Until the fade begins, the host, the direct
    // path and the bypass keep the old latency; then they change together.
    constexpr int blockSize = 512;
    constexpr double rate = 48000.0;
    TessvaneDSP::SharedResources::setSetting ("convolver_mode", "T8192");
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.applyRoomLoadResult (makeNoiseRoom ("test:Long", 2.0, rate));
    ASSERT_EQ (processor.getLatencySamples(), 512);

    TessvaneDSP::SharedResources::setSetting ("convolver_mode", "U2048");
    processor.convolverModeIndex = 0;
    processor.applyConvolverModeSetting();
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return processor.convolverModeIndex != 0; }, 10000));

    // The hold: the new engine's latency and a second of the room.
    const auto heldBlocks = (2048 + (int) rate) / blockSize;
    int firstNewBlock = -1;

    for (int b = 0; b < heldBlocks + 20; ++b)
    {
        processSilence (processor, 1);
        TestEnvironment::pumpMessagesFor (2);

        const auto heard = processor.convolver.getLatencySamples();
        const auto reported = processor.getLatencySamples();

        if (firstNewBlock < 0 && heard == 2048)
            firstNewBlock = b;

        if (b < heldBlocks - 1)
        {
            EXPECT_EQ (heard, 512) << "block " << b;
            EXPECT_EQ (reported, 512) << "block " << b;
        }
    }

    EXPECT_GE (firstNewBlock, heldBlocks - 1);
    EXPECT_LE (firstNewBlock, heldBlocks + 1);
    EXPECT_EQ (processor.getLatencySamples(), 2048);
    TessvaneDSP::SharedResources::setSetting ("convolver_mode", "T8192");
}

TEST (RoomTakeOver, TheHostsLatencyIsSetUnderOneDisciplineFromEveryThread)
{
    // A host prepares (and so applies the convolver mode at once) on a thread of its own while
    // the message thread takes rooms over: each reports the latency to the host. Under the
    // thread sanitizer, reports without a common discipline show as a race; in every build the
    // host ends with the latency that is heard once audio plays again.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.applyRoomLoadResult (makeNoiseRoom ("test:Short", 0.05, rate));

    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        for (int i = 0; i < 40; ++i)
        {
            TessvaneDSP::SharedResources::setSetting ("convolver_mode", i % 2 == 0 ? "U2048" : "U256");
            processor.applyConvolverModeSetting (false);
        }

        done = true;
    });

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    auto playBlock = [&]
    {
        // As a host's audio callback: never while processing is suspended.
        const juce::ScopedLock lock (processor.getCallbackLock());

        if (! processor.isSuspended())
        {
            block.clear();
            processor.processBlock (block, midi);
        }
    };

    while (! done.load())
    {
        processor.applyRoomLoadResult (makeNoiseRoom ("test:Short", 0.05, rate));
        TestEnvironment::pumpMessagesFor (1);
    }

    host.join();

    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&]
    {
        playBlock();
        return processor.getLatencySamples() == processor.convolver.getLatencySamples();
    }, 2000)) << processor.getLatencySamples() << " reported, " << processor.convolver.getLatencySamples() << " heard";

    TessvaneDSP::SharedResources::setSetting ("convolver_mode", "T8192");
}

TEST (RoomTakeOver, AHostThatReactivatesFromInsideTheLatencyReportIsNotLockedOut)
{
    // Hosts answer a new latency by deactivating and reactivating the plug-in, some of them from
    // inside the call that told them, so a prepare reports its latency again while the first
    // report is still running on the same thread.
    struct ReactivatingHost : juce::AudioProcessorListener
    {
        explicit ReactivatingHost (juce::AudioProcessor& p) : processor (p) {}

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged && reactivations.fetch_add (1) == 0)
            {
                processor.releaseResources();
                processor.prepareToPlay (48000.0, 2048);
            }
        }

        juce::AudioProcessor& processor;
        std::atomic<int> reactivations { 0 };
    };

    // Both are left behind if the report locks itself out: the stuck thread still uses them.
    auto* processor = new LumiscaAudioProcessor();
    auto* host = new ReactivatingHost (*processor);
    processor->prepareToPlay (48000.0, 512);
    processor->applyRoomLoadResult (makeNoiseRoom ("test:Short", 0.05, 48000.0));
    processor->addListener (host);

    auto finished = std::make_shared<std::promise<void>>();
    auto result = finished->get_future();
    std::thread ([processor, finished] { processor->prepareToPlay (48000.0, 2048); finished->set_value(); }).detach();

    ASSERT_EQ (result.wait_for (std::chrono::seconds (10)), std::future_status::ready) << "the latency report waited for itself";
    EXPECT_GE (host->reactivations.load(), 1);
    EXPECT_EQ (processor->getLatencySamples(), processor->convolver.getLatencySamples());

    processor->removeListener (host);
    delete host;
    delete processor;
}

TEST (RoomTakeOver, AHostThatReactivatesFromItsEngineThreadWhileItsUIThreadWaitsIsNotLockedOut)
{
    // Other hosts answer a new latency by re-preparing the plug-in on their engine thread while
    // the thread that told them waits for it: the plug-in must not hold a lock of its own then.
    struct ReactivatingHost : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override
        {
            if (! details.latencyChanged || engine.joinable())
                return;

            auto finished = std::make_shared<std::promise<void>> ();
            auto result = finished->get_future();
            engine = std::thread ([processor, finished]
            {
                processor->releaseResources();
                processor->prepareToPlay (48000.0, 1024);
                finished->set_value();
            });

            reactivatedInTime = result.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
        }

        std::thread engine;
        bool reactivatedInTime = false;
    };

    LumiscaAudioProcessor processor;
    ReactivatingHost host;
    processor.addListener (&host);

    // A new rate loads the room again, and a new block size gives it a new latency.
    processor.prepareToPlay (48000.0, 1024);

    ASSERT_TRUE (host.engine.joinable()) << "the host heard of a new latency";
    host.engine.join();
    EXPECT_TRUE (host.reactivatedInTime) << "the engine thread's prepare waited for the thread that told the host";
    EXPECT_EQ (processor.getLatencySamples(), processor.convolver.getLatencySamples());
    processor.removeListener (&host);
}

TEST (RoomTakeOver, NothingTheRoomHeardBeforeABypassSoundsAgainWhenTheBypassEnds)
{
    // Bypassed, the room decays unheard, as it would have: after two seconds of bypass a room
    // half a second long has nothing left of what it heard before.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    setRealValue (processor, "earlyLateMix", 1.0f);   // the room alone
    processor.applyRoomLoadResult (makeNoiseRoom ("test:Half", 0.5, rate));
    processSilence (processor, 8);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (5);

    for (int b = 0; b < 40; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, random.nextFloat() - 0.5f);

        processor.processBlock (block, midi);
    }

    ASSERT_GT (block.getMagnitude (0, blockSize), 1.0e-3f) << "the room was not heard before the bypass";

    for (int b = 0; b < (int) (2.0 * rate) / blockSize; ++b)
    {
        block.clear();
        processor.processBlockBypassed (block, midi);
    }

    processSilence (processor, 20);   // the switch back holds and fades
    float peak = 0.0f;

    for (int b = 0; b < 20; ++b)
    {
        block.clear();
        processor.processBlock (block, midi);
        peak = juce::jmax (peak, block.getMagnitude (0, blockSize));
    }

    EXPECT_LT (peak, 1.0e-5f) << "the room played on from before the bypass";
}

TEST (RoomTakeOver, ARebuildEndingNeverResumesProcessingWhileAnotherIsStillOpen)
{
    // Each way the processor rebuilds what the audio thread plays (a room taking over at once, a
    // prepare applying the convolver mode, a restore at the host's announced configuration) runs
    // to its end on a host's thread while a rebuild on another thread is still open: processing
    // stays suspended until that one ends too, and resumes then.
    constexpr double rate = 44100.0;

    struct Case { const char* what; std::function<void (LumiscaAudioProcessor&)> rebuild; };
    const Case cases[] =
    {
        { "a room taken over at once",               [] (LumiscaAudioProcessor& p) { p.applyRoomLoadResult (makeNoiseRoom ("test:Short", 0.05, rate)); } },
        { "a prepare applying the convolver mode",   [] (LumiscaAudioProcessor& p) { p.prepareToPlay (rate, 256); } },
        { "a restore at the announced rate",         [] (LumiscaAudioProcessor& p)
          {
              const auto state = StateChunkFixtures::saveState (p);
              p.setRateAndBufferSizeDetails (2.0 * rate, 128);
              StateChunkFixtures::restore (p, state);
          } },
    };

    for (const auto& c : cases)
    {
        LumiscaAudioProcessor processor;
        processor.prepareToPlay (rate, 512);

        {
            const ProcessingSuspension::Scope openElsewhere (processor.processingSuspension);
            std::thread host ([&] { c.rebuild (processor); });
            host.join();
            EXPECT_TRUE (processor.isSuspended()) << c.what;
        }

        EXPECT_FALSE (processor.isSuspended()) << c.what;
    }
}
