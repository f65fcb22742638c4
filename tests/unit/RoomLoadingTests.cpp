/*
 * Exercises how the audio processor loads, swaps and drops rooms and convolver engines while a
 * worker, the message thread and a host thread overlap. requestRoomLoad hands work to the worker,
 * which calls roomLoaderOverride if one is set, and the result is applied as messages are pumped;
 * selectRoom loads on the calling thread. GatedLoader holds the worker inside a load so that a
 * test can arrange the overlap, and roomVersion, currentRoomId and the count of live engines show
 * the outcome. Settings in SharedResources are shared between processors and outlive a test.
 */
#include "core/LumiscaAudioProcessor.h"
#include "core/RoomLoadResult.h"
#include "core/SettingsFile.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/StateChunkFixtures.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <chrono>
#include <ctime>
#include <thread>
#include <atomic>
#include <mutex>

namespace
{
    /** A fake room: one short impulse, a small stage. */
    RoomLoadResult makeFakeRoom (const juce::String& id)
    {
        RoomLoadResult result;
        result.ok = true;
        result.roomId = id;
        result.displayName = "Fake " + id;
        result.roomSampleRate = 44100.0;
        result.roomSize = { 10.0f, 8.0f, 3.0f };
        result.decaySeconds = 0.5f;
        result.listenerPosition = { 5.0f, 1.0f };
        result.frontSourcePosition = { 5.0f, 3.0f };
        result.rearSourcePosition = { 2.0f, 6.0f };
        // Only the centre response is filled, in keeping with this flag. Its 512 samples are
        // deliberately short: one test tells this room's engine from a catalogue room's by length.
        result.hasPositionalIRs = false;
        result.impulseResponses.centre.setSize (2, 512);
        // setSize leaves the new samples undefined, so they are cleared before the impulse is set.
        result.impulseResponses.centre.clear();
        result.impulseResponses.centre.setSample (0, 10, 0.5f);
        result.impulseResponses.centre.setSample (1, 10, 0.5f);
        return result;
    }

    /** Lets a test hold the worker inside a load and see which ids it loaded. */
    struct GatedLoader
    {
        std::mutex mutex;
        std::condition_variable condition;
        // Stays true once released, so later loads pass straight through the gate.
        bool open = false;
        juce::StringArray loaded;

        // Runs on the worker. It records the id before waiting, so loaded counts loads that have
        // begun, not those that have finished. An id starting with "bad:" gives a default result,
        // which counts as a failed load.
        RoomLoadResult load (const RoomLoadRequest& request)
        {
            std::unique_lock<std::mutex> lock (mutex);
            loaded.add (request.roomId);
            condition.notify_all();
            // The wait gives up the mutex, which lets the test thread into waitForLoads,
            // countLoads and release meanwhile. The predicate covers a gate that was opened
            // earlier as well as spurious wake-ups.
            condition.wait (lock, [this] { return open; });
            return request.roomId.startsWith ("bad:") ? RoomLoadResult {} : makeFakeRoom (request.roomId);
        }

        void waitForLoads (int count)
        {
            // Blocks without pumping messages, so it suits loads that the worker can start without
            // the message thread.
            std::unique_lock<std::mutex> lock (mutex);
            condition.wait (lock, [&] { return loaded.size() >= count; });
        }

        int countLoads()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return loaded.size();
        }

