// A system out of memory refuses what a room's engine asks for: large mappings first, then the
// heap. Nothing of that may reach the host as an exception.

#include "core/IncludedFilesCopy.h"
#include "core/LumiscaAudioProcessor.h"
#include "core/RoomLoadResult.h"
#include "core/UserDataFolder.h"
#include "rooms/LargeBlock.h"
#include "rooms/RoomConvolver.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/RefusedAllocations.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/StateChunkFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <thread>

namespace
{
    /** Two channels of silence with one sample at `position`. */
    juce::AudioBuffer<float> impulseAt (int length, int position)
    {
        juce::AudioBuffer<float> buffer (2, length);
        buffer.clear();
        buffer.setSample (0, position, 1.0f);
        buffer.setSample (1, position, 1.0f);
        return buffer;
    }
}

TEST (LargeBlock, ARefusedMappingIsServedByTheHeapAndARefusedHeapThrows)
{
    const auto bytes = 3 * LargeBlock::hugePageSize + 12345;

    {
        const LargeBlock::ScopedRefusal mappingRefused (false);
        const LargeBlock block (bytes);
        const auto* data = static_cast<const unsigned char*> (block.get());
        ASSERT_NE (data, nullptr);
        EXPECT_FALSE (block.isMappedOnItsOwn());
        EXPECT_EQ (block.getSize(), bytes);
        EXPECT_EQ ((std::uintptr_t) data % LargeBlock::alignment, 0u);
        EXPECT_EQ (std::count (data, data + bytes, 0), (std::ptrdiff_t) bytes) << "heap memory is zeroed as a mapping is";
    }

    {
        const LargeBlock::ScopedRefusal everythingRefused (true);
        EXPECT_THROW (LargeBlock { 100 }, std::bad_alloc);
        EXPECT_THROW (LargeBlock { bytes }, std::bad_alloc);
    }

    EXPECT_NE (LargeBlock (bytes).get(), nullptr) << "memory is given again once the system has it";
}

TEST (RoomConvolver, MemoryRefusedToANewEngineLeavesTheRoomPlayingOrSilentAndNeverThrows)
{
    using Config = RoomConvolver::Config;
    constexpr auto single = RoomConvolver::StageLayout::single;
    const RoomConvolver::Weights weights { 1, 0, 0, 0, 0, 0 };

    // Long enough for spectra of more than a megabyte, which are mapped when the system allows.
    RoomConvolver::ComponentIRs room;
    for (auto& component : room)
        component = impulseAt (200000, 10);

    struct Case { const char* what; bool heapToo; bool modeChange; int blockSize; bool built; bool plays; };
    const Case cases[] = {
        { "a refused mapping: the heap serves",                 false, false, 512,  true,  true },
        { "no memory for a mode change: it plays on as it was", true,  true,  256,  false, true },
        { "no memory for shorter blocks: it plays on",          true,  false, 128,  false, true },
        { "no memory for longer blocks: silence",               true,  false, 1024, false, false },
    };

    for (const auto& c : cases)
    {
        RoomConvolver convolver (Config { single, 256, 0 });
        convolver.prepare ({ 48000.0, 256, 2 });
        convolver.setTargetWeights (weights);
        convolver.commitRoom (convolver.buildRoom (room, weights));
        ASSERT_TRUE (convolver.hasCurrentEngine()) << c.what;

        bool built = false;
        {
            const LargeBlock::ScopedRefusal refusal (c.heapToo);
            EXPECT_NO_THROW (built = c.modeChange ? convolver.configure (Config { single, 512, 0 })
                                                  : convolver.prepare ({ 48000.0, (juce::uint32) c.blockSize, 2 })) << c.what;
        }

        EXPECT_EQ (built, c.built) << c.what;
        EXPECT_EQ (convolver.hasCurrentEngine(), c.plays) << c.what;

        auto buffer = impulseAt (4096, 0);
        for (int start = 0; start < buffer.getNumSamples(); start += c.blockSize)
        {
            juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) start, (size_t) c.blockSize);
            convolver.process (block, block);
        }

        EXPECT_NEAR (buffer.getSample (0, 10 + convolver.getLatencySamples()), c.plays ? 1.0f : 0.0f, 1e-5f) << c.what;
    }
}

