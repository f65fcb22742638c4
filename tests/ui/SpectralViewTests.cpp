/*
 * Drives the two visualizer panels against a real processor, with each panel's timer stopped so
 * that the tests decide when a tick happens. Synthetic rooms go into the processor, and a later
 * tick makes the spectral panel pick them up and analyse them in the background, so messages must
 * be pumped before a result can be checked. The checks read the panels' state, their count of
 * requested repaints and, in one case, the painted pixels.
 */
#include "core/LumiscaAudioProcessor.h"
#include "core/RoomLoadResult.h"
#include "editor/SpacetimeVisualizerPanel.h"
#include "editor/SpectralVisualizerPanel.h"
#include "tests/support/TestEnvironment.h"
#include "ui_kit/FrequencyColourMap.h"

#include <gtest/gtest.h>

namespace
{
    /** A room of one decaying noise response, `seconds` long with that decay time. */
    RoomLoadResult makeRoom (const juce::String& id, float seconds)
    {
        RoomLoadResult result;
        result.ok = true;
        result.roomId = id;
        result.roomSampleRate = 48000.0;
        result.roomSize = { 10.0f, 8.0f, 3.0f };
        result.decaySeconds = seconds;
        result.listenerPosition = { 5.0f, 1.0f };
        result.frontSourcePosition = { 5.0f, 3.0f };
        result.rearSourcePosition = { 2.0f, 6.0f };
        result.hasPositionalIRs = false;

        auto& ir = result.impulseResponses.centre;
        ir.setSize (2, (int) (48000.0f * seconds));
        // The fixed seed gives the same noise on every run.
        juce::Random random (1);
        for (int n = 0; n < ir.getNumSamples(); ++n)
        {
            // exp(-6.9) is about 0.001, so the noise has fallen by 60 dB at the last sample, which
            // matches decaySeconds being the full length.
            const auto v = (random.nextFloat() * 2.0f - 1.0f) * std::exp (-6.9f * (float) n / ir.getNumSamples());
            ir.setSample (0, n, v);
            ir.setSample (1, n, v);
        }

        return result;
    }

    void tick (juce::Timer& panel, int times)
    {
        for (int i = 0; i < times; ++i)
            panel.timerCallback();
    }

    // Each poll ticks before it looks, so a room applied just before the call is noticed first.
    // Both conditions are needed, because a model from the previous room can still be in place
    // while the next one is being analysed.
    bool settle (SpectralVisualizerPanel& panel)
    {
        return TestEnvironment::pumpMessagesUntil ([&]
        {
            panel.timerCallback();
            return panel.getModel().isAnalysed() && ! panel.isAnalysing();
        }, 10000);
    }

    struct Fixture
    {
        Fixture()
        {
            FrequencyColourMap::loadFromJson ("Lumisca Smooth");
            processor.prepareToPlay (48000.0, 512);
            panel.stopTimer();   // the tests tick it themselves
            panel.setBounds (0, 0, 540, 148);
            panel.onAnalysingChanged = [this] (bool busy) { busyCalls.add (busy ? "busy" : "idle"); };
        }

        // Declared before the panel, which is built from it, so it is constructed first and
        // destroyed after it.
        LumiscaAudioProcessor processor;
        SpectralVisualizerPanel panel { processor };
        juce::StringArray busyCalls;
    };
}

TEST (SpectralView, ARoomIsAnalysedInTheBackgroundAndOnlyTheNewestOfTwoRoomsIsKept)
{
    Fixture f;
    ASSERT_TRUE (settle (f.panel));
    EXPECT_EQ (f.busyCalls.joinIntoString (","), "busy,idle");

    // The long room starts its analysis and the tick returns at once; a short room follows.
    f.processor.applyRoomLoadResult (makeRoom ("user:Long.wav", 10.0f));
    f.panel.timerCallback();
    EXPECT_TRUE (f.panel.isAnalysing());
    // 600 would be the long room's own count, 10 s at 60 frames a second; the short room's 0.5 s
    // gives 30.
    EXPECT_NE (f.panel.getModel().getFrameCount(), 600);

    f.processor.applyRoomLoadResult (makeRoom ("user:Short.wav", 0.5f));
    ASSERT_TRUE (settle (f.panel));
    tick (f.panel, 20);
    TestEnvironment::pumpMessagesFor (300);   // a dropped job's late post, if any

    EXPECT_EQ (f.panel.getModel().getFrameCount(), 30);
    EXPECT_FLOAT_EQ (f.panel.getModel().getDecaySeconds(), 0.5f);
    // The two rooms add a single busy and idle pair, as the panel stays busy when the short room
    // replaces the long one.
    EXPECT_EQ (f.busyCalls.joinIntoString (","), "busy,idle,busy,idle");
}

