/*
 * Exercises the switch that decides whether a playing user IR has its positional set, and the
 * rebuild that follows when it moves. A change arrives from the host's thread, the editor, a
 * preset or a restored state; a worker builds the room, and the message thread takes up the
 * result, so the tests pump messages until nothing is pending. roomLoaderOverride lets a test hold
 * or fail the worker at a chosen moment, which makes the races repeatable. roomVersion counts
 * rooms taken up and shows whether something was built once, twice or not at all.
 */
#include "core/LumiscaAudioProcessor.h"
#include "core/RoomLoadResult.h"
#include "rooms/LargeBlock.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/StateChunkFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>
#include <thread>
#include <vector>

using namespace StateChunkFixtures;

namespace
{
    bool playsPositionalSet (LumiscaAudioProcessor& processor)
    {
        // Goes by what is loaded and not by a flag: a room built without spatialisation leaves its
        // positional buffers at zero samples.
        return processor.getRoomImpulseResponses()->a.getNumSamples() > 0;
    }

    /** Sets the switch as a host's automation does: from a thread of its own. */
    void automateSwitch (LumiscaAudioProcessor& processor, bool on)
    {
        // The join means the parameter has its new value on return. The calling thread is blocked
        // meanwhile, so what the change posts to the message loop runs when the test next pumps.
        std::thread host ([&] { setRealValue (processor, ParameterIds::spatialiseUserIRs, on ? 1.0f : 0.0f); });
        host.join();
    }

    /** Waits until the room that plays, and the one published, has (or lacks) its positional set
        with no load on its way. */
    bool waitForForm (LumiscaAudioProcessor& processor, bool positional)
    {
        return TestEnvironment::pumpMessagesUntil ([&]
        {
            // The flag and the playing buffers are checked together because they are separate
            // pieces of state and could disagree for a moment during a swap. The pending check
            // keeps a load still on its way from undoing the answer later.
            return ! processor.isRoomLoadPending() && processor.hasPositionalIRs.load() == positional
                   && playsPositionalSet (processor) == positional;
        }, 20000);
    }

    /** Loads the WAV file as the user IR and waits until it plays, spatialised. */
    void playUserIR (LumiscaAudioProcessor& processor, const juce::File& wav)
    {
        // The processor's switch has to be on beforehand; with it off the positional set never
        // comes and the wait runs out.
        processor.requestUserIRLoad (wav);
        EXPECT_TRUE (waitForForm (processor, true));
        EXPECT_TRUE (processor.currentRoomId.startsWith ("user:")) << processor.currentRoomId;
    }

    /** The state of a processor that plays the WAV file as its user IR, and that user IR's id. */
    std::pair<juce::MemoryBlock, juce::String> stateWithUserIR (const juce::File& wav)
    {
        // The author lives just for this call, so a test that restores the state shares nothing
        // with the processor that wrote it but the file.
        LumiscaAudioProcessor author;
        playUserIR (author, wav);
        return { saveState (author), author.currentRoomId };
    }

    /** What a save names as the room: its reference and its samples, as text. */
    /** A state with a user IR stored as samples ("Vault"), and a Sound Stage of 8 x 16 m. */
    juce::MemoryBlock stateWithRestoredUserIR()
    {
        LumiscaAudioProcessor author;
        // The room is applied directly, with no worker in between, and has the fixed size of 12 x
        // 12 m. The parameters are then set to other values, so the saved state carries both sizes
        // and a test can tell which one is in force.
        author.applyRoomLoadResult (author.spatialiseUserIR ("Vault", makeResponse (2, 24000, 48000.0), 48000.0, author.currentSampleRate));
        setRealValue (author, ParameterIds::userIRWidth, 8.0f);
        setRealValue (author, ParameterIds::userIRDepth, 16.0f);
        return saveState (author);
    }
}

