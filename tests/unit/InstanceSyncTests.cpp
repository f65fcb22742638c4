/*
 * Checks how processors in one process pass rooms, presets and source positions to each other
 * through SharedResources, and what the host is told meanwhile. In the three-instance tests the
 * sender publishes a room payload or broadcasts ids, the message loop is pumped, and two receivers
 * are compared with what the sync_mode setting lets through. LockWatchingHost is attached where
 * host calls matter and probes the locks from other threads. The PresetApplication tests work on
 * one processor and preset files on disk. Settings and the presets folder outlive a processor, so
 * tests that change them put them back at their end.
 */
#include "core/LumiscaAudioProcessor.h"
#include "core/PresetManager.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/StateChunkFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace StateChunkFixtures;
using TessvaneDSP::SharedResources;

namespace
{
    /** Back to the default room and no preset, without publishing or broadcasting anything. */
    void resetQuietly (LumiscaAudioProcessor& p)
    {
        // The flag is up only while the room is picked. It has to come down again, because
        // broadcastAndWait takes a receiver for busy as long as it is set.
        p.restoringState = true;
        p.selectRoom ("studios:Larkmere2");
        p.restoringState = false;
        p.clearCurrentPreset();
        // An empty log lets DecisionTable count the sync warnings of one row alone.
        p.diagnosticLog.clear();
        setRealValue (p, ParameterIds::earlyLateMix, 0.5f);
    }