TEST (RoomConvolver, ARebuildRefusedItsMemoryKeepsANewerQueuedRoomThatCanStillPlay)
{
    // Room A plays, room B waits for the audio thread; a prepare or a mode change is refused the
    // memory to build B again. B still takes blocks of the new size: it stays queued and is
    // heard next, never A in its place. For longer blocks neither can play: silence.
    using Config = RoomConvolver::Config;
    constexpr auto single = RoomConvolver::StageLayout::single;
    const RoomConvolver::Weights weights { 1, 0, 0, 0, 0, 0 };

    auto roomWithTapAt = [] (int position)
    {
        RoomConvolver::ComponentIRs room;
        for (auto& component : room)
            component = impulseAt (200000, position);
        return room;
    };

    struct Case { const char* what; bool modeChange; int blockSize; bool built; int heardTap; };
    const Case cases[] = {
        { "memory for the rebuild: B, rebuilt",             false, 128,  true,  200 },
        { "no memory for a mode change: B as it was",       true,  256,  false, 200 },
        { "no memory for shorter blocks: B as it was",      false, 128,  false, 200 },
        { "no memory for longer blocks: silence",           false, 1024, false, -1 },
    };

    for (const auto& c : cases)
    {
        RoomConvolver convolver (Config { single, 256, 0 });
        convolver.prepare ({ 48000.0, 256, 2 });
        convolver.setTargetWeights (weights);
        convolver.commitRoom (convolver.buildRoom (roomWithTapAt (100), weights));
        convolver.queueRoom (convolver.buildRoom (roomWithTapAt (200), weights));

        bool built = ! c.built;
        {
            const LargeBlock::ScopedRefusal refusal (! c.built);
            EXPECT_NO_THROW (built = c.modeChange ? convolver.configure (Config { single, 512, 0 })
                                                  : convolver.prepare ({ 48000.0, (juce::uint32) c.blockSize, 2 })) << c.what;
        }

        EXPECT_EQ (built, c.built) << c.what;

        // Past the crossfade, an impulse is answered by the room heard.
        juce::AudioBuffer<float> buffer (2, 16384);
        buffer.clear();
        buffer.setSample (0, 8192, 1.0f);
        buffer.setSample (1, 8192, 1.0f);

        for (int start = 0; start < buffer.getNumSamples(); start += c.blockSize)
        {
            juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) start, (size_t) c.blockSize);
            convolver.process (block, block);
        }

        const auto latency = convolver.getLatencySamples();
        for (int tap : { 100, 200 })
            EXPECT_NEAR (buffer.getSample (0, 8192 + tap + latency), tap == c.heardTap ? 1.0f : 0.0f, 1e-5f) << c.what << ", tap " << tap;
    }
}

TEST (RoomLoading, APrepareRefusedItsMemoryIsReportedAndTheHostKeepsRunning)
{
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    const auto errorsBefore = processor.diagnosticLog.countEntriesWithLevel (DiagnosticLog::error);

    {
        const LargeBlock::ScopedRefusal refusal (true);
        EXPECT_NO_THROW (processor.prepareToPlay (44100.0, 2048));
    }

    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return processor.diagnosticLog.countEntriesWithLevel (DiagnosticLog::error) > errorsBefore; }));
    EXPECT_TRUE (processor.diagnosticLog.entries.back().message.startsWith ("Not enough memory to rebuild the room"))
        << processor.diagnosticLog.entries.back().message;

    auto buffer = impulseAt (2048, 0);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));

    processor.releaseResources();
}

