/*
 * Exercises the process-wide registry behind SharedResources: instance ids and colours, messages
 * between instances, drag state, the published room payload, the room catalogue, startup notices
 * and how a processor uses them. The state outlives each test, so the fixture insists on an empty
 * registry at the start and RegisteredInstance gives its entry back even when an assertion ends a
 * test early. Room broadcasts and source positions are queued, not delivered in place, so tests
 * send, run the posted calls and only then check what arrived. The absolute first ids and
 * generations can be seen only in a new process, so one test starts a child for them.
 */
#include "core/LumiscaAudioProcessor.h"
#include "core/SharedResources.h"
#include "rooms/IRLibrary.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <iostream>
#include <set>
#include <thread>

using TessvaneDSP::InstanceInfo;
using TessvaneDSP::SharedResources;

namespace
{
    /** One registry entry for the length of a test, as a processor would hold it. */
    class RegisteredInstance
    {
    public:
        // Reads the record back before changing it, so only syncEnabled differs from what
        // registration set up.
        explicit RegisteredInstance (bool syncEnabled = false)
            : id (SharedResources::registerInstance())
        {
            auto info = SharedResources::getInstanceInfo (id);
            info.syncEnabled = syncEnabled;
            SharedResources::updateInstanceInfo (id, info);
        }

        // Some tests unregister the same id by hand first, so unregistering has to tolerate an id
        // that has already left.
        ~RegisteredInstance() { SharedResources::unregisterInstance (id); }

        const juce::uint32 id;
        // A copy would unregister the entry while the original still relies on it.
        JUCE_DECLARE_NON_COPYABLE (RegisteredInstance)
    };

    // One delivered broadcast, together with the instance whose receiver got it, so that tests can
    // check who was reached and in what order.
    struct ReceivedSync
    {
        juce::uint32 receiverId;
        juce::String roomId, presetName;
    };

    // Builds a small silent payload: 2 channels of 64 samples in c. setSize leaves new samples
    // uninitialised, hence the clear. The responses are filled before they are moved into the
    // payload, and the generation is left for setSharedRoomPayload to assign.
    SharedResources::SharedRoomPayload makePayload (const juce::String& roomId)
    {
        SharedResources::SharedRoomPayload payload;
        payload.roomId = roomId;
        payload.roomSampleRate = 48000.0;
        auto responses = std::make_shared<RoomImpulseResponses>();
        responses->c.setSize (2, 64);
        responses->c.clear();
        payload.impulseResponses = std::move (responses);
        return payload;
    }

    /** Every test leaves the registry as it found it; the payload tests need it empty. */
    class SharedResourcesTest : public ::testing::Test
    {
    protected:
        // A fatal failure here makes googletest skip the test body, so leftovers are reported once
        // instead of upsetting the counts further down.
        void SetUp() override    { ASSERT_EQ (SharedResources::getInstanceCount(), 0) << "an earlier test left instances behind"; }
        // Runs calls still queued when the body ended, so they cannot arrive in the middle of the
        // next test.
        void TearDown() override { TestEnvironment::runPostedCalls(); }
    };
}

//==================================================================================================
TEST (InstanceColour, HueIsTheFractionalPartOfIdTimesTheGoldenRatio)
{
    // Worked values: 2 x 0.618034 = 1.236068 gives 0.236068, and 10 x 0.618034 = 6.18034 gives
    // 0.18034.
    struct Case { juce::uint32 id; float hue; };

    for (auto c : { Case { 1, 0.618034f }, Case { 2, 0.236068f }, Case { 3, 0.854102f }, Case { 10, 0.18034f } })
    {
        const auto colour = TessvaneDSP::getInstanceColourForId (c.id);
        EXPECT_EQ (colour.getARGB(), juce::Colour::fromHSV (c.hue, 0.7f, 0.9f, 1.0f).getARGB()) << "id " << c.id;
        // The hue is recovered here from 8-bit colour channels, so it matches only roughly; the
        // ARGB comparison above is the exact one.
        EXPECT_NEAR (colour.getHue(), c.hue, 0.01f) << "id " << c.id;
        EXPECT_EQ (colour.getAlpha(), 255);
    }
}