        void release()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            open = true;
            // Loads and waitForLoads share one condition variable, so all waiters are woken and
            // each tests its own predicate.
            condition.notify_all();
        }
    };

    bool pumpUntil (std::function<bool()> condition)
    {
        return TestEnvironment::pumpMessagesUntil (std::move (condition), 5000);
    }

    /** Applies the mode setting while a room plays: the worker builds the engine, the message
        thread hands it over, and the next block takes it. */
    void applyModeWhilePlaying (LumiscaAudioProcessor& processor)
    {
        // 0 serves as a marker that no tested setting maps to. Once the index differs from it, the
        // message thread has handed the mode over, even when the new mode equals the one before.
        processor.convolverModeIndex = 0;
        processor.applyConvolverModeSetting();
        ASSERT_TRUE (pumpUntil ([&] { return processor.convolverModeIndex != 0; }));

        // The new engine takes over at the next block, or once a hand-over still running (the
        // previous mode's hold and fade) has ended.
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        // At least one block runs, because the engine is taken inside processBlock; more follow
        // until fade and hold are over. Stopping earlier would let the caller read the layout of
        // the engine on its way out.
        for (int b = 0; b == 0 || processor.convolver.isCrossfading() || ! processor.convolver.hasSettled(); ++b)
        {
            // Being in a helper, a failed assertion leaves just this function, and the calling
            // test carries on with its own checks.
            ASSERT_LT (b, 2000) << "the mode's engine takes over";
            // processBlock writes its output into the same buffer, so it is silenced again before
            // the next round.
            block.clear();
            processor.processBlock (block, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }
}

TEST (RoomLoading, TheDefaultRoomIsLoadedAtConstruction)
{
    LumiscaAudioProcessor processor;
    EXPECT_EQ (processor.currentRoomId, "studios:Larkmere2");
    EXPECT_TRUE (processor.convolver.hasCurrentEngine());
    EXPECT_EQ (processor.getLatencySamples(), processor.convolver.getLatencySamples());
    EXPECT_GT (processor.getRoomImpulseResponses()->centre.getNumSamples(), 0);
    // Construction itself counts as version 1, the base for the versions expected in later tests.
    EXPECT_EQ (processor.roomVersion.load(), 1);
}

TEST (RoomLoading, OnlyTheLatestOfSeveralWaitingRequestsIsLoaded)
{
    LumiscaAudioProcessor processor;
    GatedLoader gate;
    processor.roomLoaderOverride = [&gate] (const RoomLoadRequest& r) { return gate.load (r); };

    // While this load is held at the gate, A, B and C are requested one after another, each
    // replacing the one still waiting.
    processor.requestRoomLoad ("test:First");
    gate.waitForLoads (1);                      // the worker is busy with the first request
    for (auto* id : { "test:A", "test:B", "test:C" })
        processor.requestRoomLoad (id);
    gate.release();

    ASSERT_TRUE (pumpUntil ([&] { return processor.currentRoomId == "test:C" && ! processor.isRoomLoadPending(); }));
    EXPECT_EQ (gate.loaded, juce::StringArray ({ "test:First", "test:C" }));

    // The first result arrived after C was requested: it was dropped, never applied.
    EXPECT_EQ (processor.roomVersion.load(), 2);
}

TEST (RoomLoading, TheSameRoomTwiceIsAppliedTwice)
{
    LumiscaAudioProcessor processor;
    processor.roomLoaderOverride = [] (const RoomLoadRequest& r) { return makeFakeRoom (r.roomId); };

    processor.requestRoomLoad ("test:Same");
    // Waits on the version and not on the id: the second time the id is already "test:Same", so a
    // wait for it would end at once.
    ASSERT_TRUE (pumpUntil ([&] { return processor.roomVersion.load() == 2; }));
    processor.requestRoomLoad ("test:Same");
    ASSERT_TRUE (pumpUntil ([&] { return processor.roomVersion.load() == 3; }));
    EXPECT_EQ (processor.currentRoomId, "test:Same");
}

TEST (RoomLoading, ASynchronousLoadOutranksAnOlderRequestStillLoading)
{
    LumiscaAudioProcessor processor;
    GatedLoader gate;
    processor.roomLoaderOverride = [&gate] (const RoomLoadRequest& r) { return gate.load (r); };

    processor.requestRoomLoad ("test:Slow");
    gate.waitForLoads (1);
    // Loads on this thread while the worker is still held. When the gate opens, the worker's
    // result belongs to an older request and has to be dropped.
    processor.selectRoom ("studios:TinRoof");  // a state restore, say
    gate.release();

    ASSERT_TRUE (pumpUntil ([&] { return ! processor.isRoomLoadPending(); }));
    EXPECT_EQ (processor.currentRoomId, "studios:TinRoof");
}

TEST (RoomLoading, ASynchronousLoadInstallsItsOwnRoomWhateverTheWorkerBuildsMeanwhile)
{
    LumiscaAudioProcessor processor;
    GatedLoader gate;
    processor.roomLoaderOverride = [&gate] (const RoomLoadRequest& r) { return gate.load (r); };

    processor.requestRoomLoad ("test:Small");
    gate.waitForLoads (1);
    // Counted while the worker is held before its build, so the two builds that follow can be told
    // apart as + 1 and + 2.
    const auto engines = RoomConvolver::countLiveEngines();
    auto waitForEngines = [] (int count)
    {
        // Polls for a bounded time, then sleeps a little longer, so the thread that built the
        // engine can move on to the lock or the hand-over.
        for (int i = 0; i < 5000 && RoomConvolver::countLiveEngines() < count; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    };

    // The host is inside a block while it restores a room on its own thread: the restore builds
    // its engine, then waits to suspend processing; the worker finishes its build in that gap.
    processor.getCallbackLock().enter();
    // The test holds the callback lock from here on, so selectRoom can build its engine but not
    // install it.
    std::thread host ([&] { processor.selectRoom ("studios:TinRoof"); });
    waitForEngines (engines + 1);
    // Opened only after the restore's engine exists, so the worker's engine is the newer of the
    // two when the restore goes on.
    gate.release();
    waitForEngines (engines + 2);
    processor.getCallbackLock().exit();
    host.join();

    ASSERT_TRUE (pumpUntil ([&] { return ! processor.isRoomLoadPending(); }));
    EXPECT_EQ (processor.currentRoomId, "studios:TinRoof");
    // The installed engine has to span the whole response of the room shown. The worker's engine
    // was built for 512 samples, and the next check confirms that TinRoof's response is longer, so
    // a mix-up would fail here.
    EXPECT_GE (processor.convolver.getCurrentPartitionLayout().totalSpan,
               processor.getRoomImpulseResponses()->centre.getNumSamples());
    EXPECT_GT (processor.getRoomImpulseResponses()->centre.getNumSamples(), 512);
}

TEST (RoomLoading, ADroppedLoadLeavesThePlayingRoomItsBlendAndNothingBehind)
{
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    auto* x = processor.parameters.getParameter (ParameterIds::sourceLocationX);
    // Moves the source off centre, so that the blend of a positional room is in use. Applying the
    // fake room, which has no positional responses, could then show up in the target weights.
    x->setValueNotifyingHost (x->convertTo0to1 (-0.8f));
    const auto playingBlend = processor.convolver.getTargetWeights();
    const auto engines = RoomConvolver::countLiveEngines();

    GatedLoader gate;
    processor.roomLoaderOverride = [&gate] (const RoomLoadRequest& r) { return gate.load (r); };
    processor.requestRoomLoad ("test:NotPositional");
    gate.waitForLoads (1);
    processor.requestRoomLoad ("bad:Later");   // makes the first result stale; fails itself
    gate.release();

    // Both conditions are needed: the count shows that the failing load was really started, the
    // pending flag that it was dealt with.
    ASSERT_TRUE (pumpUntil ([&] { return gate.countLoads() == 2 && ! processor.isRoomLoadPending(); }));
    TestEnvironment::pumpMessagesFor (100);

    EXPECT_EQ (processor.currentRoomId, "studios:Larkmere2");
    EXPECT_EQ (processor.convolver.getTargetWeights(), playingBlend);
    // The dropped room's engine has to be gone, not merely unused.
    EXPECT_EQ (RoomConvolver::countLiveEngines(), engines);

    // Preparing again at another rate and block size has to replace the engines instead of adding
    // to them.
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (RoomConvolver::countLiveEngines(), engines);
}

TEST (RoomLoading, AHostThreadRestoresWhileTheMessageThreadReadsTheRoom)
{
    // The host saves, restores, releases, prepares, names the track and bypasses on a thread of
    // its own while the message thread publishes the instance record and reads the room as the
    // editor does.
    LumiscaAudioProcessor processor;
    // Maps each room id to its display name, so the loop below can tell whether an identity mixes
    // the id of one room with the name of the other.
    std::map<juce::String, juce::String> names;
    std::array<juce::MemoryBlock, 2> states;

    for (size_t i = 0; i < 2; ++i)
    {
        processor.selectRoom (i == 0 ? "studios:TinRoof" : "rooms:Quietbox");
        names[processor.currentRoomId] = processor.currentRoomName;
        processor.getStateInformation (states[i]);
    }

    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int i = 0; i < 4; ++i)
        {
            processor.releaseResources();
            juce::AudioProcessor::TrackProperties track;
            track.name = "Track " + juce::String (i);
            processor.updateTrackProperties (track);
            // The rounds alternate between the two states. The last one, i = 3, takes states[1],
            // which is why Quietbox is expected at the end.
            const auto& state = states[(size_t) i % 2];
            processor.setStateInformation (state.getData(), (int) state.getSize());
            processor.prepareToPlay (44100.0, 512);
            buffer.clear();
            processor.processBlockBypassed (buffer, midi);
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
        }

        done = true;
    });

    while (! done)
    {
        TestEnvironment::pumpMessagesFor (5);
        processor.publishInstanceInfo();
        // The id and the name are read from this one result, so they have to belong together even
        // if the host swaps rooms between the two checks.
        const auto identity = processor.getRoomIdentity();
        ASSERT_EQ (names.count (identity->roomId), 1u) << identity->roomId;
        EXPECT_EQ (identity->displayName, names[identity->roomId]);
        EXPECT_GT (processor.getRoomImpulseResponses()->getLongestLength(), 0);
        (void) processor.bypassed.load();
    }

    host.join();
    EXPECT_EQ (processor.getRoomIdentity()->roomId, "rooms:Quietbox");
    // The host's last processing call was a bypassed block, and the flag still says so after the
    // final save.
    EXPECT_TRUE (processor.bypassed.load());
}