    // Begins and ends are counted apart, so a gesture that is opened and never closed shows as a
    // difference. The two empty overrides are there because the JUCE listener declares them pure
    // virtual.
    struct GestureCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
        int begins = 0, ends = 0;
    };

    /** A host that, each time the plug-in calls it, makes sure no lock of the plug-in's is held:
        it might answer by saving the project on a thread of its own, or by destroying an
        instance there, and wait for that. */
    struct LockWatchingHost : juce::AudioProcessorListener
    {
        // Declare the host after the processor it watches: it is then destroyed first, while the
        // processor its destructor and its saver threads use still exists.
        explicit LockWatchingHost (LumiscaAudioProcessor& p) : processor (p)   { processor.addListener (this); }

        // Unregisters first, so that no new call adds a saver, then joins each thread, since
        // destroying a joinable std::thread ends the program. Joining with the mutex held cannot
        // deadlock: a saver that is called back leaves check at isSaver, before it would take the
        // mutex.
        ~LockWatchingHost() override
        {
            processor.removeListener (this);
            const std::lock_guard<std::mutex> lock (mutex);

            for (auto& saver : savers)
                saver.join();
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override    { check ("a parameter change"); }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { check ("a gesture's begin"); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override   { check ("a gesture's end"); }

        // Of the general change notices only the latency is checked; others pass without being
        // counted.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
                check ("the latency");
        }

        // Runs inside the host callback, on whichever thread made it. It probes each lock from a
        // different thread, because a lock that lets its holder in again would look free to the
        // calling thread. What it finds is stored as text for the test to read, so the callback
        // itself never fails or throws an assertion.
        void check (const juce::String& call)
        {
            // The save's own thread may be told of the latency as it lets the lock go: that is
            // the host's thread, holding nothing of ours, and it is not watched again.
            if (isSaver)
                return;

            // The tests expect this to be above zero, otherwise an empty list of violations would
            // only mean that the host was never called.
            ++calls;

            // A save on the host's thread takes the room's lock.
            auto saved = std::make_shared<std::atomic<bool>> (false);
            {
                // The mutex covers the start of the thread and not the wait after it, so callbacks
                // on two threads can probe at the same time. The saver shares ownership of the
                // flag: when the wait gives up after ten seconds, check returns while the saver
                // may still be blocked, and it writes the flag later.
                const std::lock_guard<std::mutex> lock (mutex);
                // isSaver is set on the new thread before the save begins, so a callback made by
                // the save itself does not start another saver, and so on without end.
                savers.emplace_back ([this, saved] { isSaver = true; juce::MemoryBlock chunk; processor.getStateInformation (chunk); *saved = true; });
            }

            // Held by this thread, the lock is let go only after the wait has given up.
            if (! TestEnvironment::waitUntil ([&saved] { return saved->load(); }, 10000))
                addViolation (call + " with the room's lock held");

            // Only calls posted to the message thread hold the posted-call lock, and the
            // destructor waits for it.
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            {
                // The reference stays good for the whole probe, as get() waits for the async task
                // before this callback goes on.
                auto& lock = *processor.postedCallLock;
                const auto free = std::async (std::launch::async, [&lock]
                {
                    // A failed try has taken nothing, so it returns without the exit that the
                    // successful path needs.
                    if (! lock.tryEnter())
                        return false;

                    lock.exit();
                    return true;
                }).get();

                if (! free)
                    addViolation (call + " with the posted-call lock held");
            }
        }

        void addViolation (const juce::String& text)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            violations.add (text);
        }

        // One flag for each thread, shared by all hosts. It starts false everywhere and is never
        // put back, since a saver thread ends after its one save.
        static inline thread_local bool isSaver = false;
        std::mutex mutex;   // guards savers and violations
        LumiscaAudioProcessor& processor;
        std::vector<std::thread> savers;
        std::atomic<int> calls { 0 };
        juce::StringArray violations;
    };

    /** A sender with sync off (it only publishes payloads) and two synced receivers. */
    class ThreeInstances : public ::testing::Test
    {
    protected:
        // The preset Warm is stored with a mix of 0.8 and no room, then the sender goes back to
        // 0.5. Receivers start at 0.5 too, so reading 0.8 on one of them proves that the preset's
        // parameters were applied and not just its name.
        void SetUp() override
        {
            PresetManager::getPresetsFolder().deleteRecursively();
            setRealValue (sender, ParameterIds::earlyLateMix, 0.8f);
            ASSERT_TRUE (sender.presetManager.savePreset ("Warm", sender.parameters, { "earlyLateMix" }, {}, {}));
            setRealValue (sender, ParameterIds::earlyLateMix, 0.5f);

            for (auto* r : receivers())
            {
                r->setInstanceSyncEnabled (true);
                resetQuietly (*r);
            }
        }

        // The sync mode is kept in SharedResources and not in the fixture, so it would reach the
        // next test unless it is set back here.
        void TearDown() override
        {
            PresetManager::getPresetsFolder().deleteRecursively();
            SharedResources::setSetting ("sync_mode", "room");
        }

        std::array<LumiscaAudioProcessor*, 2> receivers() { return { &first, &second }; }

        /** Publishes the sender's room as the shared payload; returns its generation. */
        juce::int64 publishFromSender (const juce::String& roomId)
        {
            // Here restoringState is down, so unlike in resetQuietly the choice of a room is
            // published. The payload is read straight afterwards, with no message pumped in
            // between.
            sender.selectRoom (roomId);
            return SharedResources::getSharedRoomPayload()->generation;
        }

        // Sends under the sender's instance id and returns once both receivers are idle or ten
        // seconds have gone by. A failed ASSERT leaves only this helper, so the calling test still
        // runs its own checks. A preset may not be applied yet on return; waitForPreset covers
        // that.
        void broadcastAndWait (const juce::String& roomId, const juce::String& presetName)
        {
            SharedResources::broadcastRoomAndPreset (sender.instanceId, roomId, presetName);
            ASSERT_TRUE (TestEnvironment::runPostedCalls());   // received: any room it brings is pending now
            TestEnvironment::pumpMessagesUntil ([this]
            {
                return ! first.restoringState && ! second.restoringState && ! first.isRoomLoadPending() && ! second.isRoomLoadPending();
            }, 10000);
        }

        /** A synced preset is applied from the message loop just after its message or its room. */
        void waitForPreset (const juce::String& name)
        {
            // The outcome of the wait is not asserted: after a timeout the names the callers
            // compare next show the failure.
            TestEnvironment::pumpMessagesUntil ([&] { return first.currentPresetName == name && second.currentPresetName == name; }, 5000);
        }

        // GoogleTest builds a new fixture for each test, so the three processors start afresh each
        // time, while what SharedResources holds carries over.
        LumiscaAudioProcessor sender, first, second;
    };
}