//==================================================================================================
TEST (UserIRSpatialiseSwitch, AutomationRebuildsThePlayingUserIRAndTheSavedStateStillNamesIt)
{
    TemporaryFolder temp;
    const auto ir = makeResponse (2, 24000, 48000.0);

    struct Case
    {
        const char* name;
        std::function<void (LumiscaAudioProcessor&)> load;
    };

    // Writes the file anew on each call, as an earlier case may have deleted it. The deletion has
    // to wait until the user IR plays, since the load itself reads the file. ASSERT_TRUE leaves
    // just this lambda, not the test.
    const auto loadFile = [&] (LumiscaAudioProcessor& processor, bool deleteAfterwards)
    {
        const auto wav = writeWav (temp.folder.getChildFile ("Cellar.wav"), ir, 48000.0);
        playUserIR (processor, wav);

        if (deleteAfterwards)
            ASSERT_TRUE (wav.deleteFile());
    };

    const Case cases[] =
    {
        { "a WAV file", [&] (LumiscaAudioProcessor& p) { loadFile (p, false); } },
        { "a WAV file deleted since", [&] (LumiscaAudioProcessor& p) { loadFile (p, true); } },
        { "samples from a saved state", [&] (LumiscaAudioProcessor& p)
          {
              // There is no file behind this case, so a rebuild has to work from the samples the
              // processor keeps.
              p.applyRoomLoadResult (p.spatialiseUserIR ("Vault", ir, 48000.0, p.currentSampleRate));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumiscaAudioProcessor processor;
        // The response is at 48 kHz and the processor at 44.1 kHz, so a rebuild has to resample as
        // well as spatialise.
        processor.prepareToPlay (44100.0, 512);
        c.load (processor);
        ASSERT_TRUE (waitForForm (processor, true)) << "the switch starts on";

        const auto room = processor.currentRoomId;
        // Taken while the switch is still on, then compared after each move: a rebuild must not
        // change what a save stores, even once the file is gone.
        const auto reference = savedRoomReference (processor);

        // The switch starts on, so each value is a real change. The second "off" shows that a
        // rebuilt room can itself be rebuilt.
        for (const auto on : { false, true, false })
        {
            automateSwitch (processor, on);
            EXPECT_TRUE (waitForForm (processor, on)) << "switch " << (int) on << ", positional " << (int) playsPositionalSet (processor);
            EXPECT_EQ (processor.currentRoomId, room);
            EXPECT_EQ (savedRoomReference (processor), reference) << "the save names the user IR as it did";
        }
    }
}

TEST (UserIRSpatialiseSwitch, WhateverBringsTheSwitchTheUserIRIsBuiltForItOnce)
{
    TemporaryFolder temp;
    const auto wav = writeWav (temp.folder.getChildFile ("Cellar.wav"), makeResponse (2, 24000, 48000.0), 48000.0);

    {
        // A preset of the user IR with the switch off, saved from parameters of its own.
        LumiscaAudioProcessor author;
        // The switch goes off before the save, so applying the preset brings a room and a switch
        // position that both ask for a build.
        setRealValue (author, ParameterIds::spatialiseUserIRs, 0.0f);
        ASSERT_TRUE (author.presetManager.savePreset ("Dry Cellar", author.parameters, { ParameterIds::spatialiseUserIRs },
                                                      "user:Cellar", wav.getFullPathName()));
    }

    struct Case
    {
        const char* name;
        std::function<void (LumiscaAudioProcessor&)> turnOff;
    };

    const Case cases[] =
    {
        { "the editor's click, which has the processor follow at once", [] (LumiscaAudioProcessor& p)
          {
              // The parameter change and the explicit call both lead to the same rebuild. The
              // pending flag is checked before messages are pumped, so the request has to be made
              // inside the call.
              setRealValue (p, ParameterIds::spatialiseUserIRs, 0.0f);
              p.followUserIRParameters();
              EXPECT_TRUE (p.isRoomLoadPending()) << "the wait shows at once";
          } },
        { "a preset that brings the switch with the room", [] (LumiscaAudioProcessor& p)
          {
              ASSERT_TRUE (p.applyPreset ("Dry Cellar"));
          } },
        { "a state restored on the host's thread that brings the switch with the room", [] (LumiscaAudioProcessor& p)
          {
              // Starts from the processor's own saved state and alters just the switch, so the
              // restored room is the one already playing and the switch is the one difference.
              auto xml = savedDocument (p);

              for (auto* parameter : xml->getChildIterator())
                  if (parameter->getStringAttribute ("id") == ParameterIds::spatialiseUserIRs)
                      parameter->setAttribute ("value", 0.0);

              const auto chunk = makeChunk (*xml);
              std::atomic<bool> restored { false };
              std::thread host ([&] { restore (p, chunk); restored = true; });
              // The message loop keeps running while the other thread restores, and the join comes
              // once the flag is up. Joining first would lock up if the restore had to wait for
              // the message thread.
              TestEnvironment::pumpMessagesUntil ([&] { return restored.load(); }, 20000);
              host.join();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumiscaAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        playUserIR (processor, wav);

        // Read after the user IR plays, so the first load is not counted. Acting on the switch and
        // on the room separately would give version + 2.
        const auto version = processor.roomVersion.load();
        c.turnOff (processor);
        EXPECT_TRUE (waitForForm (processor, false));
        // Waiting for the right form is not enough here, as a second build of the same form could
        // still arrive; settling first lets it show in the version.
        ASSERT_TRUE (settle (processor));
        EXPECT_EQ (processor.roomVersion.load(), version + 1) << "built once";
        EXPECT_FALSE (playsPositionalSet (processor));
    }
}

TEST (UserIRSpatialiseSwitch, AStandInForAMissingUserIRIsLeftAsItIs)
{
    TemporaryFolder temp;
    const auto wav = writeWav (temp.folder.getChildFile ("Gone.wav"), makeResponse (2, 24000, 48000.0), 48000.0);

    const auto state = stateWithUserIR (wav);
    // The bindings refer into state, which therefore has to stay alive for the rest of the test.
    const auto& [chunk, userIR] = state;
    ASSERT_TRUE (wav.deleteFile());

    LumiscaAudioProcessor processor;
    restore (processor, chunk);
    // The user IR cannot be loaded, so another room plays in its place while the wanted id stays
    // pending. A rebuild here would have no samples of the user IR to work on.
    ASSERT_EQ (processor.getPendingRoomId(), userIR);
    const auto room = processor.currentRoomId;
    const auto reference = savedRoomReference (processor);
    const auto version = processor.roomVersion.load();

    for (const auto on : { false, true })
    {
        automateSwitch (processor, on);
        ASSERT_TRUE (settle (processor));
        EXPECT_EQ (processor.roomVersion.load(), version) << "nothing was loaded";
        EXPECT_EQ (processor.currentRoomId, room);
        EXPECT_EQ (processor.getPendingRoomId(), userIR);
        EXPECT_EQ (savedRoomReference (processor), reference);
    }
}

TEST (UserIRSpatialiseSwitch, AStateRestoredWhileARebuildIsOnItsWayKeepsItsOwnRoom)
{
    TemporaryFolder temp;
    const auto first = writeWav (temp.folder.getChildFile ("First.wav"), makeResponse (2, 24000, 48000.0), 48000.0);
    const auto second = writeWav (temp.folder.getChildFile ("Second.wav"), makeResponse (2, 12000, 48000.0), 48000.0);

    // chunk and restoredRoom are plain references and not structured bindings, because a lambda
    // cannot capture a structured binding before C++20 and the host thread's lambda uses chunk.
    const auto state = stateWithUserIR (second);
    const auto& chunk = state.first;
    const auto& restoredRoom = state.second;

    LumiscaAudioProcessor processor;
    playUserIR (processor, first);

    // The worker holds the rebuild for the switch until the state has been restored.
    std::atomic<bool> restored { false }, rebuildStarted { false };
    // Set after the first user IR plays, so that load takes the normal path. Once restored is true
    // the loop no longer waits, and later requests pass straight through.
    processor.roomLoaderOverride = [&] (const RoomLoadRequest& request)
    {
        rebuildStarted = true;

        while (! restored.load())
            std::this_thread::yield();

        return processor.rebuildUserIR (request);
    };

    automateSwitch (processor, false);
    // The restore may start once the worker is inside the rebuild. Without this wait the two might
    // not overlap, and the test would pass without meeting the race.
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return rebuildStarted.load(); }, 20000));

    std::thread host ([&] { restore (processor, chunk); restored = true; });
    TestEnvironment::pumpMessagesUntil ([&] { return restored.load(); }, 20000);
    host.join();

    ASSERT_TRUE (waitForForm (processor, true)) << "the state brings the switch on";
    ASSERT_TRUE (settle (processor));
    // The late rebuild is of First without its positional set, and the state asks for Second with
    // it, so a stale result that got through would show in the id and in the buffers.
    EXPECT_EQ (processor.currentRoomId, restoredRoom);
    EXPECT_TRUE (playsPositionalSet (processor));
}

TEST (UserIRSpatialiseSwitch, ARoomPickedWhileARebuildIsOnItsWayIsTheOneThatPlays)
{
    TemporaryFolder temp;
    const auto wav = writeWav (temp.folder.getChildFile ("Cellar.wav"), makeResponse (2, 24000, 48000.0), 48000.0);
    const juce::String picked ("studios:TinRoof");

    {
        LumiscaAudioProcessor author;
        ASSERT_TRUE (author.presetManager.savePreset ("Tin Roof", author.parameters, {}, picked, {}));
    }

    struct Case
    {
        const char* name;
        std::function<void (LumiscaAudioProcessor&)> pick;
    };

    const Case cases[] =
    {
        { "the room browser", [&] (LumiscaAudioProcessor& p) { p.requestRoomLoad (picked); } },
        { "a preset",         [] (LumiscaAudioProcessor& p)  { ASSERT_TRUE (p.applyPreset ("Tin Roof")); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumiscaAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        playUserIR (processor, wav);

        // The worker holds the rebuild for the switch, then the picked room, until let go.
        std::atomic<bool> rebuildStarted { false }, rebuildReleased { false }, pickStarted { false }, pickReleased { false };
        processor.roomLoaderOverride = [&] (const RoomLoadRequest& request)
        {
            // The kind of request tells the rebuild from the pick, since the same worker function
            // serves both.
            const auto rebuild = request.type == RoomLoadRequest::Kind::playingUserIR;
            (rebuild ? rebuildStarted : pickStarted) = true;

            while (! (rebuild ? rebuildReleased : pickReleased).load())
                std::this_thread::yield();

            return rebuild ? processor.rebuildUserIR (request) : LumiscaAudioProcessor::loadRoom (request.roomId, request.sampleRate);
        };

        automateSwitch (processor, false);
        ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return rebuildStarted.load(); }, 20000));
        c.pick (processor);

        // The rebuild arrives, stale, while the picked room is still loading.
        rebuildReleased = true;
        // The worker takes one request after the other, so the pick starting means the rebuild has
        // finished and its result is already posted.
        ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return pickStarted.load(); }, 20000));
        // These two calls deliver the stale result now, while the pick is held. Taking it up must
        // neither clear the pending state nor replace the requested id.
        ASSERT_TRUE (TestEnvironment::runPostedCalls()) << "the rebuild was posted before the worker took the pick";
        ASSERT_TRUE (TestEnvironment::runRequestedActions());
        EXPECT_TRUE (processor.isRoomLoadPending()) << "the browser still shows the pick loading";
        EXPECT_EQ (processor.getRequestedRoomId(), picked);

        pickReleased = true;
        ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return ! processor.isRoomLoadPending(); }, 20000));
        ASSERT_TRUE (settle (processor));
        EXPECT_EQ (processor.currentRoomId, picked);
        EXPECT_FALSE (processor.isRoomLoadPending());
        // The override refers to flags declared after the processor, which are therefore destroyed
        // before it; clearing it keeps a late call from reaching them.
        processor.roomLoaderOverride = nullptr;
    }
}

