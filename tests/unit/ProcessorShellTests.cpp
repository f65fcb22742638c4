#include "core/LumiscaAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
    struct ParameterExpectation
    {
        const char* id;
        const char* name;
        float defaultValue;   // real value
        float start, end;
    };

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
    ASSERT_EQ (params.size(), 17);

    for (int i = 0; i < 17; ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), expected.id);
        EXPECT_EQ (param->getName (100), expected.name);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_NEAR (param->convertFrom0to1 (param->getDefaultValue()), expected.defaultValue, 1e-3f) << expected.id;
        EXPECT_NEAR (param->getNormalisableRange().start, expected.start, 1e-6f) << expected.id;
        EXPECT_NEAR (param->getNormalisableRange().end, expected.end, 1e-6f) << expected.id;
        EXPECT_NEAR (processor.parameters.getRawParameterValue (expected.id)->load(), expected.defaultValue, 1e-3f);
    }

    EXPECT_EQ (processor.parameters.state.getType().toString(), "Lumisca");
}

TEST (ProcessorShell, SkewedRangesMatchTheirMidpoints)
{
    LumiscaAudioProcessor processor;
    // With skew s, the middle of the knob sits at start + (end - start) * 0.5^(1/s).
    struct Case { const char* id; float skew; };
    for (auto c : { Case { "roomLCFreq", 0.5f }, Case { "roomHCFreq", 0.5f }, Case { "reverbTime", 0.4f }, Case { "fadeTime", 0.35f } })
    {
        auto* param = processor.parameters.getParameter (c.id);
        const auto& range = processor.parameters.getParameterRange (c.id);
        EXPECT_FLOAT_EQ (range.skew, c.skew) << c.id;
        EXPECT_FALSE (range.symmetricSkew) << c.id;
        const auto expectedMid = range.start + (range.end - range.start) * std::pow (0.5f, 1.0f / c.skew);
        EXPECT_NEAR (param->convertFrom0to1 (0.5f), range.snapToLegalValue (expectedMid), range.interval) << c.id;
    }
}

TEST (ProcessorShell, GainCompensationChoices)
{
    LumiscaAudioProcessor processor;
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("gainCompensation"));
    ASSERT_NE (choice, nullptr);
    EXPECT_EQ (choice->choices, juce::StringArray ({ "Off", "Match Zero Distance", "Match Input", "Match Dry" }));
}

TEST (ProcessorShell, FixedAnswers)
{
    LumiscaAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Lumisca");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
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
    EXPECT_TRUE (processor.prepared);
}

TEST (ProcessorShell, AcceptsOnlyStereoInAndOut)
{
    LumiscaAudioProcessor processor;
    using Set = juce::AudioChannelSet;

    EXPECT_TRUE (processor.isBusesLayoutSupported (makeLayout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (makeLayout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (makeLayout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (makeLayout (Set::create5point1(), Set::create5point1())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (makeLayout (Set::disabled(), Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported ({}));
}

TEST (ProcessorShell, BypassedBlocksLeaveAudioAndResetMeters)
{
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample (0, i, std::sin ((float) i));
        buffer.setSample (1, i, std::cos ((float) i));
    }
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;

    processor.meterPeak[meterOutput][1] = 0.7f;
    processor.meterRmsSmoothed[meterInput][0] = 0.3f;
    processor.processBlockBypassed (buffer, midi);

    EXPECT_TRUE (processor.bypassed);
    EXPECT_EQ (processor.processedBlockCount.load(), 1);
    EXPECT_EQ (processor.meterPeak[meterOutput][1], 0.0f);
    EXPECT_EQ (processor.meterRmsSmoothed[meterInput][0], 0.0f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));

    processor.processBlock (buffer, midi);
    EXPECT_FALSE (processor.bypassed);
    EXPECT_EQ (processor.processedBlockCount.load(), 2);
}

TEST (ProcessorShell, ReleaseResourcesClearsPrepared)
{
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    EXPECT_TRUE (processor.prepared);
    processor.releaseResources();
    EXPECT_FALSE (processor.prepared);
}

TEST (ConvolverModes, NamesNumbersAndFallback)
{
    EXPECT_EQ (getConvolverModeName (1), "U256");
    EXPECT_EQ (getConvolverModeName (8), "T8192");
    EXPECT_EQ (getConvolverModeName (11), "T8192LL64");
    EXPECT_EQ (getConvolverModeName (0), "Unknown");
    EXPECT_EQ (getConvolverModeName (12), "Unknown");

    EXPECT_EQ (findConvolverMode ("T8192LL128").modeNumber, 10);
    EXPECT_EQ (findConvolverMode ("t8192ll128").modeNumber, 8);
    EXPECT_EQ (findConvolverMode ("").modeNumber, 8);

    for (int i = 0; i < numConvolverModes; ++i)
        EXPECT_EQ (getConvolverModeTable()[i].modeNumber, i + 1);
}