TEST_F (ThreeInstances, DecisionTable)
{
    // What the sender publishes before the broadcast: nothing for this row, the very room the row
    // names, or a different one that the receivers must not take for it.
    enum Payload { none, matching, otherRoom };

    struct Case
    {
        const char* mode;
        const char* roomId;
        const char* preset;
        Payload payload;
        const char* expectedRoom;
        const char* expectedPreset;
        // True when the receivers take over the published payload and so record its generation. A
        // room can also arrive without that: in the second row the payload is Timberloft, so
        // TinRoof is loaded by its id and the recorded generation stays put.
        bool adopted;
        int syncWarnings;
    };

    // "room" drops the preset, "preset" drops the room, "either" and "both" let both through, and
    // an unknown mode behaves like "room". With "user:Cave" and no payload to take it from, the
    // receiver keeps its room and logs one warning. In the "both" row for Larkmere2 the receivers
    // are already in that room, so even a matching payload is not adopted.
    const Case cases[] =
    {
        { "room",   "studios:TinRoof",  "Warm", matching,  "studios:TinRoof",   "",     true,  0 },
        { "room",   "studios:TinRoof",  "Warm", otherRoom, "studios:TinRoof",   "",     false, 0 },
        { "room",   "user:Cave",        "",     none,      "studios:Larkmere2", "",     false, 1 },
        { "preset", "studios:TinRoof",  "Warm", matching,  "studios:Larkmere2", "Warm", false, 0 },
        { "preset", "studios:TinRoof",  "",     matching,  "studios:Larkmere2", "",     false, 0 },
        { "either", "studios:TinRoof",  "Warm", matching,  "studios:TinRoof",   "Warm", true,  0 },
        { "both",   "studios:TinRoof",  "Warm", otherRoom, "studios:TinRoof",   "Warm", false, 0 },
        { "both",   "studios:Larkmere2","Warm", matching,  "studios:Larkmere2", "Warm", false, 0 },
        { "either", "",                 "",     matching,  "studios:Larkmere2", "",     false, 0 },
        { "nonsense","studios:TinRoof", "Warm", otherRoom, "studios:TinRoof",   "",     false, 0 },
    };

    for (const auto& c : cases)
    {
        const auto where = juce::String (c.mode) + " " + c.roomId + " " + c.preset;
        SharedResources::setSetting ("sync_mode", c.mode);

        for (auto* r : receivers())
            resetQuietly (*r);

        juce::int64 generation = 0;
        // A row without a room id still gets a payload, TinRoof, to show that a payload alone does
        // not move a receiver when the message names no room.
        if (c.payload == matching)   generation = publishFromSender (c.roomId[0] != 0 ? c.roomId : "studios:TinRoof");
        if (c.payload == otherRoom)  generation = publishFromSender ("rooms:Timberloft");

        // Receivers keep the generation they adopted in earlier rows, as resetQuietly does not
        // clear it. A row without adoption is therefore compared with each receiver's own earlier
        // value and not with zero.
        std::array<juce::int64, 2> before { first.lastSyncedPayloadGeneration, second.lastSyncedPayloadGeneration };
        broadcastAndWait (c.roomId, c.preset);
        waitForPreset (c.expectedPreset);

        for (size_t i = 0; i < 2; ++i)
        {
            auto& r = *receivers()[i];
            EXPECT_EQ (r.currentRoomId, c.expectedRoom) << where;
            EXPECT_EQ (r.currentPresetName, c.expectedPreset) << where;
            EXPECT_EQ (r.lastSyncedPayloadGeneration, c.adopted ? generation : before[i]) << where;
            EXPECT_EQ (countLog (r.diagnosticLog, "Sync", "Synced user IR not available"), c.syncWarnings) << where;
            EXPECT_FALSE (r.restoringState) << where;

            if (juce::String (c.expectedPreset) == "Warm")
                EXPECT_NEAR (realValue (r, ParameterIds::earlyLateMix), 0.8f, 1e-4f) << where;
        }
    }
}