// Ids and generations only grow within a process, so their first values are checked in a
// process of their own (the test binary re-run for this test alone).
namespace
{
    // Runs in the child process of the death test below. It cannot use EXPECT macros to report to
    // the parent, so it folds every check into one exit code.
    [[noreturn]] void checkCountersOfAFreshProcessAndExit()
    {
        const auto first = SharedResources::registerInstance();
        const auto second = SharedResources::registerInstance();
        const auto third = SharedResources::registerInstance();
        const bool coloursOk = SharedResources::getInstanceInfo (first).instanceColour == TessvaneDSP::getInstanceColourForId (1)
                            && SharedResources::getInstanceInfo (second).instanceColour == TessvaneDSP::getInstanceColourForId (2);

        // The freed id 2 must not come back: the next registration has to give 4.
        SharedResources::unregisterInstance (second);
        const auto afterRemoval = SharedResources::registerInstance();

        const auto g1 = SharedResources::setSharedRoomPayload (makePayload ("a:one"));
        const auto g2 = SharedResources::setSharedRoomPayload (makePayload ("a:two"));
        const auto g3 = SharedResources::setSharedRoomPayload (makePayload ("a:three"));
        const auto published = SharedResources::getSharedRoomPayload();

        // EXPECT_EXIT captures the child's error output and shows it when the check fails, so the
        // actual numbers can be seen there.
        std::cerr << "ids " << first << " " << second << " " << third << " then " << afterRemoval
                  << ", generations " << g1 << " " << g2 << " " << g3 << std::endl;

        // The null check stands before the two reads through published, and the short circuit
        // keeps a missing payload a plain failure.
        const bool ok = first == 1 && second == 2 && third == 3 && afterRemoval == 4 && coloursOk
                     && g1 == 1 && g2 == 2 && g3 == 3
                     && published != nullptr && published->generation == 3 && published->roomId == "a:three";

        // No teardown: the process ends here, and only its exit code reports back.
        std::_Exit (ok ? 0 : 1);
    }
}

TEST (SharedResourcesFreshProcess, CountersStartAtOneAndIdsAreNeverReused)
{
    // The threadsafe style runs the test binary anew for the child. A plain fork would inherit the
    // counters as earlier tests left them.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (checkCountersOfAFreshProcessAndExit(), ::testing::ExitedWithCode (0), "");
}

//==================================================================================================
TEST_F (SharedResourcesTest, RegistrationGivesConsecutiveIdsWithTheirColoursAndADefaultRecord)
{
    RegisteredInstance a, b, c;
    // Ids are compared with each other and not with fixed numbers, since earlier tests in the
    // process have already used some.
    EXPECT_EQ (b.id, a.id + 1);
    EXPECT_EQ (c.id, b.id + 1);
    EXPECT_EQ (SharedResources::getInstanceCount(), 3);

    for (auto id : { a.id, b.id, c.id })
    {
        const auto info = SharedResources::getInstanceInfo (id);
        EXPECT_EQ (info.instanceColour, TessvaneDSP::getInstanceColourForId (id));
        EXPECT_EQ (info.sourceX, 0.0f);
        EXPECT_TRUE (info.roomId.isEmpty());
        EXPECT_FALSE (info.prepared);
        // A default-constructed juce::Colour is transparent black, ARGB 0.
        EXPECT_EQ (info.hostTrackColour.getARGB(), 0u);
    }
}

TEST_F (SharedResourcesTest, AnInstanceRegisteredAfterOthersLeftGetsAFreshId)
{
    // Declared outside the block because both instances are gone when it is needed; with the
    // registry empty again, the numbering still must not restart.
    juce::uint32 highest = 0;
    {
        RegisteredInstance a, b;
        highest = b.id;
    }

    RegisteredInstance next;
    EXPECT_GT (next.id, highest);
}