TEST (UserIRSpatialiseSwitch, ARebuildThatFailsSaysSoAndTheFileStaysInTheRecentList)
{
    // The rebuild for the switch fails for lack of memory: on the worker, or when it is taken
    // up (the host changed the block size since the worker built it, so it is built again).
    // Nothing the user loaded failed: the notice names the switch, the import's error panel
    // stays shut, the file stays in the recent list, and the user IR plays on as it was.
    struct Case { const char* what; bool refusedWhenTakenUp; };
    const Case cases[] = { { "refused on the worker", false }, { "refused when taken up", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case has its own folder and processor, so the log, the recent list entry and the
        // file of one case do not carry over to the other.
        TemporaryFolder temp;
        const auto wav = writeWav (temp.folder.getChildFile ("Cellar.wav"), makeResponse (2, 24000, 48000.0), 48000.0);

        LumiscaAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        playUserIR (processor, wav);
        // The load in playUserIR is a request to the processor and not the import dialog's path,
        // so the test enters the file in the recent list itself before it checks that the failure
        // leaves it there.
        TessvaneDSP::SharedResources::addRecentUserIR (wav.getFullPathName());

        std::atomic<int> rebuilds { 0 };
        juce::WaitableEvent workerMayGoOn;
        processor.roomLoaderOverride = [&] (const RoomLoadRequest& request)
        {
            if (c.refusedWhenTakenUp)
            {
                // The rebuild succeeds here, and its result is held back. The count goes up before
                // the wait, which tells the test that the build is done while nothing has been
                // posted yet.
                auto result = processor.rebuildUserIR (request);
                ++rebuilds;
                workerMayGoOn.wait (20000);   // until the message thread takes nothing more
                return result;
            }

            // What the worker's rebuild gives when the system refuses it the memory.
            ++rebuilds;
            // ok keeps its default, which has to mean failure. The notice below quotes the part of
            // errorText after the colon and drops "Cannot restore embedded IR", as nothing was
            // being restored.
            RoomLoadResult result;
            result.roomId = request.roomId;
            result.userIRPath = request.path;
            result.errorText = "Cannot restore embedded IR: not enough memory to prepare the impulse response";
            return result;
        };

        juce::String importPanelText;
        processor.onUserIRLoadFailed = [&] (const juce::String& text) { importPanelText = text; };
        // Both counts are taken before the switch moves, so whatever is logged or posted after
        // this point belongs to the rebuild.
        const auto warnings = countLog (processor.diagnosticLog, "RoomLoad");
        const auto posted = processor.getRoomLoadsPosted();

        automateSwitch (processor, false);

        if (c.refusedWhenTakenUp)
        {
            ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return rebuilds.load() > 0; }, 20000));

            // The worker builds its engine and posts it; the message thread takes nothing meanwhile.
            workerMayGoOn.signal();
            // waitUntil does not run the message loop, unlike pumpMessagesUntil, so the posted
            // result stays queued. The block size can then change between its being built and its
            // being taken up.
            ASSERT_TRUE (TestEnvironment::waitUntil ([&] { return processor.getRoomLoadsPosted() > posted; }, 20000));
            processor.prepareToPlay (44100.0, 1024);

            // Starts after prepareToPlay, so the refusal meets the second build and not the change
            // of block size itself. It ends with this block, before the processor is left to
            // settle.
            const LargeBlock::ScopedRefusal refusal (true);
            ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return countLog (processor.diagnosticLog, "RoomLoad") > warnings; }, 20000));
        }
        else
        {
            ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return countLog (processor.diagnosticLog, "RoomLoad") > warnings; }, 20000));
        }

        ASSERT_TRUE (settle (processor));

        // back() needs an entry, and the waits above have already seen the count of warnings rise.
        const auto message = processor.diagnosticLog.entries.back().message;
        EXPECT_TRUE (message.startsWith ("The Spatialize switch could not be applied to Cellar (not enough memory")) << message;
        EXPECT_EQ (countLog (processor.diagnosticLog, "RoomLoad"), warnings + 1);
        EXPECT_TRUE (importPanelText.isEmpty()) << "no import failed: " << importPanelText;
        EXPECT_TRUE (TessvaneDSP::SharedResources::getRecentUserIRs().contains (wav.getFullPathName()));
        EXPECT_EQ (rebuilds.load(), 1) << "not tried again until the switch moves";
        EXPECT_TRUE (playsPositionalSet (processor)) << "it plays on as it was";
        EXPECT_FALSE (processor.isRoomLoadPending());
        // Both callbacks refer to locals that are destroyed before the processor.
        processor.onUserIRLoadFailed = nullptr;
        processor.roomLoaderOverride = nullptr;
    }
}