TEST_F (ThreeInstances, AGenerationIsAdoptedOnceAndOnlyWithinATenthOfAHertz)
{
    SharedResources::setSetting ("sync_mode", "room");
    // Adoption is seen from the outside through lastSyncedPayloadGeneration: it takes the
    // published number when the payload is used, and keeps its old value when the room is loaded
    // by id.
    const auto generation = publishFromSender ("studios:TinRoof");
    broadcastAndWait ("studios:TinRoof", {});
    EXPECT_EQ (first.lastSyncedPayloadGeneration, generation);

    // The same generation again: loaded by id, not adopted a second time.
    resetQuietly (first);
    // The reset puts the default room back but leaves the recorded generation, so finding TinRoof
    // again afterwards can only be the work of the second broadcast.
    resetQuietly (second);
    broadcastAndWait ("studios:TinRoof", {});
    EXPECT_EQ (first.currentRoomId, "studios:TinRoof");
    EXPECT_EQ (first.lastSyncedPayloadGeneration, generation);

    // One offset on each side of the limit. At 0.05 Hz the payload's rate counts as the receiver's
    // own and g is recorded; at 0.2 Hz the payload is passed over, the room still comes by id and
    // the previous generation stays.
    for (auto offset : { 0.05, 0.2 })
    {
        resetQuietly (first);
        resetQuietly (second);
        // Works on a copy and publishes that, since the shared payload may be in use by others.
        // The new publication has its own generation, so the refusal of a generation already
        // adopted cannot decide the result; only the sample rate does.
        SharedResources::SharedRoomPayload shifted (*SharedResources::getSharedRoomPayload());
        shifted.roomSampleRate = first.currentSampleRate + offset;
        const auto g = SharedResources::setSharedRoomPayload (std::move (shifted));
        const auto previous = first.lastSyncedPayloadGeneration;

        broadcastAndWait ("studios:TinRoof", {});
        EXPECT_EQ (first.currentRoomId, "studios:TinRoof") << offset;
        EXPECT_EQ (first.lastSyncedPayloadGeneration, offset < 0.1 ? g : previous) << offset;
    }
}

TEST_F (ThreeInstances, ChangesTravelOneStepAndOnlyWithSyncOn)
{
    SharedResources::setSetting ("sync_mode", "both");

    // The first receiver applies a preset by hand: the second follows; nothing comes back.
    first.applyPreset ("Warm");
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([this] { return second.currentPresetName == "Warm"; }));
    EXPECT_EQ (sender.currentPresetName, "");   // the sender's sync is off

    resetQuietly (first);
    resetQuietly (second);
    // Only the instance that applies the preset has its sync switched off; the second is still
    // willing to receive, so an empty name there means that nothing was sent.
    first.setInstanceSyncEnabled (false);
    first.applyPreset ("Warm");
    // The absence of a change proves something only once both instances have come to rest; a
    // message still on its way would be missed.
    ASSERT_TRUE (settle (first) && settle (second));
    EXPECT_EQ (second.currentPresetName, "");
}

TEST_F (ThreeInstances, TheRoomASyncedPresetBringsIsNeverPassedOn)
{
    // A synced preset brings its own room, loaded on the receivers' workers: it is taken over
    // as synced, so it is neither published as theirs nor sent back to the sender, whose own
    // room stays whatever it picked since.
    ASSERT_TRUE (sender.presetManager.savePreset ("Quiet", sender.parameters, { "earlyLateMix" }, "rooms:Quietbox", {}));

    // An empty room means that the broadcast carries the preset alone. Otherwise the receivers
    // first take TinRoof and then have to move on to the preset's Quietbox.
    struct Case { const char* mode; const char* roomWithThePreset; };
    const Case cases[] =
    {
        { "preset", "" },
        { "either", "" },
        { "both",   "" },
        { "either", "studios:TinRoof" },
        { "both",   "studios:TinRoof" },
    };

    for (const auto& c : cases)
    {
        const auto where = juce::String (c.mode) + " " + c.roomWithThePreset;
        SharedResources::setSetting ("sync_mode", c.mode);
        // Sync is off while the sender is reset and publishes, and goes on just before the
        // broadcast. From then on it would receive whatever a receiver sent back, which is what
        // the test looks for.
        sender.setInstanceSyncEnabled (false);

        for (auto* r : { &sender, &first, &second })
            resetQuietly (*r);

        if (juce::String (c.roomWithThePreset).isNotEmpty())
            publishFromSender (c.roomWithThePreset);

        // Both values are taken after the sender's last own action, so any later difference comes
        // from a receiver.
        const auto senderRoom = sender.currentRoomId;
        const auto generation = SharedResources::getSharedRoomPayload()->generation;
        sender.setInstanceSyncEnabled (true);

        broadcastAndWait (c.roomWithThePreset, "Quiet");
        waitForPreset ("Quiet");
        // A third wait is needed: broadcastAndWait sees only the room in the message, and the
        // preset's name can be set before the worker has loaded the preset's own room.
        TestEnvironment::pumpMessagesUntil ([this]
        {
            return first.currentRoomId == "rooms:Quietbox" && second.currentRoomId == "rooms:Quietbox"
                   && ! first.isRoomLoadPending() && ! second.isRoomLoadPending();
        }, 20000);
        // Lets late messages and loads run out before the checks that nothing was published or
        // sent back.
        ASSERT_TRUE (settle (first) && settle (second)) << where;

        for (auto* r : receivers())
        {
            EXPECT_EQ (r->currentRoomId, "rooms:Quietbox") << where;
            EXPECT_EQ (r->currentPresetName, "Quiet") << where;
        }

        EXPECT_EQ (sender.currentRoomId, senderRoom) << where;
        EXPECT_EQ (SharedResources::getSharedRoomPayload()->generation, generation) << where << ": a receiver published the preset's room";
    }

    sender.setInstanceSyncEnabled (false);
}