TEST_F (SharedResourcesTest, UpdatesKeepTheRegisteredColourAndIgnoreUnknownIds)
{
    RegisteredInstance a;

    // Starts from a blank record and asks for red, to show that an update takes over the other
    // fields but leaves the colour given at registration.
    InstanceInfo info;
    info.sourceX = -0.5f;
    info.sourceY = 0.25f;
    info.roomId = "studios:Larkmere2";
    info.trackName = "Vocals";
    info.prepared = true;
    info.instanceColour = juce::Colours::red;
    info.hostTrackColour = juce::Colours::blue;
    SharedResources::updateInstanceInfo (a.id, info);

    const auto stored = SharedResources::getInstanceInfo (a.id);
    EXPECT_EQ (stored.sourceX, -0.5f);
    EXPECT_EQ (stored.roomId, "studios:Larkmere2");
    EXPECT_EQ (stored.trackName, "Vocals");
    EXPECT_TRUE (stored.prepared);
    EXPECT_EQ (stored.hostTrackColour, juce::Colours::blue);
    EXPECT_EQ (stored.instanceColour, TessvaneDSP::getInstanceColourForId (a.id));

    // Ids rise one at a time and a.id is the newest, so this number has not been given out.
    // Updating it must not create an entry, and reading it gives a blank record.
    const auto unknown = a.id + 1000;
    SharedResources::updateInstanceInfo (unknown, info);
    EXPECT_EQ (SharedResources::getInstanceCount(), 1);
    EXPECT_TRUE (SharedResources::getInstanceInfo (unknown).roomId.isEmpty());
    EXPECT_EQ (SharedResources::getInstanceInfo (unknown).instanceColour.getARGB(), 0u);
}

TEST_F (SharedResourcesTest, OtherInstancesAreEveryoneButTheAskerInIdOrder)
{
    RegisteredInstance a, b, c;
    // This blank record replaces all that c had stored except its colour, which is checked again
    // below.
    InstanceInfo moved;
    moved.sourceX = 0.75f;
    moved.sourceY = 0.5f;
    SharedResources::updateInstanceInfo (c.id, moved);

    // The result is ordered by id, so its first and last elements are the lowest and highest of
    // the others.
    const auto others = SharedResources::getOtherInstances (b.id);
    ASSERT_EQ (others.size(), 2u);
    EXPECT_EQ (others.begin()->first, a.id);
    EXPECT_EQ (others.rbegin()->first, c.id);

    const auto positions = SharedResources::getOtherInstancePositions (a.id);
    ASSERT_EQ (positions.size(), 2u);
    EXPECT_EQ (positions[0].instanceId, b.id);
    EXPECT_EQ (positions[1].instanceId, c.id);
    EXPECT_EQ (positions[1].sourceX, 0.75f);
    EXPECT_EQ (positions[1].instanceColour, TessvaneDSP::getInstanceColourForId (c.id));

    // The asker a is left out here too, so index 0 is b and index 1 is c.
    const auto json = juce::JSON::parse (SharedResources::describeOtherInstances (a.id));
    ASSERT_TRUE (json.isArray());
    ASSERT_EQ (json.size(), 2);
    EXPECT_EQ ((int) json[1]["id"], (int) c.id);
    EXPECT_FLOAT_EQ ((float) json[1]["sourceX"], 0.75f);
}

//==================================================================================================
TEST_F (SharedResourcesTest, BroadcastReachesTheOtherSyncedInstancesOnly)
{
    RegisteredInstance syncedA (true), syncedB (true), unsynced (false);
    std::vector<ReceivedSync> received;

    // The unsynced instance gets a receiver as well, so its silence can only come from its sync
    // flag. The id is captured by value because the loop variable ends with each pass.
    for (auto id : { syncedA.id, syncedB.id, unsynced.id })
        SharedResources::registerSyncReceiver (id, [&received, id] (const juce::String& room, const juce::String& preset)
                                               { received.push_back ({ id, room, preset }); });

    struct Case { juce::uint32 sender; std::vector<juce::uint32> expectedReceivers; };
    // The flag decides who receives, not who may send: a broadcast from the unsynced instance
    // still reaches both synced ones.
    const Case cases[] =
    {
        { syncedA.id,  { syncedB.id } },
        { syncedB.id,  { syncedA.id } },
        { unsynced.id, { syncedA.id, syncedB.id } },
    };

    for (const auto& c : cases)
    {
        received.clear();
        SharedResources::broadcastRoomAndPreset (c.sender, "studios:TinRoof", "Warm");
        EXPECT_TRUE (received.empty()) << "receivers run later, on the message thread";

        ASSERT_TRUE (TestEnvironment::runPostedCalls());

        // Fatal on purpose, because the loop below indexes both lists by the same count. It also
        // expects deliveries in id order.
        ASSERT_EQ (received.size(), c.expectedReceivers.size()) << "sender " << c.sender;
        for (size_t i = 0; i < received.size(); ++i)
        {
            EXPECT_EQ (received[i].receiverId, c.expectedReceivers[i]);
            EXPECT_EQ (received[i].roomId, "studios:TinRoof");
            EXPECT_EQ (received[i].presetName, "Warm");
        }
    }
}