TEST (RoomLoading, AWorkersRoomRefusedTheMemoryWhenTakenUpChangesNothingAndSaysSo)
{
    // The worker built a room before a prepare gave the engines a new block size: taking it up
    // builds it again, and that is refused. The room that plays is the one the window names and
    // the state saves, and the notice says what was not loaded.
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    const auto room = processor.currentRoomId;
    const auto version = processor.roomVersion.load();

    auto result = LumiscaAudioProcessor::loadRoom ("studios:TinRoof", 44100.0);
    ASSERT_TRUE (result.ok);
    result.preparedRoom = processor.rebuildIRSlots (result.impulseResponses, result.hasPositionalIRs);
    processor.prepareToPlay (44100.0, 1024);

    {
        const LargeBlock::ScopedRefusal refusal (true);
        EXPECT_NO_THROW (processor.applyRoomLoadResult (std::move (result)));
    }

    EXPECT_EQ (processor.roomVersion.load(), version) << "no other room plays";
    EXPECT_EQ (processor.currentRoomId, room);
    EXPECT_EQ (processor.getRoomIdentity()->roomId, room) << "the window names the room that plays";
    const auto saved = StateChunkFixtures::savedDocument (processor);
    auto* ref = saved->getChildByName ("ROOM_REF");
    ASSERT_NE (ref, nullptr);
    EXPECT_EQ (ref->getStringAttribute ("bundle") + ":" + ref->getStringAttribute ("room"), room) << "the state saves the room that plays";

    const auto refusalReported = [&]
    {
        return std::any_of (processor.diagnosticLog.entries.begin(), processor.diagnosticLog.entries.end(), [] (const auto& entry)
        {
            return entry.level == DiagnosticLog::error && entry.message.startsWith ("Not enough memory to load TinRoof");
        });
    };
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil (refusalReported)) << "the notice names the room not loaded";
}