TEST_F (ThreeInstances, ASyncedPresetIsAppliedWithNoLockHeldAcrossTheHostsCalls)
{
    // payload decides whether the shared payload is the room of the row. If not, Timberloft is
    // published in its place, so that the receivers cannot adopt it and take the other path.
    struct Case { const char* mode; const char* room; bool payload; };
    const Case cases[] =
    {
        { "preset", "",                false },   // the receiver applies it
        { "either", "studios:TinRoof", true },    // the delivery of the adopted room applies it
        { "both",   "studios:TinRoof", false },   // the room by id, then the preset
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        SharedResources::setSetting ("sync_mode", c.mode);

        for (auto* r : receivers())
            resetQuietly (*r);

        if (c.payload)
            publishFromSender (c.room);
        else
            publishFromSender ("rooms:Timberloft");

        // Attached after the resets and the publishing, so the calls it counts come from the
        // broadcast. It goes at the end of each round and joins its savers before the next reset.
        LockWatchingHost host (first);
        broadcastAndWait (c.room, "Warm");
        waitForPreset ("Warm");

        EXPECT_EQ (first.currentPresetName, "Warm");
        EXPECT_GT (host.calls.load(), 0) << "the preset changed a parameter through the host";
        EXPECT_TRUE (host.violations.isEmpty()) << host.violations.joinIntoString ("; ");
    }
}

TEST (InstanceSync, ALatencyChangedWhileAPostedCallAppliesARoomIsToldWithNoLockHeld)
{
    // The host's thread switches the convolver mode (as its prepare does) while the message
    // thread applies a room the worker loaded: the new latency waits for the room's lock, and
    // whoever lets the lock go tells the host, never the posted call that applied the room.
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    LockWatchingHost host (processor);

    bool switched = false;
    const auto latencyBefore = processor.convolver.getLatencySamples();
    SharedResources::setSetting ("convolver_mode", "U2048");

    // Runs inside the posted call, with the room's lock held by this thread. The switch is joined
    // here, so applyConvolverModeSetting must return without waiting for that lock, or neither
    // thread would get any further.
    processor.onRoomLoaded = [&] (bool)
    {
        // Only the first room applied triggers the switch; later calls find the flag already true
        // and leave.
        if (std::exchange (switched, true))
            return;

        // Done before the room's lock is let go: the latency it reports waits for the lock.
        std::thread ([&] { processor.applyConvolverModeSetting (false); }).join();
    };

    processor.requestRoomLoad ("studios:TinRoof");
    const auto applied = TestEnvironment::pumpMessagesUntil ([&] { return switched && ! processor.isRoomLoadPending(); }, 20000);

    // The deferred switch reads the setting when its turn comes, which may be after the room's
    // own posted call: the setting goes back only once the host has been told the new latency.
    const auto told = applied && TestEnvironment::pumpMessagesUntil ([&]
    {
        // Two conditions, because either alone could mislead: the value must have left the old
        // latency, and it must match what the convolver has now.
        return processor.getLatencySamples() != latencyBefore && processor.getLatencySamples() == processor.convolver.getLatencySamples();
    }, 20000);
    // The callback refers to locals of this test that are destroyed before the processor, so it is
    // removed first. This and the setting are dealt with before the ASSERT, which would otherwise
    // leave the test without putting them back.
    processor.onRoomLoaded = nullptr;
    SharedResources::setSetting ("convolver_mode", "T8192");

    ASSERT_TRUE (applied);
    EXPECT_TRUE (told) << "latency " << processor.getLatencySamples() << ", was " << latencyBefore;
    EXPECT_GT (host.calls.load(), 0) << "the host heard of the latency";
    EXPECT_TRUE (host.violations.isEmpty()) << host.violations.joinIntoString ("; ");
}