TEST_F (SharedResourcesTest, AnInstanceWithoutReceiverOrWithAnEmptyOneGetsNothing)
{
    RegisteredInstance sender (true), withoutReceiver (true), withEmptyReceiver (true), listening (true);
    // Registers an empty std::function. Calling one throws std::bad_function_call, so the
    // broadcast has to pass over it.
    SharedResources::registerSyncReceiver (withEmptyReceiver.id, nullptr);

    int calls = 0;
    SharedResources::registerSyncReceiver (listening.id, [&] (const juce::String&, const juce::String&) { ++calls; });

    SharedResources::broadcastRoomAndPreset (sender.id, "a:b", {});
    ASSERT_TRUE (TestEnvironment::runPostedCalls());
    EXPECT_EQ (calls, 1);

    // The instance stays registered and synced; only its receiver goes, and that alone must stop
    // delivery.
    SharedResources::unregisterSyncReceiver (listening.id);
    SharedResources::broadcastRoomAndPreset (sender.id, "a:c", {});
    ASSERT_TRUE (TestEnvironment::runPostedCalls());
    EXPECT_EQ (calls, 1);
}

TEST_F (SharedResourcesTest, ReceiversRunOutsideTheLockAndMayCallBackIn)
{
    RegisteredInstance sender (true), receiver (true);
    bool otherThreadGotTheLock = false;
    bool done = false;

    SharedResources::registerSyncReceiver (receiver.id, [&] (const juce::String& room, const juce::String&)
    {
        // Were this called under the shared lock, another thread could not get in.
        auto other = std::async (std::launch::async, [] { return SharedResources::getInstanceCount(); });
        // The wait takes place while this receiver is still running, so a ready result means the
        // lock was free during the call.
        otherThreadGotTheLock = other.wait_for (std::chrono::seconds (2)) == std::future_status::ready;

        // Calling back in from a receiver: re-register, read, and broadcast again.
        SharedResources::registerSyncReceiver (receiver.id, [&] (const juce::String&, const juce::String&) { done = true; });
        EXPECT_EQ (SharedResources::getOtherInstances (receiver.id).size(), 1u);
        // This second broadcast goes to the receiver registered just above, which sets done and so
        // ends the pumping in the test.
        SharedResources::broadcastRoomAndPreset (sender.id, room + ":again", {});
    });

    SharedResources::broadcastRoomAndPreset (sender.id, "a:b", {});
    // Two deliveries are needed, the second queued by the first, so the queue is pumped until the
    // flag is set.
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return done; }, 3000));
    EXPECT_TRUE (otherThreadGotTheLock);
}