TEST (RoomLoading, AResultArrivingWhileAHostThreadRestoresWaitsWithoutSpinningTheMessageThread)
{
    // A host restores on a thread of its own, the room's lock held for as long as that takes,
    // while a result the worker finished arrives on the message thread.
    LumiscaAudioProcessor processor;
    GatedLoader gate;
    processor.roomLoaderOverride = [&gate] (const RoomLoadRequest& r) { return gate.load (r); };

    auto document = StateChunkFixtures::savedDocument (processor);
    for (auto* parameter : document->getChildIterator())
        if (parameter->getStringAttribute ("id") == ParameterIds::earlyLateMix)
            parameter->setAttribute ("value", 0.25);
    // The saved document carries the default room, so restoring it should end on studios:Larkmere2
    // and not on the requested room.
    const auto state = StateChunkFixtures::makeChunk (*document);

    // The restore sets the parameters under the room's lock: the host's listener makes it last.
    struct SlowHostListener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override
        {
            // The message thread must not be held here, since it is the thread being measured; the
            // stall is meant for the host's restore.
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                return;

            // Set before the sleep, so the test knows the restore is now inside the lock and has
            // about a second to go.
            holding = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1000));
        }

        void parameterGestureChanged (int, bool) override {}
        std::atomic<bool> holding { false };
    } listener;

    auto* mix = processor.parameters.getParameter (ParameterIds::earlyLateMix);
    mix->addListener (&listener);

    processor.requestRoomLoad ("test:Waiting");
    gate.waitForLoads (1);
    std::atomic<bool> restored { false };
    std::thread host ([&] { StateChunkFixtures::restore (processor, state); restored = true; });
    ASSERT_TRUE (pumpUntil ([&] { return listener.holding.load(); }));

    auto threadSeconds = []
    {
        timespec t {};
        // This clock counts the processor time of the calling thread alone, so time spent asleep
        // adds nothing.
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    };

    // Measuring starts before the gate opens, so whatever the arriving result makes the message
    // thread do falls inside the span.
    const auto busyBefore = threadSeconds();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    gate.release();
    EXPECT_TRUE (pumpUntil ([&] { return restored.load(); }));
    // Processor time divided by elapsed time, both in seconds; 0.001 converts the milliseconds.
    // With 0.05 s of work in 1 s the share is 0.05, while a thread retrying without pause would
    // come close to 1.
    const auto busy = (threadSeconds() - busyBefore) / (0.001 * (juce::Time::getMillisecondCounterHiRes() - start));

    host.join();
    mix->removeListener (&listener);

    EXPECT_LT (busy, 0.3) << "share of the restore's time the message thread spent running";
    ASSERT_TRUE (pumpUntil ([&] { return ! processor.isRoomLoadPending(); })) << "the result is taken once the restore ends";
    EXPECT_EQ (processor.currentRoomId, "studios:Larkmere2") << "the restore outranks the older request";
}