TEST (RoomLoading, ARoomRefusedTheMemoryForItsEngineOnTheHostsThreadChangesNothingAndSaysSo)
{
    juce::MemoryBlock state;
    {
        LumiscaAudioProcessor author;
        author.selectRoom ("studios:TinRoof");
        state = StateChunkFixtures::saveState (author);
    }

    struct Case
    {
        const char* what;
        std::function<void (LumiscaAudioProcessor&)> load;
    };

    const Case cases[] =
    {
        { "a prepare at a new rate, which loads the room again", [] (LumiscaAudioProcessor& p) { p.prepareToPlay (48000.0, 512); } },
        { "a restore of another room",                            [&] (LumiscaAudioProcessor& p) { StateChunkFixtures::restore (p, state); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LumiscaAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        const auto room = processor.currentRoomId;
        const auto version = processor.roomVersion.load();

        {
            const LargeBlock::ScopedRefusal refusal (true);
            EXPECT_NO_THROW (c.load (processor));
        }

        EXPECT_EQ (processor.roomVersion.load(), version) << "no other room plays";
        EXPECT_EQ (processor.currentRoomId, room);
        EXPECT_EQ (processor.getRoomIdentity()->roomId, room) << "the window names the room that plays";
        EXPECT_FALSE (processor.restoringState.load());

        const auto refusalReported = [&]
        {
            return std::any_of (processor.diagnosticLog.entries.begin(), processor.diagnosticLog.entries.end(), [] (const auto& entry)
            {
                return entry.level == DiagnosticLog::error && entry.message.startsWith ("Not enough memory to load ");
            });
        };
        EXPECT_TRUE (TestEnvironment::pumpMessagesUntil (refusalReported)) << "the notice names the room not loaded";

        // With memory again, the same step loads and publishes its room.
        c.load (processor);
        EXPECT_EQ (processor.roomVersion.load(), version + 1);
        EXPECT_EQ (processor.getRoomIdentity()->roomId, processor.currentRoomId);
        EXPECT_FALSE (processor.restoringState.load());
    }
}

namespace
{
    /** What a save names as the room: its reference and its samples, as text. */
    using StateChunkFixtures::savedRoomReference;

    bool logHas (const DiagnosticLog& log, const juce::String& text)
    {
        return std::any_of (log.entries.begin(), log.entries.end(), [&] (const auto& entry) { return entry.message.contains (text); });
    }

    /** Plays `ir` as a user IR restored from samples; the Spatialize switch as given. */
    void playEmbeddedUserIR (LumiscaAudioProcessor& processor, const juce::AudioBuffer<float>& ir, double rate, bool spatialise)
    {
        StateChunkFixtures::setRealValue (processor, ParameterIds::spatialiseUserIRs, spatialise ? 1.0f : 0.0f);
        processor.applyRoomLoadResult (processor.spatialiseUserIR ("Vault", ir, rate, processor.currentSampleRate));
        ASSERT_TRUE (processor.currentRoomId.startsWith ("user:")) << processor.currentRoomId;
    }
}

TEST (RoomLoading, AUserIRRestoredWithoutTheMemoryForItsEngineStaysInWhatTheHostSaves)
{
    // The state's user IR loads, but its engine is refused: the room that played plays on, and
    // every save names the user IR (its path, or its samples) until another room is picked.
    TemporaryFolder temp;
    const auto ir = StateChunkFixtures::makeResponse (2, 22050, 44100.0);
    const auto wav = StateChunkFixtures::writeWav (temp.folder.getChildFile ("Crypt.wav"), ir, 44100.0);

    struct Case { const char* what; std::function<void (LumiscaAudioProcessor&)> play; };
    const Case cases[] =
    {
        { "by its path",     [&] (LumiscaAudioProcessor& p) { p.applyRoomLoadResult (p.importUserIR (wav.getFullPathName(), p.currentSampleRate)); } },
        { "as its samples",  [&] (LumiscaAudioProcessor& p) { playEmbeddedUserIR (p, ir, 44100.0, false); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryBlock state;
        juce::String named;
        {
            // Without Spatialize, only the engine asks for large blocks.
            LumiscaAudioProcessor author;
            StateChunkFixtures::setRealValue (author, ParameterIds::spatialiseUserIRs, 0.0f);
            c.play (author);
            ASSERT_TRUE (author.currentRoomId.startsWith ("user:")) << author.currentRoomId;
            state = StateChunkFixtures::saveState (author);
            named = savedRoomReference (author);
        }

        LumiscaAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        const auto previous = processor.currentRoomId;

        {
            const LargeBlock::ScopedRefusal refusal (true);
            EXPECT_NO_THROW (StateChunkFixtures::restore (processor, state));
        }

        EXPECT_EQ (processor.currentRoomId, previous) << "the room that played plays on";
        EXPECT_EQ (processor.getRoomIdentity()->roomId, previous);
        EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return logHas (processor.diagnosticLog, "Not enough memory to load"); }));
        EXPECT_TRUE (savedRoomReference (processor) == named) << "the host saves the user IR, not " << savedRoomReference (processor).substring (0, 100);

        processor.prepareToPlay (48000.0, 512);
        EXPECT_TRUE (savedRoomReference (processor) == named) << "a reload at a new rate is no new pick";

        processor.selectRoom ("studios:TinRoof");
        EXPECT_TRUE (savedRoomReference (processor).contains ("TinRoof")) << "until another room is picked";
    }
}

TEST (RoomLoading, AUserIRsSamplesRefusedTheMemoryOnTheirWayAreNeverLostAndNothingThrows)
{
    // Every step that used to copy a playing user IR's samples (up to 15 MB), with the system
    // out of memory: the host and the message loop see no exception, what plays is what the
    // window names, the samples stay in what the host saves, and the notice says what failed.
    const auto ir = StateChunkFixtures::makeResponse (2, 22050, 44100.0);

    struct Case
    {
        const char* what;
        bool spatialise;
        std::function<void (LumiscaAudioProcessor&)> step;
        const char* notice;
    };

    const Case cases[] =
    {
        { "a prepare at a new rate", false,
          [] (LumiscaAudioProcessor& p) { p.prepareToPlay (48000.0, 512); },
          "Not enough memory to load Vault again. It plays on as it was" },
        { "the Spatialize switch followed on the message thread", true,
          [] (LumiscaAudioProcessor& p)
          {
              StateChunkFixtures::setRealValue (p, ParameterIds::spatialiseUserIRs, 0.0f);
              TestEnvironment::pumpMessagesFor (300);
          },
          "The Spatialize switch could not be applied to Vault (not enough memory" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LumiscaAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        playEmbeddedUserIR (processor, ir, 44100.0, c.spatialise);
        const auto named = savedRoomReference (processor);
        const auto room = processor.currentRoomId;

        {
            const LargeBlock::ScopedRefusal refusal (true);
            EXPECT_NO_THROW (c.step (processor));
            EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return logHas (processor.diagnosticLog, c.notice); }, 10000))
                << processor.diagnosticLog.entries.back().message;
        }

        EXPECT_EQ (processor.currentRoomId, room) << "the user IR plays on";
        EXPECT_EQ (processor.getRoomIdentity()->roomId, room);
        EXPECT_TRUE (savedRoomReference (processor) == named) << "the samples are saved, not " << savedRoomReference (processor).substring (0, 100);
    }
}