TEST_F (SharedResourcesTest, SourcePositionsGoToOneInstanceWithNaNForAnAbsentAxis)
{
    RegisteredInstance target, bystander;
    std::vector<std::pair<float, float>> positions;
    std::vector<juce::uint32> sequences;
    int bystanderCalls = 0;

    // Positions and sequence numbers are kept apart so that the numbers received can be compared
    // as one list with those returned on sending.
    SharedResources::registerPositionReceiver (target.id, [&] (float x, float y, juce::uint32 sequence)
                                                          { positions.push_back ({ x, y }); sequences.push_back (sequence); });
    SharedResources::registerPositionReceiver (bystander.id, [&] (float, float, juce::uint32) { ++bystanderCalls; });

    // Each axis is a flag and a value; the 0.9f beside a false flag must not arrive. The elements
    // of a braced list are evaluated left to right, so the sends happen in the order written, as
    // the rising numbers checked below require.
    const std::vector<juce::uint32> sent { SharedResources::sendSourcePosition (target.id, false, 0.9f, true, 0.5f),
                                           SharedResources::sendSourcePosition (target.id, true, -0.25f, false, 0.9f),
                                           SharedResources::sendSourcePosition (target.id, 0.5f, 0.75f) };
    EXPECT_EQ (SharedResources::sendSourcePosition (target.id, false, 0.1f, false, 0.1f), 0u);   // nothing to send
    // Zero means that nothing was sent, so a real sequence number is never 0, as the check on
    // sent[0] confirms.
    EXPECT_EQ (SharedResources::sendSourcePosition (target.id + 1000, 0.5f, 0.75f), 0u);          // nobody there
    EXPECT_TRUE (positions.empty());
    EXPECT_TRUE (sent[0] != 0 && sent[0] < sent[1] && sent[1] < sent[2]) << "each position sent has a later number";

    ASSERT_TRUE (TestEnvironment::runPostedCalls());

    ASSERT_EQ (positions.size(), 3u);
    // NaN compares unequal even to itself, so the absent axis is tested with isnan and these two
    // positions are not compared as whole pairs.
    EXPECT_TRUE (std::isnan (positions[0].first));
    EXPECT_EQ (positions[0].second, 0.5f);
    EXPECT_EQ (positions[1].first, -0.25f);
    EXPECT_TRUE (std::isnan (positions[1].second));
    EXPECT_EQ (positions[2], std::make_pair (0.5f, 0.75f));
    EXPECT_EQ (sequences, sent);
    EXPECT_EQ (bystanderCalls, 0);
}

TEST_F (SharedResourcesTest, LeavingClearsADragThatNamesTheInstance)
{
    RegisteredInstance dragger, target, other;
    // A reference to the live shared object, so each check below sees the current drag state
    // without fetching it again.
    auto& record = SharedResources::getInstance();

    SharedResources::setDragState (dragger.id, target.id, 7);
    // An instance that takes no part in the drag leaves first, to show that only a departure of
    // one named in it ends the drag.
    SharedResources::unregisterInstance (other.id);
    EXPECT_TRUE (record.dragState.active);
    EXPECT_EQ (record.dragState.value, 7u);

    SharedResources::unregisterInstance (target.id);
    EXPECT_FALSE (record.dragState.active);
    EXPECT_EQ (record.dragState.draggerId, 0u);
    EXPECT_EQ (record.dragState.targetId, 0u);
}

TEST_F (SharedResourcesTest, OnlyTheDraggerEndsItsDrag)
{
    RegisteredInstance dragger, target, other;

    SharedResources::clearDragState (dragger.id);   // nothing to end
    EXPECT_FALSE (SharedResources::getDragState().active);

    SharedResources::setDragState (dragger.id, target.id, 3);
    // Being the target gives no right to end the drag either.
    for (auto id : { target.id, other.id })
        SharedResources::clearDragState (id);

    // This is a copy, so the state after the last clear has to be fetched anew.
    const auto held = SharedResources::getDragState();
    EXPECT_TRUE (held.active);
    EXPECT_EQ (held.draggerId, dragger.id);
    EXPECT_EQ (held.targetId, target.id);
    EXPECT_EQ (held.value, 3u);

    SharedResources::clearDragState (dragger.id);
    const auto ended = SharedResources::getDragState();
    EXPECT_FALSE (ended.active);
    EXPECT_EQ (ended.draggerId, 0u);
    EXPECT_EQ (ended.targetId, 0u);
}

