/*
 * Holds the one spelling of each parameter id, so that the layout and the preset rules name the
 * same parameters. The array of ids follows the order in which createParameterLayout adds them,
 * and the count is derived from the array. The gain-compensation enum mirrors the choice texts of
 * the layout by position, and isSwitchOn turns a switch's float value into a bool.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The 17 host-automatable parameters: ids, and the layout in host order. */
namespace ParameterIds
{
    /* These strings are also what preset files store as the "id" of a PARAM element: a changed
       string no longer matches the values in files already saved. */
    inline constexpr const char* monoInput            = "monoInput";
    inline constexpr const char* gainCompensation     = "gainCompensation";
    inline constexpr const char* overallDistanceDelay = "overallDistanceDelay";
    inline constexpr const char* stereoDistanceDelay  = "stereoDistanceDelay";
    inline constexpr const char* distanceAttenuate    = "distanceAttenuate";
    inline constexpr const char* earlyLateMix         = "earlyLateMix";
    inline constexpr const char* sourceLocationX      = "sourceLocationX";
    inline constexpr const char* sourceLocationY      = "sourceLocationY";
    inline constexpr const char* roomLCFreq           = "roomLCFreq";
    inline constexpr const char* roomHCFreq           = "roomHCFreq";
    inline constexpr const char* reverbTime           = "reverbTime";
    inline constexpr const char* fadeTime             = "fadeTime";
    inline constexpr const char* bpmReverbTime        = "bpmReverbTime";
    inline constexpr const char* bpmLock              = "bpmLock";
    inline constexpr const char* spatialiseUserIRs    = "spatialiseUserIRs";
    inline constexpr const char* userIRWidth          = "userIRWidth";
    inline constexpr const char* userIRDepth          = "userIRDepth";

    /** All ids in layout order. */
    inline constexpr const char* all[] =
    {
        monoInput, gainCompensation, overallDistanceDelay, stereoDistanceDelay, distanceAttenuate,
        earlyLateMix, sourceLocationX, sourceLocationY, roomLCFreq, roomHCFreq, reverbTime,
        fadeTime, bpmReverbTime, bpmLock, spatialiseUserIRs, userIRWidth, userIRDepth
    };

    /* Size of the array divided by the size of one pointer, so it follows the list without being
       edited. */
    inline constexpr int count = (int) (sizeof (all) / sizeof (all[0]));
}

/** Gain-compensation choices, in the order of the choice parameter. */
enum class GainCompensationMode : int { off = 0, matchZeroDistance, matchInput, matchDry };

/* A new parameter needs its id constant, a place in `all`, and an add call at the same position in
   this function. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** A switch parameter counts as on above 0.5. */
inline bool isSwitchOn (float value) noexcept { return value > 0.5f; }
