#include "core/LumiscaAudioProcessor.h"
#include "core/RoomLoadResult.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/StateChunkFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <utility>
#include <thread>

using namespace StateChunkFixtures;

namespace
{
    struct TempFolder
    {
        TempFolder()   { folder.createDirectory(); }
        ~TempFolder()  { folder.deleteRecursively(); }
        juce::File folder = juce::File::createTempFile ("spatialise");
    };

    bool playsPositionalSet (LumiscaAudioProcessor& processor)
    {
        return processor.getRoomImpulseResponses()->a.getNumSamples() > 0;
    }

    /** Sets the switch as a host's automation does: from a thread of its own. */
    void automateSwitch (LumiscaAudioProcessor& processor, bool on)
    {
        std::thread host ([&] { setRealValue (processor, ParameterIds::spatialiseUserIRs, on ? 1.0f : 0.0f); });
        host.join();
    }

    /** Waits until the room that plays, and the one published, has (or lacks) its positional set
        with no load on its way. */
    bool waitForForm (LumiscaAudioProcessor& processor, bool positional)
    {
        return TestEnvironment::pumpMessagesUntil ([&]
        {
            return ! processor.isRoomLoadPending() && processor.hasPositionalIRs.load() == positional
                   && playsPositionalSet (processor) == positional;
        }, 20000);
    }

    /** Loads the WAV file as the user IR and waits until it plays, spatialised. */
    void playUserIR (LumiscaAudioProcessor& processor, const juce::File& wav)
    {
        processor.requestUserIRLoad (wav);
        EXPECT_TRUE (waitForForm (processor, true));
        EXPECT_TRUE (processor.currentRoomId.startsWith ("user:")) << processor.currentRoomId;
    }

    /** The state of a processor that plays the WAV file as its user IR, and that user IR's id. */
    std::pair<juce::MemoryBlock, juce::String> stateWithUserIR (const juce::File& wav)
    {
        LumiscaAudioProcessor author;
        playUserIR (author, wav);
        return { saveState (author), author.currentRoomId };
    }

    /** What a save names as the room: its reference and its samples, as text. */
    juce::String savedRoomReference (LumiscaAudioProcessor& processor)
    {
        const auto xml = savedDocument (processor);
        juce::String text;

        for (auto* tag : { "ROOM_REF", "IR_DATA" })
            if (auto* element = xml->getChildByName (tag))
                text << element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

        return text;
    }

    /** Lets what was asked for run to its end: a reload that should not happen has had its chance. */
    void settle()
    {
        TestEnvironment::pumpMessagesFor (500);
    }
}

//==================================================================================================
TEST (UserIRSpatialiseSwitch, AutomationRebuildsThePlayingUserIRAndTheSavedStateStillNamesIt)
{
    TempFolder temp;
    const auto ir = makeResponse (2, 24000, 48000.0);

    struct Case
    {
        const char* name;
        std::function<void (LumiscaAudioProcessor&)> load;
    };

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
              p.applyRoomLoadResult (p.spatialiseUserIR ("Vault", ir, 48000.0, p.currentSampleRate));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumiscaAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        c.load (processor);
        ASSERT_TRUE (waitForForm (processor, true)) << "the switch starts on";

        const auto room = processor.currentRoomId;
        const auto reference = savedRoomReference (processor);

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
    TempFolder temp;
    const auto wav = writeWav (temp.folder.getChildFile ("Cellar.wav"), makeResponse (2, 24000, 48000.0), 48000.0);

    {
        // A preset of the user IR with the switch off, saved from parameters of its own.
        LumiscaAudioProcessor author;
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
              auto xml = savedDocument (p);

              for (auto* parameter : xml->getChildIterator())
                  if (parameter->getStringAttribute ("id") == ParameterIds::spatialiseUserIRs)
                      parameter->setAttribute ("value", 0.0);

              const auto chunk = makeChunk (*xml);
              std::atomic<bool> restored { false };
              std::thread host ([&] { restore (p, chunk); restored = true; });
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

        const auto version = processor.roomVersion.load();
        c.turnOff (processor);
        EXPECT_TRUE (waitForForm (processor, false));
        settle();
        EXPECT_EQ (processor.roomVersion.load(), version + 1) << "built once";
        EXPECT_FALSE (playsPositionalSet (processor));
    }
}

TEST (UserIRSpatialiseSwitch, AStandInForAMissingUserIRIsLeftAsItIs)
{
    TempFolder temp;
    const auto wav = writeWav (temp.folder.getChildFile ("Gone.wav"), makeResponse (2, 24000, 48000.0), 48000.0);

    const auto state = stateWithUserIR (wav);
    const auto& [chunk, userIR] = state;
    ASSERT_TRUE (wav.deleteFile());

    LumiscaAudioProcessor processor;
    restore (processor, chunk);
    ASSERT_EQ (processor.getPendingRoomId(), userIR);
    const auto room = processor.currentRoomId;
    const auto reference = savedRoomReference (processor);
    const auto version = processor.roomVersion.load();

    for (const auto on : { false, true })
    {
        automateSwitch (processor, on);
        settle();
        EXPECT_EQ (processor.roomVersion.load(), version) << "nothing was loaded";
        EXPECT_EQ (processor.currentRoomId, room);
        EXPECT_EQ (processor.getPendingRoomId(), userIR);
        EXPECT_EQ (savedRoomReference (processor), reference);
    }
}

TEST (UserIRSpatialiseSwitch, AStateRestoredWhileARebuildIsOnItsWayKeepsItsOwnRoom)
{
    TempFolder temp;
    const auto first = writeWav (temp.folder.getChildFile ("First.wav"), makeResponse (2, 24000, 48000.0), 48000.0);
    const auto second = writeWav (temp.folder.getChildFile ("Second.wav"), makeResponse (2, 12000, 48000.0), 48000.0);

    const auto state = stateWithUserIR (second);
    const auto& chunk = state.first;
    const auto& restoredRoom = state.second;

    LumiscaAudioProcessor processor;
    playUserIR (processor, first);

    // The worker holds the rebuild for the switch until the state has been restored.
    std::atomic<bool> restored { false }, rebuildStarted { false };
    processor.roomLoaderOverride = [&] (const RoomLoadRequest& request)
    {
        rebuildStarted = true;

        while (! restored.load())
            std::this_thread::yield();

        return processor.rebuildUserIR (request);
    };

    automateSwitch (processor, false);
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return rebuildStarted.load(); }, 20000));

    std::thread host ([&] { restore (processor, chunk); restored = true; });
    TestEnvironment::pumpMessagesUntil ([&] { return restored.load(); }, 20000);
    host.join();

    ASSERT_TRUE (waitForForm (processor, true)) << "the state brings the switch on";
    settle();
    EXPECT_EQ (processor.currentRoomId, restoredRoom);
    EXPECT_TRUE (playsPositionalSet (processor));
}