TEST (SpectralView, ActivityFollowsItsOwnCountOfProcessedAudio)
{
    Fixture f;
    ASSERT_TRUE (settle (f.panel));

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    // Even from a full 1.0, a factor of 0.85 per tick leaves about 0.008 after 30 ticks, under the
    // limit.
    tick (f.panel, 30);
    EXPECT_LT (f.panel.getActivity(), 0.01f);

    // The editor's own timer takes the processor's block counter; the view still sees the audio.
    for (int i = 0; i < 5; ++i)
    {
        // The block is silent, so activity has to come from audio being processed, not from its
        // level.
        block.clear();
        f.processor.processBlock (block, midi);
        f.processor.processedBlockCount.exchange (0);
        f.panel.timerCallback();
        EXPECT_EQ (f.panel.getActivity(), 1.0f) << "tick " << i;
    }

    // No block has been processed since the last tick, so the value takes one step down from 1.0.
    f.panel.timerCallback();
    EXPECT_FLOAT_EQ (f.panel.getActivity(), 0.85f);
}

TEST (SpectralView, ALongRoomStillShowsItsFill)
{
    Fixture f;
    // At 60 frames a second, 20 s makes 1200 frames for a panel 540 pixels wide, at most 0.45
    // pixels each.
    f.processor.applyRoomLoadResult (makeRoom ("user:Hall.wav", 20.0f));
    ASSERT_TRUE (settle (f.panel));
    tick (f.panel, 40);

    // At a 20 s span each frame is under half a pixel wide; merged, the fill reaches the floor.
    juce::Image image (juce::Image::RGB, f.panel.getWidth(), f.panel.getHeight(), true);   // on black
    {
        juce::Graphics g (image);
        f.panel.paintEntireComponent (g, true);
    }
    const auto c = f.panel.getContentBounds();
    const auto floorY = c.getY() + c.getHeight() / 2 - 2;
    int filled = 0, columns = 0;

    // Samples one pixel per column along a row just above the middle, in the left half only, where
    // the decay is still strongest.
    for (int x = c.getX() + 2; x < c.getX() + c.getWidth() / 2; ++x, ++columns)
        if (image.getPixelAt (x, floorY).getBrightness() > 0.3f)
            ++filled;

    // Integer arithmetic: of 250 columns, more than 225 must be lit.
    EXPECT_GT (filled, columns * 9 / 10) << filled << " of " << columns;
}

TEST (SpectralView, NothingIsRepaintedWhileNothingChanges)
{
    Fixture f;
    ASSERT_TRUE (settle (f.panel));
    tick (f.panel, 60);   // the zoom has settled and the live columns have died away

    // Earlier ticks have already asked for repaints, so only the difference from here counts.
    const auto before = f.panel.repaintsRequested;
    tick (f.panel, 60);
    EXPECT_EQ (f.panel.repaintsRequested, before);

    auto* mix = f.processor.parameters.getParameter (ParameterIds::earlyLateMix);
    // The host call takes a normalised value, hence the conversion from the parameter's own range.
    mix->setValueNotifyingHost (mix->convertTo0to1 (0.8f));
    tick (f.panel, 1);
    EXPECT_EQ (f.panel.repaintsRequested, before + 1);
}

TEST (SpacetimeView, RepaintsOnlyWhenADrawnValueChanges)
{
    LumiscaAudioProcessor processor;
    SpacetimeVisualizerPanel panel (processor);
    panel.stopTimer();

    tick (panel, 5);
    // The panel is new, so the total is exact: five ticks with no change between them ask for one
    // repaint, and the five after the mix moves add just one more.
    EXPECT_EQ (panel.repaintsRequested, 1);

    auto* mix = processor.parameters.getParameter (ParameterIds::earlyLateMix);
    mix->setValueNotifyingHost (mix->convertTo0to1 (0.2f));
    tick (panel, 5);
    EXPECT_EQ (panel.repaintsRequested, 2);
}