//==================================================================================================
TEST_F (SharedResourcesTest, PublishedPayloadsGetRisingGenerations)
{
    // Keeps the registry occupied for the whole test, since the payload is dropped when the last
    // instance leaves.
    RegisteredInstance publisher;

    const auto first = SharedResources::setSharedRoomPayload (makePayload ("studios:Larkmere2"));
    // Taken between two publications. Publishing must put a new object in place of the old one and
    // not edit it, or this holder would see its room change.
    const auto held = SharedResources::getSharedRoomPayload();
    const auto second = SharedResources::setSharedRoomPayload (makePayload ("studios:TinRoof"));
    const auto third = SharedResources::setSharedRoomPayload (makePayload ("rooms:Quietbox"));

    // Earlier tests have raised the counter, so only the distance from first is known.
    EXPECT_EQ (second, first + 1);
    EXPECT_EQ (third, first + 2);

    const auto current = SharedResources::getSharedRoomPayload();
    ASSERT_NE (current, nullptr);
    EXPECT_EQ (current->generation, third);
    EXPECT_EQ (current->roomId, "rooms:Quietbox");
    EXPECT_EQ (current->impulseResponses->c.getNumSamples(), 64);

    // A holder keeps the room it took, whatever is published after it.
    ASSERT_NE (held, nullptr);
    EXPECT_EQ (held->generation, first);
    EXPECT_EQ (held->roomId, "studios:Larkmere2");
}

TEST_F (SharedResourcesTest, TheLastInstanceLeavingDropsThePayload)
{
    {
        RegisteredInstance a, b;
        SharedResources::setSharedRoomPayload (makePayload ("studios:Larkmere2"));

        // Unregistered by hand, so only b remains. Locals are destroyed in reverse order, so b is
        // the last to leave at the end of the block, and the destructor of a then finds its entry
        // already gone.
        SharedResources::unregisterInstance (a.id);
        EXPECT_NE (SharedResources::getSharedRoomPayload(), nullptr) << "one instance is still there";
    }

    EXPECT_EQ (SharedResources::getSharedRoomPayload(), nullptr);

    RegisteredInstance newcomer;
    // A new registration must not bring the dropped payload back.
    EXPECT_EQ (SharedResources::getSharedRoomPayload(), nullptr);
}

//==================================================================================================
TEST_F (SharedResourcesTest, RoomCatalogueIsRebuiltAfterEveryRelease)
{
    // Watches the first catalogue without keeping it alive.
    std::weak_ptr<IRLibrary> first;

    {
        const auto library = SharedResources::getRoomLibrary();
        ASSERT_NE (library, nullptr);
        EXPECT_EQ (library->getRooms().size(), 6u) << "the built-in rooms, scanned before it is handed out";
        EXPECT_EQ (SharedResources::getRoomLibrary(), library) << "one catalogue until it is released";

        // A holder keeps a released catalogue usable; the last one destroys it.
        first = library;
        SharedResources::releaseRoomLibrary();
        // Looks at the member directly, because getRoomLibrary would build a new catalogue.
        EXPECT_EQ (SharedResources::getInstance().roomLibrary, nullptr);
        EXPECT_EQ (library->getRooms().size(), 6u);
    }

    // The local library was the last owner, so an unexpired pointer here would mean that something
    // else still held the released catalogue.
    EXPECT_TRUE (first.expired());

    {
        const auto rebuilt = SharedResources::getRoomLibrary();
        ASSERT_NE (rebuilt, nullptr);
        EXPECT_EQ (rebuilt->getRooms().size(), 6u) << "a rebuilt catalogue is scanned again";
        EXPECT_EQ (rebuilt->getDefaultRoomId(), "studios:Larkmere2");
    }

    // Its verification pass is still waiting; a release must not wait for it.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // The local rebuilt is gone by now, so the time measured includes any destruction of the
    // catalogue that this release sets off.
    SharedResources::releaseRoomLibrary();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 500.0);
}