TEST (UserIRSpatialiseSwitch, ARestoredUserIRKeepsItsFixedRoomUntilTheSoundStageSizeMoves)
{
    const auto chunk = stateWithRestoredUserIR();

    using Size = juce::Point<float>;
    // "moved" is 10 x 16 m: the width as the step sets it and the depth as the state's parameters
    // hold it. Moving one of the two therefore makes the room take both from the parameters, and
    // the fixed 12 x 12 m is given up.
    const Size fixed (12.0f, 12.0f), moved (10.0f, 16.0f);

    struct Step
    {
        const char* name;
        std::function<void (LumiscaAudioProcessor&)> run;
        Size expected;
    };

    // Each of the first two steps makes the processor build the user IR again, and neither is a
    // change of size, so the fixed room has to survive them.
    const Step switchOff { "the switch turned off", [] (LumiscaAudioProcessor& p) { automateSwitch (p, false); EXPECT_TRUE (waitForForm (p, false)); }, fixed };
    const Step newRate { "a new rate", [] (LumiscaAudioProcessor& p) { p.prepareToPlay (48000.0, 512); }, fixed };
    const Step widen { "the width moved", [] (LumiscaAudioProcessor& p) { setRealValue (p, ParameterIds::userIRWidth, 10.0f); }, moved };

    // Both orders are tried, since the second build starts from what the first left behind. After
    // "widen" the same steps are reused with another expected size: once the room follows the
    // parameters, a rebuild must not bring the fixed size back.
    const std::vector<std::vector<Step>> orders =
    {
        { switchOff, newRate },
        { newRate, switchOff },
        { widen, { switchOff.name, switchOff.run, moved }, { newRate.name, newRate.run, moved } },
        { widen, { newRate.name, newRate.run, moved }, { switchOff.name, switchOff.run, moved } },
    };

    for (const auto& order : orders)
    {
        LumiscaAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        restore (processor, chunk);
        ASSERT_TRUE (settle (processor));
        ASSERT_TRUE (processor.currentRoomId.startsWith ("user:"));
        EXPECT_EQ (Size (processor.roomValues[0], processor.roomValues[1]), fixed) << "restored";

        // Collects the steps run so far, so a failure names the whole path that led to it.
        juce::String done ("restored");

        for (const auto& step : order)
        {
            done << ", " << step.name;
            step.run (processor);
            ASSERT_TRUE (settle (processor));
            EXPECT_EQ (Size (processor.roomValues[0], processor.roomValues[1]), step.expected) << done;
        }
    }
}