TEST (RoomLoading, AUserIRTakenOverIsSharedWithSyncedInstancesWhateverMemoryIsLeft)
{
    // The room's engine was built on the worker and is taken up without a rebuild; what is left
    // of the application (the payload for synced instances, the window's call, the broadcast)
    // asks for no copy of the samples, so it all happens.
    const auto ir = StateChunkFixtures::makeResponse (2, 22050, 44100.0);
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);

    auto result = processor.spatialiseUserIR ("Vault", ir, 44100.0, processor.currentSampleRate);
    ASSERT_TRUE (result.ok);
    result.roomSampleRate = processor.currentSampleRate;
    result.preparedRoom = processor.rebuildIRSlots (result.impulseResponses, result.hasPositionalIRs);

    bool loaded = false;
    processor.onRoomLoaded = [&] (bool ok) { loaded = ok; };

    {
        const LargeBlock::ScopedRefusal refusal (true);
        EXPECT_NO_THROW (processor.applyRoomLoadResult (std::move (result)));
    }

    EXPECT_TRUE (loaded) << "the window hears of the new room";
    EXPECT_EQ (processor.getRoomIdentity()->roomId, processor.currentRoomId);
    ASSERT_TRUE (processor.currentRoomId.startsWith ("user:"));

    const auto payload = TessvaneDSP::SharedResources::getSharedRoomPayload();
    ASSERT_NE (payload, nullptr);
    EXPECT_EQ (payload->roomId, processor.currentRoomId);
    ASSERT_NE (payload->userIRData, nullptr);
    ASSERT_EQ (payload->userIRData->getNumSamples(), ir.getNumSamples());
    EXPECT_EQ (std::memcmp (payload->userIRData->getReadPointer (1), ir.getReadPointer (1), sizeof (float) * (size_t) ir.getNumSamples()), 0);
    processor.onRoomLoaded = nullptr;
}

namespace
{
    /** What a step run with memory refused did: whether anything escaped it (into the host, or
        the message loop), and how many allocations were refused (-1: not counted). */
    struct Refused
    {
        bool escaped = false;
        int allocations = -1;
    };

    template <typename Step>
    bool escapes (Step&& step)
    {
        try
        {
            step();
            return false;
        }
        catch (...)
        {
            return true;
        }
    }

    bool logHasError (const DiagnosticLog& log, const juce::String& text)
    {
        return std::any_of (log.entries.begin(), log.entries.end(), [&] (const auto& entry)
        {
            return entry.level >= DiagnosticLog::warning && entry.message.contains (text);
        });
    }
}