TEST (RoomLoading, ACallThatWaitedForAHostsRestoreNeverRunsOnTheInstanceTheHostDestroysStraightAfter)
{
    // A host restores on its own thread while a synced room arrives on the message thread: the
    // call waits for the room's lock and runs once the restore lets it go. The host destroys
    // the instance straight after the restore, on its thread, while that call runs: the
    // destruction waits for the call, as it waits for every call posted to the instance.
    TessvaneDSP::SharedResources::setSetting ("sync_mode", "room");
    LumiscaAudioProcessor sender;

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);

        // Declared before the processor, so it still exists while the processor is destroyed with
        // the listener attached.
        StateChunkFixtures::HostThreadHold listener;

        auto processor = std::make_unique<LumiscaAudioProcessor>();
        auto* p = processor.get();
        p->setInstanceSyncEnabled (true);
        TestEnvironment::pumpMessagesFor (50);

        auto document = StateChunkFixtures::savedDocument (*p);
        for (auto* parameter : document->getChildIterator())
            if (parameter->getStringAttribute ("id") == ParameterIds::earlyLateMix)
                parameter->setAttribute ("value", 0.25);
        const auto state = StateChunkFixtures::makeChunk (*document);
        p->parameters.getParameter (ParameterIds::earlyLateMix)->addListener (&listener);

        // The handshake runs in this order: the call starts, the host sees it and begins to
        // destroy, the destruction finishes. The first two flags make the call and the destruction
        // overlap instead of leaving it to chance.
        std::atomic<bool> callRunning { false }, destroying { false }, destroyed { false };
        bool destroyedDuringTheCall = false;

        // Captures the raw pointer by value, because the unique_ptr is emptied as soon as the host
        // resets it, while this call may still be running.
        p->onRoomLoaded = [&, p] (bool)
        {
            // The restore's own call, posted to the message thread, names the restored room.
            if (p->currentRoomId != "studios:TinRoof" || callRunning.exchange (true))
                return;

            // The wait is bounded, so a handshake that goes wrong ends in a failed check and not
            // in a deadlock.
            for (int i = 0; i < 5000 && ! destroying.load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            // Gives a destruction that does not wait enough time to finish and be noticed in the
            // next line.
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            destroyedDuringTheCall = destroyed.load();
        };

        std::thread host ([&]
        {
            StateChunkFixtures::restore (*p, state);

            for (int i = 0; i < 5000 && ! callRunning.load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            destroying = true;
            // Expected to block here until the call on the message thread has returned.
            processor.reset();
            destroyed = true;
        });

        // The host is now held inside its restore with the room's lock taken, so the broadcast
        // that follows is bound to find the lock busy.
        ASSERT_TRUE (pumpUntil ([&] { return listener.holding.load(); }));
        TessvaneDSP::SharedResources::broadcastRoomAndPreset (sender.instanceId, "studios:TinRoof", {});
        EXPECT_TRUE (TestEnvironment::runPostedCalls());   // the synced room arrived and waits for the lock
        listener.released = true;

        EXPECT_TRUE (pumpUntil ([&] { return destroyed.load(); }));
        host.join();
        // If the call had not run, the next check would pass without having tested anything.
        EXPECT_TRUE (callRunning.load()) << "the waiting call ran";
        EXPECT_FALSE (destroyedDuringTheCall) << "the instance was destroyed while its call ran";
        TestEnvironment::pumpMessagesFor (50);
    }
}

