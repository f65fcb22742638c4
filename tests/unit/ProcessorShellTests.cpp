/*
 * Pins down what a host sees of the processor: its parameters, fixed answers, bus layouts, bypass,
 * release and saved state. The ProcessorShell tests each build their own processor, so no state
 * passes between them. Those that play audio call prepareToPlay first, then push blocks through
 * and inspect the output or the public fields. The last test needs no processor and checks the
 * lookup between convolver mode names and numbers.
 */
#include "core/LumiscaAudioProcessor.h"
#include "tests/support/BlockPlayback.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/StateChunkFixtures.h"

#include <gtest/gtest.h>

namespace
{
    // One row of the expected table; start and end are real values too, not the 0 to 1 scale a
    // host uses.
    struct ParameterExpectation
    {
        const char* id;
        const char* name;
        float defaultValue;   // real value
        float start, end;
    };

    // Row i is compared with parameter i, so the order here is part of the check. A new parameter
    // needs a row at its own position and a higher count in the test below. Switches run from 0 to
    // 1, and the choice parameter from 0 to its last index, 3.
    const ParameterExpectation expectedParameters[] =
    {
        { "monoInput",            "Mono Input",             1.0f,     0.0f,   1.0f },
        { "gainCompensation",     "Gain Compensation",      0.0f,     0.0f,   3.0f },
        { "overallDistanceDelay", "Overall Distance Delay", 1.0f,     0.0f,   1.0f },
        { "stereoDistanceDelay",  "Stereo Distance Delay",  1.0f,     0.0f,   1.0f },
        { "distanceAttenuate",    "Distance Attenuate",     1.0f,     0.0f,   1.0f },
        { "earlyLateMix",         "Early/Late Mix",         0.5f,     0.0f,   1.0f },
        { "sourceLocationX",      "Source Location X",      0.0f,    -1.0f,   1.0f },
        { "sourceLocationY",      "Source Location Y",      0.0f,     0.0f,   1.0f },
        { "roomLCFreq",           "Room Low Cut",           20.0f,   20.0f,   2000.0f },
        { "roomHCFreq",           "Room High Cut",          20000.0f, 200.0f, 20000.0f },
        { "reverbTime",           "Reverb Time",            1.0f,     0.01f,  1.0f },
        { "fadeTime",             "Fade Time",              6.0f,     1.0f,   1000.0f },
        { "bpmReverbTime",        "BPM Reverb Time",        64.0f,    0.25f,  64.0f },
        { "bpmLock",              "BPM Lock",               0.0f,     0.0f,   1.0f },
        { "spatialiseUserIRs",    "Spatialise User IRs",    1.0f,     0.0f,   1.0f },
        { "userIRWidth",          "User IR Width",          12.0f,    5.0f,   20.0f },
        { "userIRDepth",          "User IR Depth",          12.0f,    5.0f,   20.0f },
    };

    // Builds a layout with exactly one input and one output bus, which differs from an empty
    // layout with no buses at all.
    juce::AudioProcessor::BusesLayout makeLayout (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return layout;
    }
}

TEST (ProcessorShell, SeventeenParametersInLayoutOrderWithNamesRangesAndDefaults)
{
    LumiscaAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Stops the test on a wrong count, since the loop would otherwise index past the end of one of
    // the lists.
    ASSERT_EQ (params.size(), 17);

    for (int i = 0; i < 17; ++i)
    {
        const auto& expected = expectedParameters[i];
        // The processor hands out base class pointers; the id and the range exist only on the
        // ranged type.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), expected.id);
        EXPECT_EQ (param->getName (100), expected.name);
        EXPECT_TRUE (param->isAutomatable());
        // getDefaultValue is on the 0 to 1 scale and has to be converted back. The trip through a
        // skewed range costs some precision, hence the wider tolerance than for the range ends.
        EXPECT_NEAR (param->convertFrom0to1 (param->getDefaultValue()), expected.defaultValue, 1e-3f) << expected.id;
        EXPECT_NEAR (param->getNormalisableRange().start, expected.start, 1e-6f) << expected.id;
        EXPECT_NEAR (param->getNormalisableRange().end, expected.end, 1e-6f) << expected.id;
        // The raw value is already a real value, so this shows that a new processor starts at its
        // defaults.
        EXPECT_NEAR (processor.parameters.getRawParameterValue (expected.id)->load(), expected.defaultValue, 1e-3f);
    }

    EXPECT_EQ (processor.parameters.state.getType().toString(), "Lumisca");
}