TEST_F (SharedResourcesTest, ANewCatalogueIsScannedWithTheSharedLockFree)
{
    // While the scan reads the library folder, another thread takes the shared lock at once.
    static std::atomic<int> scans { 0 }, scansWithTheLockFree { 0 };
    // The counters are static so that the hook can reach them without captures, and they are reset
    // because static values survive a repeated run of the test.
    scans = scansWithTheLockFree = 0;

    IRLibrary::scanStartHookForTests = [] {
        ++scans;
        // juce::CriticalSection is re-entrant, so trying the lock on the scanning thread would
        // succeed even if that thread held it. Only another thread can tell.
        std::thread other ([] {
            // tryEnter returns at once when the lock is taken, so a held lock leaves the count
            // short and the join below cannot hang.
            if (SharedResources::getLock().tryEnter())
            {
                ++scansWithTheLockFree;
                SharedResources::getLock().exit();
            }
        });
        // Joining inside the hook finishes the probe before the scan goes on.
        other.join();
    };

    // Without this release getRoomLibrary could return an existing catalogue and the first scan
    // would not happen.
    SharedResources::releaseRoomLibrary();
    const auto created = SharedResources::getRoomLibrary();
    created->rescan();
    // The hook is shared by the whole process; left in place it would go on starting threads in
    // later scans.
    IRLibrary::scanStartHookForTests = nullptr;

    EXPECT_EQ (scans.load(), 2) << "the first scan and the rescan";
    EXPECT_EQ (scansWithTheLockFree.load(), 2);
    // Leaves no catalogue behind for the tests that follow.
    SharedResources::releaseRoomLibrary();
}

//==================================================================================================
TEST_F (SharedResourcesTest, StartupNoticesAppearOnceHoweverManyInstancesStart)
{
    {
        // Both processors live at the same time, so the second starts while the first is still
        // registered.
        LumiscaAudioProcessor first;
        LumiscaAudioProcessor second;
    }

    ASSERT_TRUE (TestEnvironment::runPostedCalls());

    juce::StringArray systemTexts;
    // Other categories may log freely; only the System entries have to match exactly.
    for (const auto& entry : SharedResources::getDiagnosticLog().entries)
        if (entry.category == "System")
        {
            systemTexts.add (entry.message);
            EXPECT_EQ (entry.level, DiagnosticLog::info);
        }

    // The version, commit and build macros must be string literals, as they are joined with the
    // text beside them. The mode shown is the creation default of opengl_mode.
    const juce::StringArray expected { juce::String ("Lumisca v" LUMISCA_VERSION_STRING " [" LUMISCA_COMMIT "]"),
                                       juce::String ("Build: " LUMISCA_BUILD_CONFIG),
                                       juce::String ("OpenGL mode: auto") };
    // Comparing whole lists checks the count and the order, so a notice repeated by the second
    // processor would fail.
    EXPECT_EQ (systemTexts, expected);
}

TEST_F (SharedResourcesTest, AProcessorIsRegisteredForItsWholeLife)
{
    juce::uint32 id = 0;
    int calls = 0;
    // Stays registered beyond the processor's life, to broadcast once it is gone.
    RegisteredInstance sender (true);

    {
        LumiscaAudioProcessor processor;
        id = processor.instanceId;
        ASSERT_GT (id, 0u);
        EXPECT_EQ (SharedResources::getInstanceInfo (id).instanceColour, TessvaneDSP::getInstanceColourForId (id));
        // Counts entries in the receiver maps directly, to show that the processor registers both
        // kinds itself while it is being built.
        EXPECT_EQ (SharedResources::getInstance().syncReceivers.count (id), 1u);
        EXPECT_EQ (SharedResources::getInstance().positionReceivers.count (id), 1u);

        processor.prepareToPlay (48000.0, 256);
        // The flag follows the processor: set by prepareToPlay, cleared by releaseResources.
        EXPECT_TRUE (SharedResources::getInstanceInfo (id).prepared);
        processor.releaseResources();
        EXPECT_FALSE (SharedResources::getInstanceInfo (id).prepared);

        juce::AudioProcessor::TrackProperties track;
        track.name = "Drums";
        track.colour = juce::Colours::orange;
        processor.updateTrackProperties (track);
        EXPECT_EQ (SharedResources::getInstanceInfo (id).trackName, "Drums");
        EXPECT_EQ (SharedResources::getInstanceInfo (id).hostTrackColour, juce::Colours::orange);

        // Our own test receiver stands in to count broadcasts; the processor's is a stub.
        SharedResources::registerSyncReceiver (id, [&] (const juce::String&, const juce::String&) { ++calls; });
    }

    // Only the sender is left. The processor's destructor also has to remove the receiver this
    // test put in place of its own.
    EXPECT_EQ (SharedResources::getInstanceCount(), 1);
    EXPECT_EQ (SharedResources::getInstance().syncReceivers.count (id), 0u);
    EXPECT_EQ (SharedResources::getInstance().positionReceivers.count (id), 0u);

    SharedResources::broadcastRoomAndPreset (sender.id, "a:b", {});
    ASSERT_TRUE (TestEnvironment::runPostedCalls());
    // The lambda registered above must not run after its instance has left, even though the
    // broadcast was sent by a synced instance.
    EXPECT_EQ (calls, 0);
}

