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

    /** A room of the current width and depth, spatialised while the switch is on. */
    UserIRRoomOptions currentRoomOptions (juce::AudioProcessorValueTreeState& parameters, double sampleRate)
    {
        UserIRRoomOptions options;
        options.processingSampleRate = sampleRate;
        options.roomWidth = parameterValue (parameters, ParameterIds::userIRWidth);
        options.roomDepth = parameterValue (parameters, ParameterIds::userIRDepth);
        options.spatialise = isSwitchOn (parameterValue (parameters, ParameterIds::spatialiseUserIRs));
        options.filterFamilies = loadFilterFamilies();
        return options;
    }

    /** A restored IR gets the fixed room until the width or depth is next changed. */
    UserIRRoomOptions restoredRoomOptions (juce::AudioProcessorValueTreeState& parameters, double sampleRate)
    {
        auto options = currentRoomOptions (parameters, sampleRate);
        options.roomWidth = UserIRVirtualRoom::restoredSize;
        options.roomDepth = UserIRVirtualRoom::restoredSize;
        return options;
    }
}

RoomLoadResult LumiscaAudioProcessor::importUserIR (const juce::String& path, double sampleRate)
{
    using namespace TessvaneDSP;

    const auto options = currentRoomOptions (parameters, sampleRate);
    const auto normalise = SharedResources::getSetting (SettingsKeys::userIRNormaliseOnImport,
                                                        SettingsDefaults::userIRNormaliseOnImport) != "0";

    return RoomLoadResult::refusingNoMemory ({}, [&] { return importUserIRFile (path, normalise, options); });
}

RoomLoadResult LumiscaAudioProcessor::spatialiseUserIR (const juce::String& name, const juce::AudioBuffer<float>& buffer,
                                                        double bufferRate, double sampleRate)
{
    auto result = RoomLoadResult::refusingNoMemory ({}, [&] { return importEmbeddedUserIR (name, buffer, bufferRate, restoredRoomOptions (parameters, sampleRate)); });
    result.atRestoredSize = true;
    return result;
}

RoomLoadResult LumiscaAudioProcessor::spatialiseUserIR (const juce::String& name, juce::AudioBuffer<float>&& buffer,
                                                        double bufferRate, double sampleRate)
{
    auto result = RoomLoadResult::refusingNoMemory ({}, [&]
    {
        return importEmbeddedUserIR (name, std::move (buffer), bufferRate, restoredRoomOptions (parameters, sampleRate));
    });
    result.atRestoredSize = true;
    return result;
}

void LumiscaAudioProcessor::applyUserIRRoomSize()
{
    if (! currentRoomId.startsWith ("user:"))
        return;

    const auto room = makeUserIRVirtualRoom (parameterValue (parameters, ParameterIds::userIRWidth),
                                             parameterValue (parameters, ParameterIds::userIRDepth));
    userIRAtRestoredSize = false;

    roomValues[0] = room.roomSize[0];
    roomValues[1] = room.roomSize[1];

    // The same room at another size: the direct sound follows once the room is heard.
    appliedStage.store ({ makeStageGeometry (room.listenerPosition, room.frontSourcePosition, room.rearSourcePosition),
                          room.zeroDistanceGain, appliedStage.load().tag });

    updateGeometry();
}

RoomLoadResult LumiscaAudioProcessor::rebuildUserIR (const RoomLoadRequest& request)
{
    // Its samples as imported (normalised once, at the import): no file is read again, so a
    // file gone since is no obstacle.
    const auto options = request.atRestoredSize ? restoredRoomOptions (parameters, request.sampleRate)
                                                : currentRoomOptions (parameters, request.sampleRate);
    static const juce::AudioBuffer<float> none;
    auto result = importEmbeddedUserIR (request.displayName, request.userIRData != nullptr ? *request.userIRData : none,
                                        request.irSampleRate, options);
    result.atRestoredSize = request.atRestoredSize;

    // The same user IR in another form: its id, its name and where it came from stay.
    result.roomId = request.roomId;
    result.displayName = request.displayName;
    result.userIRPath = request.path;
    result.userIREmbedded = request.userIREmbedded;
    return result;
}

RoomLoadRequest LumiscaAudioProcessor::describePlayingUserIR() const
{
    RoomLoadRequest request;
    request.type = RoomLoadRequest::Kind::playingUserIR;
    request.roomId = currentRoomId;
    request.path = userIRPath;
    request.displayName = currentRoomName;
    request.userIRData = userIRData;
    request.irSampleRate = irSampleRate;
    request.userIREmbedded = userIREmbedded;
    request.atRestoredSize = userIRAtRestoredSize;
    return request;
}

void LumiscaAudioProcessor::followUserIRParameters()
{
    deferredUserIRRoomUpdate.runIfRequested();
}

void LumiscaAudioProcessor::updateUserIRRoom()
{
    // What was asked until now is followed when this returns, unless a room is on its way.
    const auto asked = userIRChangesAsked.load();

    if (! RoomApplication::isUserRoom (currentRoomId))
    {
        userIRRoomSizeChanged = false;   // the next user IR is built at the size of its time
        markUserIRChangesFollowed (asked);
        return;
    }

    // A room on its way is followed once it has arrived: its delivery asks again.
    if (roomLoader.isPending())
        return;

    const auto spatialise = isSwitchOn (parameterValue (parameters, ParameterIds::spatialiseUserIRs));

    // Without the filter families every user IR plays as it is, whichever way the switch stands.
    if (spatialise != userIRBuiltForSpatialise && loadFilterFamilies() != nullptr && userIRData != nullptr && userIRData->getNumSamples() > 0)
    {
        // A size change still to be followed is built in.
        const auto sizeChanged = userIRRoomSizeChanged.exchange (false);

        try
        {
            auto request = describePlayingUserIR();
            request.atRestoredSize = request.atRestoredSize && ! sizeChanged;
            postRoomLoadRequest (std::move (request));
        }
        catch (const std::bad_alloc&)
        {
            // This runs from the message loop: nothing may escape it.
            reportUserIRRebuildFailed ("not enough memory");
            markUserIRChangesFollowed (asked);
        }

        return;
    }

    if (userIRRoomSizeChanged.exchange (false) && hasPositionalIRs.load())
        applyUserIRRoomSize();

    markUserIRChangesFollowed (asked);
}

void LumiscaAudioProcessor::markUserIRChangesFollowed (juce::uint32 asked) noexcept
{
    userIRChangesFollowed = asked;
    userIRChangesFollowedSignal.post();
}

void LumiscaAudioProcessor::waitForUserIRChanges() noexcept
{
    // Followed on the message thread: a host that renders there cannot wait for it. Nor does
    // a block wait while a rebuild there waits to hold processing off (for this block to end).
    // A host that renders on another thread while its message thread waits for the render
    // would never let them be followed: after a bound the render goes on, once per change.
    const auto asked = userIRChangesAsked.load();

    if (userIRChangesFollowed.load() == asked || userIRChangesGivenUp == asked || juce::MessageManager::existsAndIsCurrentThread())
        return;

    const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32) userIRChangeWaitLimitMs;

    while ((juce::int32) (userIRChangesFollowed.load() - asked) < 0 && ! processingSuspension.isWanted())
    {
        if ((juce::int32) (juce::Time::getMillisecondCounter() - giveUpAt) >= 0)
        {
            userIRChangesGivenUp = asked;
            return;
        }

        userIRChangesFollowedSignal.waitFor (5);
    }
}