TEST (RoomLoading, AFailedLoadKeepsThePreviousRoomAndWarnsOnce)
{
    LumiscaAudioProcessor processor;
    const auto previousName = processor.currentRoomName;
    const auto previousVersion = processor.roomVersion.load();
    std::vector<bool> reported;
    processor.onRoomLoaded = [&] (bool ok) { reported.push_back (ok); };

    processor.requestRoomLoad ("studios:NoSuchRoom");
    ASSERT_TRUE (pumpUntil ([&] { return ! processor.isRoomLoadPending(); }));

    EXPECT_EQ (processor.currentRoomId, "studios:Larkmere2");
    EXPECT_EQ (processor.roomVersion.load(), previousVersion);
    // One entry means the callback came once, and false that it reported the failure.
    EXPECT_EQ (reported, std::vector<bool> { false });
    ASSERT_EQ (processor.diagnosticLog.countEntriesWithLevel (DiagnosticLog::warning), 1);
    EXPECT_EQ (processor.diagnosticLog.entries.back().message,
               "The room 'NoSuchRoom' appears to be damaged - see Help/Rooms. Kept previous room: " + previousName);
    EXPECT_EQ (processor.diagnosticLog.entries.back().category, "RoomLoad");
    // The callback refers to reported, which is destroyed before the processor, so it is detached
    // first.
    processor.onRoomLoaded = nullptr;
}

TEST (RoomLoading, FailureMessages)
{
    LumiscaAudioProcessor processor;
    const auto kept = ". Kept previous room: " + processor.currentRoomName;

    using Failure = RoomLoadResult::Failure;
    // Expected texts: a damaged room is named by the part of its id after the colon and its error
    // text is not shown. Otherwise the error text is used, and if that is empty the whole id
    // appears, as for "studios:" with nothing after the colon.
    struct Case { const char* id; const char* errorText; Failure failure; juce::String expected; };
    const Case cases[] =
    {
        { "user:Take.wav", "IR file not found: /nowhere/Take.wav", Failure::reportedByText, "IR file not found: /nowhere/Take.wav" + kept },
        { "user:Take.wav", "Cannot load IR: unreadable",           Failure::damagedRoom,    "The room 'Take.wav' appears to be damaged - see Help/Rooms" + kept },
        { "lonely",        "",                                    Failure::reportedByText, "Room unavailable: lonely" + kept },
        { "studios:",      "",                                    Failure::reportedByText, "Room unavailable: studios:" + kept },

        // The kind of failure decides, not words that happen to be in a path.
        { "user:Take.wav", "IR file not found: /corrupt header/Take.wav", Failure::reportedByText,
          "IR file not found: /corrupt header/Take.wav" + kept },
    };

    juce::String userFailure;
    processor.onUserIRLoadFailed = [&] (const juce::String& text) { userFailure = text; };

    for (auto& c : cases)
    {
        RoomLoadResult failed;
        failed.roomId = c.id;
        failed.errorText = c.errorText;
        failed.failure = c.failure;
        // Emptied before each case, so a text left by an earlier user IR cannot pass for a call
        // made in this one.
        userFailure = {};
        // Applied directly, without worker or request, so the choice of message is tested by
        // itself.
        processor.applyRoomLoadResult (std::move (failed));

        EXPECT_EQ (processor.diagnosticLog.entries.back().message, c.expected) << c.id << " / " << c.errorText;
        EXPECT_EQ (userFailure, juce::String (c.id).startsWith ("user:") ? c.expected : juce::String()) << c.id;
    }

    processor.onUserIRLoadFailed = nullptr;
}