TEST (UserIRSpatialiseSwitch, ASizeTheUserSetsWhileAHostRestoresOnItsThreadIsFollowed)
{
    const auto chunk = stateWithRestoredUserIR();

    LumiscaAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    restore (processor, chunk);
    // Moves the width away from the state's 8 m, so that the second restore really changes it and
    // the listener below is called.
    setRealValue (processor, ParameterIds::userIRWidth, 9.0f);
    ASSERT_TRUE (settle (processor));

    // The host restores again on its own thread; its change of the width (the last parameter it
    // sets) waits there, before the room is restored, until the user has moved the depth.
    HostThreadHold listener;

    auto* width = processor.parameters.getParameter (ParameterIds::userIRWidth);
    // The listener is on the width alone, so the test can move the depth from its own thread
    // without being held as well.
    width->addListener (&listener);
    std::atomic<bool> restored { false };
    std::thread host ([&] { restore (processor, chunk); restored = true; });

    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return listener.holding.load(); }));
    // The host has already set the depth to the state's 16 m, as the width comes last, so the
    // user's 10 m is the newer value and has to stand.
    setRealValue (processor, ParameterIds::userIRDepth, 10.0f);
    listener.released = true;
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return restored.load(); }));
    host.join();
    // The listener is a local declared after the processor, so it has to be taken off before it is
    // destroyed.
    width->removeListener (&listener);
    ASSERT_TRUE (settle (processor));

    using Size = juce::Point<float>;
    // The width comes from the state and the depth from the user. A room of 12 x 12 m would mean
    // the restore brought back the fixed size over the user's move, and 8 x 16 m that the move was
    // lost.
    EXPECT_EQ (Size (realValue (processor, ParameterIds::userIRWidth), realValue (processor, ParameterIds::userIRDepth)), Size (8.0f, 10.0f));
    EXPECT_EQ (Size (processor.roomValues[0], processor.roomValues[1]), Size (8.0f, 10.0f)) << "the room follows the knobs";
}