TEST (ProcessorShell, SkewedRangesMatchTheirMidpoints)
{
    LumiscaAudioProcessor processor;
    // With skew s, the middle of the knob sits at start + (end - start) * 0.5^(1/s).
    struct Case { const char* id; float skew; };
    // For roomLCFreq, skew 0.5 gives 0.5^2 = 0.25, so the middle of the knob is 20 + 1980 * 0.25 =
    // 515.
    for (auto c : { Case { "roomLCFreq", 0.5f }, Case { "roomHCFreq", 0.5f }, Case { "reverbTime", 0.4f }, Case { "fadeTime", 0.35f } })
    {
        auto* param = processor.parameters.getParameter (c.id);
        const auto& range = processor.parameters.getParameterRange (c.id);
        EXPECT_FLOAT_EQ (range.skew, c.skew) << c.id;
        EXPECT_FALSE (range.symmetricSkew) << c.id;
        const auto expectedMid = range.start + (range.end - range.start) * std::pow (0.5f, 1.0f / c.skew);
        // convertFrom0to1 snaps to the range's interval, so the expected value is snapped as well
        // and may differ by one interval at most.
        EXPECT_NEAR (param->convertFrom0to1 (0.5f), range.snapToLegalValue (expectedMid), range.interval) << c.id;
    }
}

TEST (ProcessorShell, GainCompensationChoices)
{
    LumiscaAudioProcessor processor;
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("gainCompensation"));
    ASSERT_NE (choice, nullptr);
    // The order matters: the parameter's value is an index into this list, so 2 means Match Input.
    EXPECT_EQ (choice->choices, juce::StringArray ({ "Off", "Match Zero Distance", "Match Input", "Match Dry" }));
}

TEST (ProcessorShell, FixedAnswers)
{
    LumiscaAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Lumisca");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // The flag is already set after construction, before any prepareToPlay; only the release test
    // below sees it cleared.
    EXPECT_TRUE (processor.prepared);
}