TEST (RoomLoading, LegacyIdsLoadTheirRoomAndKeepTheRequestedId)
{
    LumiscaAudioProcessor processor;
    processor.selectRoom ("factory:TinRoof");
    // A failed load would have left studios:Larkmere2 here, so the id also shows that the room was
    // found.
    EXPECT_EQ (processor.currentRoomId, "factory:TinRoof");
    EXPECT_EQ (processor.diagnosticLog.countEntriesWithLevel (DiagnosticLog::warning), 0);
}

TEST (RoomLoading, ImpulseResponsesAreResampledOnlyBeyondATenthOfAHertz)
{
    const auto native = LumiscaAudioProcessor::loadRoom ("studios:Larkmere2", 48000.0);
    ASSERT_TRUE (native.ok);
    const auto length = native.impulseResponses.centre.getNumSamples();

    const auto close = LumiscaAudioProcessor::loadRoom ("studios:Larkmere2", 48000.05);
    // 0.05 Hz is within the tolerance, so the length stays the same.
    EXPECT_EQ (close.impulseResponses.centre.getNumSamples(), length);

    // Twice the rate, twice the length (give or take the rounding up of each resampling).
    const auto other = LumiscaAudioProcessor::loadRoom ("studios:Larkmere2", 96000.0);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (other.impulseResponses.bySourceIndex (i).getNumSamples(), 2 * native.impulseResponses.bySourceIndex (i).getNumSamples(), 1);
}

TEST (RoomLoading, ZeroDistanceGainUndoesTheFrontSourceAttenuation)
{
    // The gain rises by 6 dB per doubling of the distance and is 1 at distance 1. Distance 2 gives
    // 10^0.3, about 1.9953, and distance 4 gives 10^0.6; the tolerance is tight enough to tell
    // these from plain 2 and 4. A distance close to zero gives 1, not a tiny gain.
    struct Case { std::array<float, 2> listener, source; float gain; };
    const Case cases[] =
    {
        { { 0, 0 }, { 0, 0.0005f }, 1.0f },
        { { 0, 0 }, { 0, 2 },       std::pow (10.0f, 0.3f) },
        { { 1, 1 }, { 1, 5 },       std::pow (10.0f, 0.6f) },
        { { 0, 0 }, { 1, 0 },       1.0f },
    };

    for (auto& c : cases)
        EXPECT_NEAR (LumiscaAudioProcessor::computeZeroDistanceGain (c.listener, c.source), c.gain, 1e-4f);
}

TEST (RoomLoading, WhileRestoringStateNothingIsPublishedToOtherInstances)
{
    LumiscaAudioProcessor processor;
    const auto before = TessvaneDSP::SharedResources::getSharedRoomPayload();

    processor.restoringState = true;
    processor.selectRoom ("rooms:Quietbox");
    processor.restoringState = false;
    const auto during = TessvaneDSP::SharedResources::getSharedRoomPayload();
    // Compares the payload itself and not just its room, so publishing the same room again would
    // show as well.
    EXPECT_EQ (during, before) << (during != nullptr ? during->roomId : juce::String ("none"));

    // The same call with the flag off has to publish, which shows that the flag was what held it
    // back before.
    processor.selectRoom ("rooms:Quietbox");
    const auto after = TessvaneDSP::SharedResources::getSharedRoomPayload();
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (after->roomId, "rooms:Quietbox");
}

TEST (RoomLoading, DestructionWhileTheWorkerLoadsWaitsForThatLoadAndIgnoresItsResult)
{
    // The gate lives outside the inner block, because the worker still uses it while the processor
    // is being destroyed.
    GatedLoader gate;
    std::vector<bool> reported;
    std::thread releaser;

    {
        LumiscaAudioProcessor processor;
        processor.roomLoaderOverride = [&gate] (const RoomLoadRequest& r) { return gate.load (r); };
        processor.onRoomLoaded = [&] (bool ok) { reported.push_back (ok); };
        processor.requestRoomLoad ("test:Late");
        gate.waitForLoads (1);

        // Destruction joins the worker after its load; the posted result finds the processor gone.
        releaser = std::thread ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (50)); gate.release(); });
    }

    releaser.join();
    // Delivers whatever the worker posted before it ended. The callback must stay silent although
    // the result arrives.
    ASSERT_TRUE (TestEnvironment::runPostedCalls());
    EXPECT_TRUE (reported.empty());
}

