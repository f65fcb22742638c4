#include "core/LumiscaAudioProcessor.h"

#include "core/RoomLoadResult.h"
#include "core/UserIRImport.h"
#include "rooms/FilterFamilyTable.h"
#include "rooms/UserIRVirtualRoom.h"

namespace
{
    float parameterValue (juce::AudioProcessorValueTreeState& parameters, const char* id)
    {
        if (auto* value = parameters.getRawParameterValue (id))
            return value->load();

        jassertfalse;
        return 0.0f;
    }

    /** A restored IR gets the fixed room until the width or depth is next changed. */
    UserIRRoomOptions restoredRoomOptions (juce::AudioProcessorValueTreeState& parameters, double sampleRate)
    {
        UserIRRoomOptions options;
        options.processingSampleRate = sampleRate;
        options.roomWidth = UserIRVirtualRoom::restoredSize;
        options.roomDepth = UserIRVirtualRoom::restoredSize;
        options.spatialise = isSwitchOn (parameterValue (parameters, ParameterIds::spatialiseUserIRs));
        options.filterFamilies = loadFilterFamilies();
        return options;
    }
}

RoomLoadResult LumiscaAudioProcessor::importUserIR (const juce::String& path, double sampleRate)
{
    using namespace TessvaneDSP;

    UserIRRoomOptions options;
    options.processingSampleRate = sampleRate;
    options.roomWidth = parameterValue (parameters, ParameterIds::userIRWidth);
    options.roomDepth = parameterValue (parameters, ParameterIds::userIRDepth);
    options.spatialise = isSwitchOn (parameterValue (parameters, ParameterIds::spatialiseUserIRs));
    options.filterFamilies = loadFilterFamilies();

    const auto normalise = SharedResources::getSetting (SettingsKeys::userIRNormaliseOnImport,
                                                        SettingsDefaults::userIRNormaliseOnImport) != "0";

    return importUserIRFile (path, normalise, options);
}

RoomLoadResult LumiscaAudioProcessor::spatialiseUserIR (const juce::String& name, const juce::AudioBuffer<float>& buffer,
                                                        double bufferRate, double sampleRate)
{
    return importEmbeddedUserIR (name, buffer, bufferRate, restoredRoomOptions (parameters, sampleRate));
}

RoomLoadResult LumiscaAudioProcessor::spatialiseUserIR (const juce::String& name, juce::AudioBuffer<float>&& buffer,
                                                        double bufferRate, double sampleRate)
{
    return importEmbeddedUserIR (name, std::move (buffer), bufferRate, restoredRoomOptions (parameters, sampleRate));
}

void LumiscaAudioProcessor::applyUserIRRoomSize()
{
    if (! currentRoomId.startsWith ("user:"))
        return;

    const auto room = makeUserIRVirtualRoom (parameterValue (parameters, ParameterIds::userIRWidth),
                                             parameterValue (parameters, ParameterIds::userIRDepth));

    roomValues[0] = room.roomSize[0];
    roomValues[1] = room.roomSize[1];

    stageGeometry.store (makeStageGeometry (room.listenerPosition, room.frontSourcePosition, room.rearSourcePosition));
    zeroDistanceGain = room.zeroDistanceGain;

    updateGeometry();
}
