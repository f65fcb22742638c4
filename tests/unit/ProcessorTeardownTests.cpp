#include "core/LumiscaAudioProcessor.h"
#include "core/PresetManager.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/StateChunkFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using TessvaneDSP::SharedResources;

namespace
{
    /** Where a running call can be held: a call into the host, or the editor's room callback. */
    enum class HoldAt { nowhere, roomLoaded, gesture, processorChanged };

    /** Holds the first call that reaches `holdAt` on the message thread until the destruction
        has begun (its first step takes the instance's receivers away), then lets it go on while
        the host's thread destroys. */
    struct CallHolder : juce::AudioProcessorListener
    {
        CallHolder (LumiscaAudioProcessor& p, HoldAt where) : id (p.instanceId), holdAt (where)
        {
            p.addListener (this);
            p.onRoomLoaded = [this] (bool) { reached (HoldAt::roomLoaded); };
        }

        void reached (HoldAt point)
        {
            if (point != holdAt || ! juce::MessageManager::getInstance()->isThisTheMessageThread() || held.exchange (true))
                return;

            while (! destructionBegan())
                std::this_thread::yield();

            heldUntilDestructionBegan = true;
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override   { reached (HoldAt::gesture); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override      { reached (HoldAt::processorChanged); }

        bool destructionBegan() const
        {
            const juce::ScopedLock sl (SharedResources::getLock());
            return SharedResources::getInstance().positionReceivers.count (id) == 0;
        }

        const juce::uint32 id;
        const HoldAt holdAt;
        std::atomic<bool> held { false }, heldUntilDestructionBegan { false };
    };

    /** Runs every call posted to the message thread before this one. */
    bool runQueuedCalls()
    {
        auto done = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });
        return TestEnvironment::pumpMessagesUntil ([done] { return done->load(); }, 20000);
    }
}

// A host may destroy an instance on a thread of its own while the message thread runs a call
// posted to it (by itself or by another instance) or one of its deferred actions, or has one
// queued: the destruction waits for a running one and stops the rest before any member dies, and
// nothing queued does anything afterwards. Each call is held where it runs until the destruction
// has begun; the address and thread sanitizers see any use of the instance after that.
TEST (ProcessorTeardown, DestroyedOnAHostThreadWhileEachKindOfCallRunsOrIsQueued)
{
    PresetManager::getPresetsFolder().deleteRecursively();
    const juce::uint32 otherInstance = 999999;

    struct Case
    {
        const char* what;
        const char* syncMode;
        HoldAt runningAt;   // nowhere: only queued
        std::function<void (LumiscaAudioProcessor&)> start;
    };

    const Case cases[] =
    {
        { "a room the worker loaded (posted)", "room", HoldAt::roomLoaded,
          [] (LumiscaAudioProcessor& p) { p.requestRoomLoad ("studios:TinRoof"); } },
        { "a room another instance synced (posted)", "room", HoldAt::roomLoaded,
          [=] (LumiscaAudioProcessor&) { SharedResources::broadcastRoomAndPreset (otherInstance, "studios:TinRoof", {}); } },
        { "a position another instance sent (posted, then deferred)", "room", HoldAt::gesture,
          [] (LumiscaAudioProcessor& p) { SharedResources::sendSourcePosition (p.instanceId, 0.5f, 0.75f); } },
        { "a preset another instance synced (posted, then deferred)", "preset", HoldAt::gesture,
          [=] (LumiscaAudioProcessor&) { SharedResources::broadcastRoomAndPreset (otherInstance, {}, "Teardown"); } },
        { "the tail of a new room (deferred)", "room", HoldAt::processorChanged,
          [] (LumiscaAudioProcessor& p) { p.selectRoom ("studios:TinRoof"); } },
        { "the registry record (deferred)", "room", HoldAt::nowhere,
          [] (LumiscaAudioProcessor& p) { std::thread ([&p] { p.publishInstanceInfo(); }).join(); } },
        { "the late-mix report (deferred)", "room", HoldAt::nowhere,
          [] (LumiscaAudioProcessor& p) { p.lateMixReport.request(); } },
        { "a notification from another thread (posted)", "room", HoldAt::nowhere,
          [] (LumiscaAudioProcessor& p) { std::thread ([&p] { p.postNotification (DiagnosticLog::info, "x", "Test"); }).join(); } },
    };

    for (const auto& c : cases)
    {
        for (const bool running : { false, true })
        {
            if (running && c.runningAt == HoldAt::nowhere)
                continue;

            SCOPED_TRACE (juce::String (c.what) + (running ? ", running" : ", queued"));
            SharedResources::setSetting ("sync_mode", c.syncMode);

            auto processor = std::make_unique<LumiscaAudioProcessor>();
            auto& p = *processor;
            p.setInstanceSyncEnabled (true);
            StateChunkFixtures::setRealValue (p, ParameterIds::earlyLateMix, 0.8f);
            ASSERT_TRUE (p.presetManager.savePreset ("Teardown", p.parameters, { "earlyLateMix" }, {}, {}));
            StateChunkFixtures::setRealValue (p, ParameterIds::earlyLateMix, 0.5f);
            ASSERT_TRUE (runQueuedCalls());

            CallHolder holder (p, running ? c.runningAt : HoldAt::nowhere);
            std::atomic<bool> destroyed { false }, gaveUp { false };
            c.start (p);

            // The host destroys the instance once the call runs (the message loop below runs it),
            // or at once while it is queued.
            std::thread host ([&]
            {
                while (running && ! holder.held.load() && ! gaveUp.load())
                    std::this_thread::yield();

                processor.reset();
                destroyed = true;
            });

            const auto ended = TestEnvironment::pumpMessagesUntil ([&] { return destroyed.load(); }, 20000);
            gaveUp = true;   // the call never came: the host destroys the instance all the same
            TestEnvironment::pumpMessagesUntil ([&] { return destroyed.load(); }, 20000);
            host.join();
            ASSERT_TRUE (ended);
            EXPECT_TRUE (runQueuedCalls());
            EXPECT_EQ (holder.heldUntilDestructionBegan.load(), running);
        }
    }

    SharedResources::setSetting ("sync_mode", "room");
    PresetManager::getPresetsFolder().deleteRecursively();
}
