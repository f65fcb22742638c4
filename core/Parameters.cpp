/*
 * Builds the list of parameters a JUCE AudioProcessorValueTreeState is created from.
 * createParameterLayout adds them one by one, through two local helpers for switches and float
 * ranges, with the single choice parameter built in place. The order of the add calls is the order
 * the layout holds, and ParameterIds::all repeats it, so both lists change together. Ranges and
 * defaults are real values, not normalised ones.
 */
#include "core/Parameters.h"

namespace
{
    using juce::NormalisableRange;

    // The 0 after the id is JUCE's version hint for the parameter, not a default value.
    std::unique_ptr<juce::RangedAudioParameter> makeSwitch (const char* id, const char* name, bool on)
    {
        return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 0 }, name, on);
    }

    // A skew below 1 gives the low end of the range more of the control's travel, and 1 is linear.
    // With 20 to 2000 and skew 0.5, the halfway position gives 20 + 1980 * 0.5^2 = 515 before
    // snapping to the interval.
    std::unique_ptr<juce::RangedAudioParameter> makeFloat (const char* id, const char* name,
                                                           float start, float end, float interval,
                                                           float skew, float defaultValue)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name,
                                                            NormalisableRange<float> { start, end, interval, skew },
                                                            defaultValue);
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    namespace id = ParameterIds;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeSwitch (id::monoInput, "Mono Input", true));
    // The texts stand in the order of GainCompensationMode, whose numbers are the choice indices;
    // the last argument, 0, makes "Off" the default.
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { id::gainCompensation, 0 }, "Gain Compensation",
        juce::StringArray { "Off", "Match Zero Distance", "Match Input", "Match Dry" }, 0));
    layout.add (makeSwitch (id::overallDistanceDelay, "Overall Distance Delay", true));
    layout.add (makeSwitch (id::stereoDistanceDelay, "Stereo Distance Delay", true));
    layout.add (makeSwitch (id::distanceAttenuate, "Distance Attenuate", true));
    layout.add (makeFloat (id::earlyLateMix, "Early/Late Mix", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f));
    layout.add (makeFloat (id::sourceLocationX, "Source Location X", -1.0f, 1.0f, 0.01f, 1.0f, 0.0f));
    layout.add (makeFloat (id::sourceLocationY, "Source Location Y", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f));
    layout.add (makeFloat (id::roomLCFreq, "Room Low Cut", 20.0f, 2000.0f, 10.0f, 0.5f, 20.0f));
    layout.add (makeFloat (id::roomHCFreq, "Room High Cut", 200.0f, 20000.0f, 10.0f, 0.5f, 20000.0f));
    layout.add (makeFloat (id::reverbTime, "Reverb Time", 0.01f, 1.0f, 0.001f, 0.4f, 1.0f));
    layout.add (makeFloat (id::fadeTime, "Fade Time", 1.0f, 1000.0f, 0.1f, 0.35f, 6.0f));
    // Start and interval of 0.25 match the quarter steps that ReverbTime::fractionToBeatUnits
    // rounds to.
    layout.add (makeFloat (id::bpmReverbTime, "BPM Reverb Time", 0.25f, 64.0f, 0.25f, 1.0f, 64.0f));
    layout.add (makeSwitch (id::bpmLock, "BPM Lock", false));
    layout.add (makeSwitch (id::spatialiseUserIRs, "Spatialise User IRs", true));
    layout.add (makeFloat (id::userIRWidth, "User IR Width", 5.0f, 20.0f, 0.1f, 1.0f, 12.0f));
    layout.add (makeFloat (id::userIRDepth, "User IR Depth", 5.0f, 20.0f, 0.1f, 1.0f, 12.0f));

    return layout;
}