TEST (MemoryRefusal, EachAllocationRefusedOnTheWayChangesNothingThatPlaysOrIsSavedAndIsToldInWords)
{
    // One row for each step that asks for memory where an exception would end the process or
    // reach the host: on the room-loading worker, in the lock let go from a destructor, in a save
    // on the host's thread, on the included files' thread. Refused its memory, nothing escapes,
    // the user IR that played plays on, the host saves what it saved before (or, when the samples
    // cannot be encoded, their reference and shape), and the notification log says what failed.
    const auto ir = StateChunkFixtures::makeResponse (2, 22050, 44100.0);
    juce::MemoryBlock savedUnderRefusal;
    std::unique_ptr<juce::XmlElement> savedWithoutSamples;

    struct Case
    {
        const char* what;
        std::function<Refused (LumiscaAudioProcessor&)> step;
        const char* notice;
        bool inSharedLog;   // the notice is the process's, not the instance's
        std::function<void (LumiscaAudioProcessor&)> check;
    };

    const Case cases[] =
    {
        { "a convolver mode's rebuild on the room-loading worker",
          [] (LumiscaAudioProcessor& p)
          {
              const auto mode = p.convolverModeIndex;
              Refused refused;

              {
                  const LargeBlock::ScopedRefusal noMemory (true);
                  TessvaneDSP::SharedResources::setSetting ("convolver_mode", "U2048");
                  refused.escaped = escapes ([&] { p.applyConvolverModeSetting(); });

                  // The worker builds while the memory is refused.
                  TestEnvironment::pumpMessagesUntil ([&] { return logHasError (p.diagnosticLog, "new convolver mode"); }, 20000);
              }

              TessvaneDSP::SharedResources::setSetting ("convolver_mode", "T8192");
              EXPECT_EQ (p.convolverModeIndex, mode) << "the mode in force stays";
              return refused;
          },
          "Not enough memory to rebuild the room for the new convolver mode. It plays on as it was", false, {} },

        { "a room picked in the browser, asked of the worker",
          [] (LumiscaAudioProcessor& p)
          {
              const juce::String picked ("studios:TinRoof");
              const RefusedAllocations::Scope noMemory;
              const auto escaped = escapes ([&] { p.requestRoomLoad (picked); });
              return Refused { escaped, noMemory.getRefusedCount() };
          },
          "Not enough memory to load the room that was picked", false,
          [] (LumiscaAudioProcessor& p) { EXPECT_FALSE (p.isRoomLoadPending()) << "no pick waits that never arrives"; } },

        { "a load handed on by the room-loading worker",
          [] (LumiscaAudioProcessor& p)
          {
              // The worker's load (a room that cannot be read) is refused the memory to reach
              // the message thread once: it is made again, and the pick arrives.
              std::atomic<std::thread::id> worker {};
              std::atomic<bool> armed { false };
              std::atomic<int> loads { 0 };
              p.roomLoaderOverride = [&] (const RoomLoadRequest& request)
              {
                  RoomLoadResult result;
                  result.roomId = request.roomId;
                  result.errorText = "Room not readable: " + request.roomId;

                  if (loads++ == 0)
                  {
                      worker = std::this_thread::get_id();
                      while (! armed.load())
                          std::this_thread::yield();
                  }

                  return result;
              };

              p.requestRoomLoad ("studios:TinRoof");
              EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return worker.load() != std::thread::id(); }));

              Refused refused;
              {
                  const RefusedAllocations::Scope noMemory (worker.load(), 1);
                  armed = true;
                  EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return ! p.isRoomLoadPending(); }, 20000)) << "the pick arrives";
                  refused.allocations = noMemory.getRefusedCount();
              }

              EXPECT_EQ (loads.load(), 2) << "made again once";
              p.roomLoaderOverride = nullptr;
              return refused;
          },
          "Room not readable: studios:TinRoof", false, {} },

        { "the room lock let go with a call waiting for it",
          [] (LumiscaAudioProcessor& p)
          {
              // While a room (one not found) is applied on this thread, a convolver mode asked
              // for on another finds the lock held and waits for it; letting the lock go hands
              // it on.
              std::optional<RefusedAllocations::Scope> noMemory;
              p.convolverModeIndex = 0;
              p.onRoomLoaded = [&] (bool)
              {
                  std::thread ([&] { p.applyConvolverModeSetting (false); }).join();
                  noMemory.emplace();
              };

              Refused refused;
              refused.escaped = escapes ([&] { p.selectRoom ("studios:NoSuchRoom"); });
              refused.allocations = noMemory.has_value() ? noMemory->getRefusedCount() : 0;
              noMemory.reset();
              p.onRoomLoaded = nullptr;
              return refused;
          },
          "Not enough memory for a moment to hand on a room change", false,
          [] (LumiscaAudioProcessor& p)
          {
              EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return p.convolverModeIndex != 0; })) << "the waiting call ran";
          } },

        { "a save that cannot encode the user IR's samples",
          [&] (LumiscaAudioProcessor& p)
          {
              juce::MemoryBlock state;
              Refused refused;

              {
                  const RefusedAllocations::Scope noMemory (100000);   // the samples' text: 235 kB
                  refused.escaped = escapes ([&] { p.getStateInformation (state); });
                  refused.allocations = noMemory.getRefusedCount();
              }

              savedWithoutSamples = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
              return refused;
          },
          "Not enough memory to save the user IR's samples", false,
          [&] (LumiscaAudioProcessor&)
          {
              ASSERT_NE (savedWithoutSamples, nullptr) << "the rest of the state is saved";
              auto* ref = savedWithoutSamples->getChildByName ("ROOM_REF");
              auto* data = savedWithoutSamples->getChildByName ("IR_DATA");
              ASSERT_TRUE (ref != nullptr && data != nullptr);
              EXPECT_EQ (ref->getStringAttribute ("type"), "user");
              EXPECT_EQ (data->getIntAttribute ("samples"), 22050);
              EXPECT_TRUE (data->getAllSubText().isEmpty());
          } },

        { "a save refused all its memory",
          [&] (LumiscaAudioProcessor& p)
          {
              savedUnderRefusal.replaceAll ("the host's", 10);
              const RefusedAllocations::Scope noMemory;
              const auto escaped = escapes ([&] { p.getStateInformation (savedUnderRefusal); });
              return Refused { escaped, noMemory.getRefusedCount() };
          },
          "Not enough memory to save the plug-in's state", false,
          [&] (LumiscaAudioProcessor&)
          {
              EXPECT_EQ (savedUnderRefusal.toString(), "the host's") << "no half state is given to the host";
          } },

        { "the included files' copy on its thread",
          [] (LumiscaAudioProcessor&)
          {
              // A machine-wide folder and a user's folder of this row's own, for a copy that
              // starts: its first allocation is refused.
              const auto root = TestEnvironment::getHome().getChildFile ("refused copy");
              root.getChildFile ("common").getChildFile ("Lumisca").createDirectory();
              Refused refused;

              {
                  const EnvironmentVariable::Scoped common (UserDataFolder::commonRootVariable, root.getChildFile ("common").getFullPathName());
                  const EnvironmentVariable::Scoped user (UserDataFolder::rootVariable, root.getChildFile ("user").getFullPathName());
                  const RefusedAllocations::Scope noMemory ("Lumisca included files", 1);
                  IncludedFilesCopy::requestInBackground();
                  EXPECT_TRUE (IncludedFilesCopy::waitUntilIdle (60000));
                  refused.allocations = noMemory.getRefusedCount();
              }

              root.deleteRecursively();
              return refused;
          },
          "Not enough memory to copy the included rooms and manual", true,
          [] (LumiscaAudioProcessor&)
          {
              TessvaneDSP::SharedResources::getDiagnosticLog().removeCategory (IncludedFilesCopy::logCategory);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LumiscaAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        playEmbeddedUserIR (processor, ir, 44100.0, false);
        const auto room = processor.currentRoomId;
        const auto named = savedRoomReference (processor);

        const auto refused = c.step (processor);
        EXPECT_FALSE (refused.escaped) << "nothing escapes";
        EXPECT_NE (refused.allocations, 0) << "the memory was refused";

        const auto& log = c.inSharedLog ? TessvaneDSP::SharedResources::getDiagnosticLog() : processor.diagnosticLog;
        EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return logHasError (log, c.notice); })) << "the notice says so";

        if (c.check != nullptr)
            c.check (processor);

        EXPECT_EQ (processor.currentRoomId, room) << "the user IR plays on";
        EXPECT_EQ (processor.getRoomIdentity()->roomId, room);
        EXPECT_TRUE (savedRoomReference (processor) == named) << "the host saves what it did";
    }
}