TEST (ConvolverModes, SettingSelectsTheModeAndTheConfiguration)
{
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    struct Case { const char* setting; int mode; int latency; bool twoStage; };
    // The setting is read without regard to outer spaces or letter case, as " u512" shows, and an
    // empty one gives the same mode as T8192LL32. The latency is 512 in each row, the prepared
    // block size.
    const Case cases[] =
    {
        { " u512",     2,  512, false },
        { "T8192LL32", 8,  512, true },
        { "",          8,  512, true },
        { "T8192LL64", 11, 512, true },
    };

    for (auto& c : cases)
    {
        TessvaneDSP::SharedResources::setSetting ("convolver_mode", c.setting);
        applyModeWhilePlaying (processor);
        EXPECT_EQ (processor.convolverModeIndex, c.mode) << c.setting;
        EXPECT_EQ (processor.getLatencySamples(), c.latency) << c.setting;
        EXPECT_EQ (processor.convolver.getCurrentPartitionLayout().tailSegmentCount > 0, c.twoStage) << c.setting;
    }

    // T8192 at block 512: head of 256 (block 512) covering 7680 samples, tail block 8192.
    TessvaneDSP::SharedResources::setSetting ("convolver_mode", "T8192");
    applyModeWhilePlaying (processor);
    // The 7680 samples of the head are 8192 - 512, that is 15 blocks of 512.
    const auto layout = processor.convolver.getCurrentPartitionLayout();
    EXPECT_EQ (layout.tailSegmentLength, 8192);
    EXPECT_EQ (layout.headSegmentLength, 512);

    // Applied twice: one notice naming the mode.
    applyModeWhilePlaying (processor);
    auto& log = TessvaneDSP::SharedResources::getDiagnosticLog();
    ASSERT_TRUE (TestEnvironment::runPostedCalls());   // the notices posted with the mode
    // The loop above applied other modes too, so a count of one also means that their notices no
    // longer stand in the log.
    int entries = 0;
    for (auto& e : log.entries)
        if (e.category == "ConvolverMode")
        {
            ++entries;
            EXPECT_EQ (e.message, "Convolver mode: T8192");
        }
    EXPECT_EQ (entries, 1);

    // T1024 at block 2048: the tail would start inside the head, so one stage at the latency.
    processor.prepareToPlay (48000.0, 2048);
    TessvaneDSP::SharedResources::setSetting ("convolver_mode", "T1024");
    applyModeWhilePlaying (processor);
    EXPECT_EQ (processor.convolver.getCurrentPartitionLayout().tailSegmentCount, 0);
    EXPECT_EQ (processor.getLatencySamples(), 2048);
    TessvaneDSP::SharedResources::setSetting ("convolver_mode", "T8192");
}

TEST (ConvolverModes, NothingReachesAnEditorThatClosedBeforeDelivery)
{
    LumiscaAudioProcessor processor;
    int calls = 0;
    processor.onConvolverModeApplied = [&] (ConvolverModeApplied) { ++calls; };
    processor.applyConvolverModeSetting();
    // The posted call therefore has to look the callback up when it runs; one that took a copy
    // when posting would still raise calls.
    processor.onConvolverModeApplied = nullptr;   // the editor closes before the posted call runs
    ASSERT_TRUE (TestEnvironment::runPostedCalls());
    EXPECT_EQ (calls, 0);

    // Adds the mode's value instead of counting, so the expected 8 fits one delivery of mode 8,
    // while a second delivery would make 16.
    processor.onConvolverModeApplied = [&] (ConvolverModeApplied mode) { calls += (int) mode; };
    processor.applyConvolverModeSetting();
    TestEnvironment::pumpMessagesUntil ([&] { return calls > 0; });
    EXPECT_EQ (calls, 8);
    processor.onConvolverModeApplied = nullptr;
}

TEST (RoomLoading, WidthAndDepthResizeOnlyAUserIRsVirtualRoom)
{
    LumiscaAudioProcessor processor;
    auto* width = processor.parameters.getParameter (ParameterIds::userIRWidth);
    // The parameter takes a normalised value, so the metres are converted to the range 0 to 1
    // first.
    auto setWidth = [width] (float metres) { width->setValueNotifyingHost (width->convertTo0to1 (metres)); };

    const auto catalogueRoomWidth = processor.roomValues[0];
    setWidth (18.0f);
    // Has to run before the check below, which would otherwise pass simply because the change had
    // not arrived yet.
    ASSERT_TRUE (TestEnvironment::runRequestedActions());   // the change goes through the relay
    EXPECT_EQ (processor.roomValues[0], catalogueRoomWidth);   // a catalogue room keeps its size

    auto user = makeFakeRoom ("user:Take.wav");
    user.hasPositionalIRs = true;
    processor.applyRoomLoadResult (std::move (user));

    for (auto metres : { 7.0f, 15.0f })
    {
        setWidth (metres);
        // The value makes a round trip through the normalised range, so it is compared with a
        // small tolerance.
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (processor.roomValues[0] - metres) < 1.0e-4f; }))
            << metres << " m shows as " << processor.roomValues[0];
    }
}