TEST (InstanceSync, EachPathThatCallsTheHostHoldsNoLockOfOurs)
{
    // A restore tells the host of each parameter it changes, another instance moves the source,
    // a new room changes the tail: each is told once every lock of ours is let go.
    struct Case { const char* what; std::function<void (LumiscaAudioProcessor&)> run; std::function<bool (LumiscaAudioProcessor&)> done; };

    // Takes the processor's own saved state, changes the mix alone and restores it, so the mix is
    // the one value in the document that differs on purpose.
    auto restoreWithMix = [] (LumiscaAudioProcessor& p, double mix)
    {
        auto document = savedDocument (p);

        for (auto* parameter : document->getChildIterator())
            if (parameter->getStringAttribute ("id") == ParameterIds::earlyLateMix)
                parameter->setAttribute ("value", mix);

        restore (p, makeChunk (*document));
    };

    // done is polled while messages are pumped, since a change may land after run has returned.
    // The position is compared exactly, as 0.5 and 0.75 have exact float values; the restored mix
    // is allowed a small rounding error.
    const Case cases[] =
    {
        { "a restore on the message thread",
          [&] (LumiscaAudioProcessor& p) { restoreWithMix (p, 0.25); },
          [] (LumiscaAudioProcessor& p) { return std::abs (realValue (p, ParameterIds::earlyLateMix) - 0.25f) < 1.0e-4f; } },
        { "a restore on the host's thread",
          [&] (LumiscaAudioProcessor& p) { std::thread ([&] { restoreWithMix (p, 0.75); }).join(); },
          [] (LumiscaAudioProcessor& p) { return std::abs (realValue (p, ParameterIds::earlyLateMix) - 0.75f) < 1.0e-4f; } },
        { "a position another instance sent",
          [] (LumiscaAudioProcessor& p) { SharedResources::sendSourcePosition (p.instanceId, 0.5f, 0.75f); },
          [] (LumiscaAudioProcessor& p) { return p.sourceX.load() == 0.5f && p.sourceY.load() == 0.75f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new processor for each row, so a value left by the row before cannot satisfy done
        // early.
        LumiscaAudioProcessor processor;
        LockWatchingHost host (processor);

        c.run (processor);
        EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return c.done (processor); }, 20000));
        EXPECT_GT (host.calls.load(), 0) << "the host was told";
        EXPECT_TRUE (host.violations.isEmpty()) << host.violations.joinIntoString ("; ");
    }
}