TEST (ProcessorShell, AcceptsOnlyStereoInAndOut)
{
    LumiscaAudioProcessor processor;
    using Set = juce::AudioChannelSet;

    EXPECT_TRUE (processor.isBusesLayoutSupported (makeLayout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (makeLayout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (makeLayout (Set::stereo(), Set::mono())));
    // Matching input and output is not enough: both sides must be stereo.
    EXPECT_FALSE (processor.isBusesLayoutSupported (makeLayout (Set::create5point1(), Set::create5point1())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (makeLayout (Set::disabled(), Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported ({}));
}

// Bypass starts at block 40, but the exact comparison starts at block 48. Those 8 blocks are 512
// samples, just past the 480 that 10 ms takes at 48 kHz.
TEST (ProcessorShell, BypassKeepsTheLatencyAndSwitchesWithoutAClick)
{
    // A tone through 40 active, 60 bypassed and 40 active blocks of 64 samples.
    constexpr int blockSize = 64, blocks = 140;
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);
    const auto latency = processor.getLatencySamples();
    // With no latency, the comparison further down could not tell a delayed copy from a direct
    // one.
    ASSERT_GT (latency, 0);

    juce::AudioBuffer<float> input (2, blockSize * blocks), output (2, blockSize * blocks);
    // The right channel runs one radian ahead, so swapped channels would fail the comparison.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 441.0f * (float) i / 48000.0f + (float) ch));

    juce::MidiBuffer midi;
    auto isBypassed = [] (int b) { return b >= 40 && b < 100; };

    for (int b = 0; b < blocks; ++b)
    {
        // Processing happens in place, so each block is a copy and the input stays intact for the
        // later comparison.
        juce::AudioBuffer<float> block (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, b * blockSize, blockSize);

        // Planted before every block, so that a zero afterwards proves this very call reset the
        // meter.
        processor.meterPeak[meterOutput][1] = 0.7f;

        if (isBypassed (b))
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);

        EXPECT_EQ (processor.bypassed.load(), isBypassed (b));
        if (isBypassed (b))
            EXPECT_EQ (processor.meterPeak[meterOutput][1], 0.0f) << "meters reset while bypassed";

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }

    // Bypassed blocks count as well, so the total is all 140.
    EXPECT_EQ (processor.processedBlockCount.load(), blocks);

    // Once the 10 ms switch has passed, bypassed output is the input `latency` samples late, bit for bit.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 48 * blockSize; i < 100 * blockSize; ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i - latency)) << "sample " << i;

    // Switching either way fades: no step much larger than the processed or bypassed tone's own.
    auto largestStep = [&] (int firstBlock, int endBlock)
    {
        return BlockPlayback::largestStep (output, firstBlock * blockSize, endBlock * blockSize);
    };

    // Both stretches lie well away from the switches at blocks 40 and 100; the larger step of the
    // two is the yardstick.
    const auto steady = juce::jmax (largestStep (30, 40), largestStep (60, 90));
    // Each window opens one block before its switch, so the seam between the two blocks is
    // measured too.
    EXPECT_LT (largestStep (39, 50), steady * 1.5f);
    EXPECT_LT (largestStep (99, 110), steady * 1.5f);
}

TEST (ProcessorShell, ReleaseResourcesClearsPrepared)
{
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    EXPECT_TRUE (processor.prepared);
    processor.releaseResources();
    EXPECT_FALSE (processor.prepared);
}

TEST (ProcessorShell, NoTimerRunsWithoutAWindowAndChangesStillReachTheSavedState)
{
    LumiscaAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    BlockPlayback::playInBlocks (processor, juce::AudioBuffer<float> (2, 48000), 512);
    // This call takes the 0 to 1 scale. The mix itself runs from 0 to 1, so 0.25 is also the real
    // value expected in the saved state.
    processor.parameters.getParameter ("earlyLateMix")->setValueNotifyingHost (0.25f);
    BlockPlayback::playInBlocks (processor, juce::AudioBuffer<float> (2, 4800), 512);
    // The saved state is read only after the processor has settled; a timeout ends the test here.
    ASSERT_TRUE (StateChunkFixtures::settle (processor));

    // The parameter state's flush timer is the only juce::Timer a processor owns; the state
    // object inherits it privately, so it is reached through an explicit cast.
    EXPECT_FALSE (((juce::Timer&) processor.parameters).isTimerRunning());

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // Yields null when the data is not in JUCE's binary XML form, so it is checked before use.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    auto* mix = xml->getChildByAttribute ("id", "earlyLateMix");
    ASSERT_NE (mix, nullptr);
    EXPECT_FLOAT_EQ ((float) mix->getDoubleAttribute ("value"), 0.25f);
}

TEST (ConvolverModes, NamesNumbersAndFallback)
{
    EXPECT_EQ (getConvolverModeName (1), "U256");
    EXPECT_EQ (getConvolverModeName (8), "T8192");
    EXPECT_EQ (getConvolverModeName (11), "T8192LL64");
    // Mode numbers start at 1, so 0 and 12 fall just outside either end of the table.
    EXPECT_EQ (getConvolverModeName (0), "Unknown");
    EXPECT_EQ (getConvolverModeName (12), "Unknown");

    EXPECT_EQ (findConvolverMode ("T8192LL128").modeNumber, 10);
    // The lookup is case sensitive. A name without an exact match, the empty one included, falls
    // back to mode 8, T8192.
    EXPECT_EQ (findConvolverMode ("t8192ll128").modeNumber, 8);
    EXPECT_EQ (findConvolverMode ("").modeNumber, 8);

    // Mode n sits at index n - 1, so modes must stay sorted and without gaps.
    for (int i = 0; i < numConvolverModes; ++i)
        EXPECT_EQ (getConvolverModeTable()[i].modeNumber, i + 1);
}