TEST_F (SharedResourcesTest, AutomationOffTheMessageThreadNeverWaitsForTheSharedLock)
{
    LumiscaAudioProcessor processor;
    auto* sourceX = processor.parameters.getParameter (ParameterIds::sourceLocationX);

    // Declared outside the locked block on purpose. The destructor of a future from std::async
    // waits for its task, so inside the block a thread stuck on the lock would hang the test; here
    // the lock is released first, even when the assertion returns early.
    std::future<void> automation;
    {
        // The message thread holds the lock, as during a settings write or a library scan.
        const juce::ScopedLock sl (SharedResources::getLock());
        // setValueNotifyingHost takes a value normalised to 0 to 1, so the wanted 0.4 is converted
        // first.
        automation = std::async (std::launch::async, [sourceX] { sourceX->setValueNotifyingHost (sourceX->convertTo0to1 (0.4f)); });
        ASSERT_EQ (automation.wait_for (std::chrono::seconds (2)), std::future_status::ready)
            << "the automating thread waited for the shared lock";
    }

    // The processor's own value has changed already, with no message run; the tolerance covers the
    // conversion there and back.
    EXPECT_NEAR (processor.sourceX.load(), 0.4f, 1e-6f);
    // The registry is updated later by the message thread, so messages have to be pumped until the
    // new position shows.
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil (
        [&] { return std::abs (SharedResources::getInstanceInfo (processor.instanceId).sourceX - 0.4f) < 1e-6f; }, 1000))
        << "the message thread publishes the moved source shortly after";
}

TEST_F (SharedResourcesTest, RegistryStaysConsistentUnderConcurrentUse)
{
    constexpr int threads = 4, perThread = 50;
    std::vector<std::thread> workers;
    // Sized before the threads start, and each thread appends only to its own inner list, so this
    // needs no lock.
    std::vector<std::vector<juce::uint32>> ids (threads);

    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([t, &ids]
        {
            for (int i = 0; i < perThread; ++i)
            {
                const auto id = SharedResources::registerInstance();
                ids[(size_t) t].push_back (id);

                InstanceInfo info;
                // Runs from 0 to 0.98 for i from 0 to 49, while the next line makes every second
                // instance a sync target.
                info.sourceX = (float) i / perThread;
                info.syncEnabled = (i % 2) == 0;
                SharedResources::updateInstanceInfo (id, info);
                SharedResources::registerSyncReceiver (id, [] (const juce::String&, const juce::String&) {});
                SharedResources::getOtherInstancePositions (id);
                SharedResources::broadcastRoomAndPreset (id, "a:b", {});
                SharedResources::setSharedRoomPayload (makePayload ("a:b"));
                SharedResources::getSharedRoomPayload();
            }

            // Ids are given back only after all 50 rounds, so the other threads work on a registry
            // that grows and shrinks around them.
            for (auto id : ids[(size_t) t])
                SharedResources::unregisterInstance (id);
        });

    // The id lists may be read only after every worker has finished.
    for (auto& worker : workers)
        worker.join();

    // A set drops repeats, so 4 x 50 = 200 distinct ids means that no two registrations got the
    // same number.
    std::set<juce::uint32> unique;
    for (auto& list : ids)
        unique.insert (list.begin(), list.end());

    EXPECT_EQ (unique.size(), (size_t) (threads * perThread));
    EXPECT_EQ (SharedResources::getInstanceCount(), 0);
    // Whichever thread unregisters last must drop the payload, no matter which one published it.
    EXPECT_EQ (SharedResources::getSharedRoomPayload(), nullptr);
    // The workers' broadcasts are still queued; running them now, with every receiver gone, shows
    // that late calls do no harm.
    ASSERT_TRUE (TestEnvironment::runPostedCalls());
}