//==================================================================================================
TEST (PresetApplication, RoomRequestsParametersAndModifiedState)
{
    PresetManager::getPresetsFolder().deleteRecursively();
    LumiscaAudioProcessor processor;
    auto& manager = processor.presetManager;

    // Tin is saved with a mix of 0.7 and mono at 0, then both are moved away to 0.5 and 1.
    // Applying it must therefore change exactly two parameters, which the gesture counts below
    // rely on.
    setRealValue (processor, ParameterIds::earlyLateMix, 0.7f);
    setRealValue (processor, ParameterIds::monoInput, 0.0f);
    ASSERT_TRUE (manager.savePreset ("Tin", processor.parameters, { "earlyLateMix", "monoInput" }, "studios:TinRoof", {}));
    ASSERT_TRUE (manager.savePreset ("NoRoom", processor.parameters, { "earlyLateMix" }, {}, {}));
    ASSERT_TRUE (manager.savePreset ("UserNoPath", processor.parameters, { "earlyLateMix" }, "user:Cave", {}));
    setRealValue (processor, ParameterIds::earlyLateMix, 0.5f);
    setRealValue (processor, ParameterIds::monoInput, 1.0f);

    // An unknown name is reported by the return value and leaves the current preset as it was,
    // here none.
    EXPECT_FALSE (processor.applyPreset ("Missing"));
    EXPECT_TRUE (processor.currentPresetName.isEmpty());

    GestureCounter gestures;
    processor.addListener (&gestures);
    ASSERT_TRUE (processor.applyPreset ("Tin"));
    processor.removeListener (&gestures);
    // One gesture for each of the two stored parameters, and each one closed again.
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.ends, 2);

    EXPECT_EQ (processor.getRequestedRoomId(), "studios:TinRoof");
    EXPECT_TRUE (processor.isPresetModified());   // its room has not arrived yet
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return processor.currentRoomId == "studios:TinRoof" && ! processor.isRoomLoadPending(); }, 30000))
        << "room " << processor.currentRoomId << (processor.isRoomLoadPending() ? ", a load pending" : "");
    EXPECT_FALSE (processor.isPresetModified());
    EXPECT_NEAR (realValue (processor, ParameterIds::earlyLateMix), 0.7f, 1e-4f);

    setRealValue (processor, ParameterIds::fadeTime, 200.0f);     // not in the preset
    EXPECT_FALSE (processor.isPresetModified());
    // A step of 0.01 away from the stored 0.7 is enough to count as a modification.
    setRealValue (processor, ParameterIds::earlyLateMix, 0.71f);
    EXPECT_TRUE (processor.isPresetModified());

    // A preset without a room, or with a user room but no path, leaves the room alone.
    for (auto* name : { "NoRoom", "UserNoPath" })
    {
        ASSERT_TRUE (processor.applyPreset (name));
        EXPECT_FALSE (processor.isRoomLoadPending()) << name;
        EXPECT_EQ (processor.currentRoomId, "studios:TinRoof") << name;
    }

    // After a synced room the preset's room is not asked for again, once.
    processor.skipPresetRoomIfCurrent = true;
    processor.applyPreset ("Tin");
    EXPECT_FALSE (processor.isRoomLoadPending());
    processor.applyPreset ("Tin");
    EXPECT_TRUE (processor.isRoomLoadPending());
    EXPECT_EQ (processor.getRequestedRoomId(), "studios:TinRoof");
    TestEnvironment::pumpMessagesUntil ([&] { return ! processor.isRoomLoadPending(); }, 10000);

    // Without a current preset there is nothing to differ from, so the state counts as unmodified
    // although the parameters have not moved back.
    processor.clearCurrentPreset();
    EXPECT_FALSE (processor.isPresetModified());
    PresetManager::getPresetsFolder().deleteRecursively();
}

TEST (PresetApplication, PresetReverbTimesWinOverBpmLockConversion)
{
    PresetManager::getPresetsFolder().deleteRecursively();
    LumiscaAudioProcessor processor;
    // Gives the processor a host tempo, so the BPM lock has something to convert with and could
    // overwrite the preset's reverb time.
    processor.lastHostBpm = 120.0;

    // Saved with an empty parameter list; the entries are then written into the file by hand,
    // which fixes both their values and their order.
    processor.presetManager.savePreset ("Tempo", processor.parameters, {}, {}, {});
    const auto file = PresetManager::getPresetFile ("Tempo");
    auto xml = juce::parseXML (file);
    // Presets hold values normalised to 0..1, so the real value is converted by the parameter's
    // own range before it is stored.
    auto add = [&] (const char* id, float real)
    {
        auto* e = xml->createNewChildElement ("PARAM");
        e->setAttribute ("id", id);
        e->setAttribute ("value", (double) processor.parameters.getParameter (id)->convertTo0to1 (real));
    };
    // The lock is switched on between the two times and the reverb time comes last. Both 8.0 and
    // 0.3 must survive, whatever the lock would work out from the other.
    add ("bpmReverbTime", 8.0f);
    add ("bpmLock", 1.0f);
    add ("reverbTime", 0.3f);
    ASSERT_TRUE (xml->writeTo (file));

    ASSERT_TRUE (processor.applyPreset ("Tempo"));
    EXPECT_NEAR (realValue (processor, ParameterIds::bpmReverbTime), 8.0f, 0.01f);
    EXPECT_NEAR (realValue (processor, ParameterIds::reverbTime), 0.3f, 0.001f);
    EXPECT_FALSE (processor.isPresetModified());
    PresetManager::getPresetsFolder().deleteRecursively();
}