TEST (RoomLoading, ARoomPickedWhileTheHostChangesTheRateIsAppliedThenReloadedAtTheNewRate)
{
    const auto folder = juce::File::createTempFile ("rate-change");
    folder.createDirectory();
    const auto wav = folder.getChildFile ("Cellar.wav");

    {
        juce::AudioBuffer<float> ir (2, 4800);
        ir.clear();
        ir.setSample (0, 20, 0.5f);
        ir.setSample (1, 30, 0.5f);
        auto stream = wav.createOutputStream();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream once it has been created, so the unique_ptr lets go of it.
        // Leaving the block then destroys the writer, which completes the file before a load reads
        // it.
        stream.release();
        writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples());
    }

    struct Case { const char* name; bool userIR; };

    for (auto c : { Case { "catalogue room", false }, Case { "user IR", true } })
    {
        SCOPED_TRACE (c.name);
        LumiscaAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        GatedLoader gate;
        processor.roomLoaderOverride = [&] (const RoomLoadRequest& r)
        {
            // Used purely as a gate: its fake room is discarded, and the real load below runs at
            // the rate the request carried.
            gate.load (r);
            return r.type == RoomLoadRequest::Kind::userWavFile ? processor.importUserIR (r.path, r.sampleRate)
                                                                : LumiscaAudioProcessor::loadRoom (r.roomId, r.sampleRate);
        };

        if (c.userIR)
            processor.requestUserIRLoad (wav);
        else
            processor.requestRoomLoad ("studios:TinRoof");

        gate.waitForLoads (1);
        // Noted before the rate changes, since a user IR's id is made by the processor and not by
        // this test.
        const auto picked = processor.getRequestedRoomId();
        processor.prepareToPlay (48000.0, 512);   // the host changes the rate meanwhile
        gate.release();

        ASSERT_TRUE (pumpUntil ([&] { return ! processor.isRoomLoadPending(); }));
        EXPECT_EQ (processor.currentRoomId, picked);
        // The held request was made at 44100 Hz, so reaching 48000 takes a second load, which
        // finds the gate already open. The pending flag has to stay set across both.
        EXPECT_EQ (processor.roomSampleRate, 48000.0);
    }

    folder.deleteRecursively();
}

TEST (RoomLoading, SyncedRoomsArrivingWhileTheWorkerIsBusyAreNeverPassedOn)
{
    // Two synced rooms reach a busy instance: the second replaces the first before the worker
    // takes it, and is applied as synced, not as the user's own choice.
    TessvaneDSP::SharedResources::setSetting ("sync_mode", "room");
    LumiscaAudioProcessor sender, receiver;
    receiver.setInstanceSyncEnabled (true);

    GatedLoader gate;
    receiver.roomLoaderOverride = [&gate] (const RoomLoadRequest& r) { return gate.load (r); };
    receiver.requestRoomLoad ("test:Busy");
    gate.waitForLoads (1);

    juce::int64 lastGeneration = 0;

    for (auto* id : { "studios:TinRoof", "rooms:Timberloft" })
    {
        sender.selectRoom (id);
        // Read after the sender has published, so it marks the last publication that should exist.
        // If the receiver published its room too, the number at the end would differ.
        lastGeneration = TessvaneDSP::SharedResources::getSharedRoomPayload()->generation;
        TessvaneDSP::SharedResources::broadcastRoomAndPreset (sender.instanceId, id, {});
        // Makes the synced room reach the receiver while its worker is still held, so that the
        // second one meets the first still waiting.
        ASSERT_TRUE (TestEnvironment::runPostedCalls());
    }

    gate.release();
    ASSERT_TRUE (pumpUntil ([&] { return receiver.currentRoomId == "rooms:Timberloft" && ! receiver.isRoomLoadPending(); }));
    // Lets the receiver finish what it has outstanding, so a late publication would be caught by
    // the checks that follow.
    ASSERT_TRUE (StateChunkFixtures::settle (receiver));

    EXPECT_FALSE (receiver.restoringState.load());
    EXPECT_EQ (TessvaneDSP::SharedResources::getSharedRoomPayload()->generation, lastGeneration) << "the receiver published its room";
}