TEST (InstanceSync, PositionMessagesLeaveANaNAxisAlone)
{
    LumiscaAudioProcessor processor;
    // A value set beforehand makes an untouched X axis recognisable: 0.3 must still be there after
    // the message.
    setRealValue (processor, ParameterIds::sourceLocationX, 0.3f);

    GestureCounter gestures;
    processor.addListener (&gestures);
    processor.receiveSourcePosition (std::numeric_limits<float>::quiet_NaN(), 0.5f);
    processor.removeListener (&gestures);

    EXPECT_NEAR (realValue (processor, ParameterIds::sourceLocationX), 0.3f, 1e-4f);
    EXPECT_NEAR (realValue (processor, ParameterIds::sourceLocationY), 0.5f, 1e-4f);
    // Only the Y axis moved, so there is one gesture and none for the axis that was skipped.
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    // Infinity is skipped like NaN, this time on Y: X goes to -0.5 while Y keeps the 0.5 of the
    // message before.
    processor.receiveSourcePosition (-0.5f, std::numeric_limits<float>::infinity());
    EXPECT_NEAR (realValue (processor, ParameterIds::sourceLocationX), -0.5f, 1e-4f);
    EXPECT_NEAR (realValue (processor, ParameterIds::sourceLocationY), 0.5f, 1e-4f);
}

TEST (InstanceSync, APositionSentIsPublishedWithItsNumberOnceAppliedEvenWhenItChangesNothing)
{
    LumiscaAudioProcessor processor;
    // Asks the registry anew at each call, so every check sees the state of that moment.
    const auto published = [&] { return SharedResources::getInstanceInfo (processor.instanceId); };
    EXPECT_EQ (published().positionSequence, 0u);

    for (int round = 0; round < 2; ++round)   // the second sends the same position again
    {
        const auto sequence = SharedResources::sendSourcePosition (processor.instanceId, -0.5f, 0.25f);
        // Zero is what the registry shows before any position has been applied, so a sent position
        // must never carry it.
        ASSERT_NE (sequence, 0u);
        EXPECT_NE (published().positionSequence, sequence) << "published before it was applied";

        // Both queues are run before the number is looked for. In the second round the registry
        // still shows the first round's number until then, although the coordinates are already
        // equal.
        ASSERT_TRUE (TestEnvironment::runPostedCalls());
        ASSERT_TRUE (TestEnvironment::runRequestedActions());
        EXPECT_EQ (published().positionSequence, sequence) << round;
        EXPECT_NEAR (published().sourceX, -0.5f, 1e-4f);
        EXPECT_NEAR (published().sourceY, 0.25f, 1e-4f);
    }
}

TEST (InstanceSync, InstanceColourRules)
{
    LumiscaAudioProcessor processor;
    // Read before the host has given any colour; this is what the instance must fall back to.
    const auto registryColour = SharedResources::getInstanceInfo (processor.instanceId).instanceColour;

    struct Case { const char* setting; juce::uint32 host; bool expectHost; };
    // The host's colour counts only if the setting allows it and it is a real colour: opaque black
    // and fully transparent are both treated as no colour given.
    const Case cases[] =
    {
        { "1", 0xffcc3322u, true },
        { "0", 0xffcc3322u, false },
        { "1", 0xff000000u, false },
        { "1", 0x00000000u, false },
    };

    for (const auto& c : cases)
    {
        SharedResources::setSetting ("use_host_track_colour", c.setting);
        juce::AudioProcessor::TrackProperties properties;
        properties.name = "Vox";
        properties.colour = juce::Colour (c.host);
        processor.updateTrackProperties (properties);

        EXPECT_EQ (processor.getInstanceColour(), c.expectHost ? juce::Colour (c.host) : registryColour) << c.setting << " " << c.host;
        // The track's name reaches the registry in each row, whether or not the colour was
        // accepted.
        EXPECT_EQ (SharedResources::getInstanceInfo (processor.instanceId).trackName, "Vox");
    }

    SharedResources::setSetting ("use_host_track_colour", "1");
}
