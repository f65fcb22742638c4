// Presets applied to the processor, and instance sync: the calls other instances make and what
// this instance sends them.

#include "core/LumiscaAudioProcessor.h"

#include "core/ParameterValueSanitising.h"
#include "core/ScopedAtomicFlag.h"
#include "core/SettingsFile.h"

#include <cmath>
#include <utility>

namespace
{
    const juce::String userPrefix ("user:");

    /** One host-visible change: hosts record a value only inside a gesture. */
    void setParameterAsGesture (juce::RangedAudioParameter& parameter, float normalisedValue)
    {
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (normalisedValue);
        parameter.endChangeGesture();
    }
}

//==================================================================================================
bool LumiscaAudioProcessor::applyPreset (const juce::String& name, RoomLoadRequest::Origin origin)
{
    const auto tree = presetManager.loadPreset (name);

    if (! tree.isValid())
        return false;

    const auto roomId = tree.getProperty ("roomId").toString();
    const auto roomPath = tree.getProperty ("roomPath").toString();

    bool skip = false;

    // The published room: a host may be restoring on its own thread, under the room lock.
    const auto playing = getRoomIdentity()->roomId;

    if (skipPresetRoomIfCurrent)
    {
        skip = roomId.isNotEmpty() && roomId == playing;
        skipPresetRoomIfCurrent = false;
    }

    // The parameters first: the preset's room is built for them (its user IR with its Spatialize
    // switch and Sound Stage size), once.
    {
        // The preset's own reverb times win over the conversion that BPM lock would make.
        const ScopedAtomicFlag suppression (reverbTimeConversionSuppressed);

        for (const auto& child : tree)
        {
            if (! child.hasType ("Parameter"))
                continue;

            const auto value = ParameterValueSanitising::normalisedValueToSet ((double) child.getProperty ("value"));
            auto* parameter = parameters.getParameter (child.getProperty ("id").toString());

            if (parameter != nullptr && value.has_value())
                setParameterAsGesture (*parameter, *value);
        }
    }

    if (roomId.isNotEmpty() && ! skip)
    {
        if (! roomId.startsWith (userPrefix))
            requestRoomLoad (roomId, origin);
        else if (roomPath.isNotEmpty() && juce::File::isAbsolutePath (roomPath))
            requestUserIRLoad (juce::File (roomPath), origin);
    }

    currentPresetName = name;
    currentPreset = tree.createCopy();
    publishInstanceInfo();

    if (instanceSyncEnabled && ! restoringState)
    {
        const auto mode = getSyncMode();

        if (mode == SyncMode::preset || mode == SyncMode::either)
            TessvaneDSP::SharedResources::broadcastRoomAndPreset (instanceId, {}, currentPresetName);
        else if (mode == SyncMode::both)
            TessvaneDSP::SharedResources::broadcastRoomAndPreset (instanceId, playing, currentPresetName);
    }

    return true;
}

bool LumiscaAudioProcessor::isPresetModified() const
{
    if (currentPresetName.isEmpty() || ! currentPreset.isValid())
        return false;

    const auto roomId = currentPreset.getProperty ("roomId").toString();

    // The published room: a host may be restoring on its own thread, under the room lock.
    if (roomId.isNotEmpty() && roomId != getRoomIdentity()->roomId)
        return true;

    for (const auto& child : currentPreset)
    {
        if (! child.hasType ("Parameter"))
            continue;

        if (auto* parameter = parameters.getParameter (child.getProperty ("id").toString()))
            if (std::abs (parameter->getValue() - (float) (double) child.getProperty ("value")) > 0.0001f)
                return true;
    }

    return false;
}

void LumiscaAudioProcessor::clearCurrentPreset()
{
    currentPresetName = {};
    currentPreset = {};
}

void LumiscaAudioProcessor::applySyncedPreset (const juce::String& presetName, bool skipRoomIfCurrent)
{
    syncedPresetDue = { presetName, skipRoomIfCurrent };
    deferredSyncedPreset.request();
}

void LumiscaAudioProcessor::applyDueSyncedPreset()
{
    const auto due = std::exchange (syncedPresetDue, {});

    if (due.name.isEmpty())
        return;

    // Taken over as another instance chose it: never passed on. A room that came with it was
    // just applied: the preset must not request it a second time.
    const ScopedAtomicFlag notPassedOn (restoringState);
    skipPresetRoomIfCurrent = due.skipRoomIfCurrent;
    applyPreset (due.name, RoomLoadRequest::Origin::sync);
    skipPresetRoomIfCurrent = false;
}

//==================================================================================================
void LumiscaAudioProcessor::setInstanceSyncEnabled (bool enabled)
{
    instanceSyncEnabled = enabled;
    publishInstanceInfo();
}

juce::Colour LumiscaAudioProcessor::getInstanceColour() const
{
    const auto info = TessvaneDSP::SharedResources::getInstanceInfo (instanceId);
    const auto useHost = TessvaneDSP::SharedResources::getSetting (TessvaneDSP::SettingsKeys::useHostTrackColour,
                                                                   TessvaneDSP::SettingsDefaults::useHostTrackColour) == "1";
    const auto host = info.hostTrackColour.getARGB();

    if (useHost && host != 0 && host != 0xff000000u)
        return info.hostTrackColour;

    return info.instanceColour;
}

void LumiscaAudioProcessor::receiveSyncedRoomAndPreset (const juce::String& roomId, const juce::String& presetName)
{
    std::unique_lock<RoomApplicationLock> lock (roomLoader.getApplicationLock(), std::try_to_lock);

    if (! lock.owns_lock())
    {
        runWhenRoomIsFree ([this, roomId, presetName] { receiveSyncedRoomAndPreset (roomId, presetName); });
        return;
    }

    const auto mode = getSyncMode();
    const ScopedAtomicFlag notPassedOn (restoringState);

    if (roomId.isNotEmpty() && roomId != currentRoomId && syncSharesRooms (mode))
    {
        const auto payload = TessvaneDSP::SharedResources::getSharedRoomPayload();

        if (payload != nullptr && payload->roomId == roomId && payload->generation != lastSyncedPayloadGeneration
            && std::abs (payload->roomSampleRate - currentSampleRate) <= 0.1)
        {
            lastSyncedPayloadGeneration = payload->generation;

            RoomLoadRequest request;
            request.type = RoomLoadRequest::Kind::adoptedRoom;
            request.origin = RoomLoadRequest::Origin::sync;
            request.roomId = roomId;
            request.payload = payload;
            request.presetName = presetName;
            request.syncMode = mode;
            postPickedRoom (std::move (request));

            // The delivery applies the room and the preset, as synced, whatever else is
            // requested meanwhile.
            return;
        }

        if (roomId.startsWith (userPrefix))
            diagnosticLog.add (DiagnosticLog::warning, "Synced user IR not available", "Sync");
        else
            selectRoom (roomId);
    }

    if (presetName.isNotEmpty() && presetName != currentPresetName && syncSharesPresets (mode))
        applySyncedPreset (presetName, false);
}

void LumiscaAudioProcessor::receiveSourcePosition (float x, float y, juce::uint32 sequence)
{
    // Inside a posted call the host is told from the message loop, with no lock of ours held.
    if (isInsidePostedCall())
    {
        if (std::isfinite (x))
            sourcePositionDue[0] = x;

        if (std::isfinite (y))
            sourcePositionDue[1] = y;

        if (sequence != 0)
            sourcePositionSequenceDue = sequence;

        deferredSourcePosition.requestFromMessageThread();
        return;
    }

    // Published with the position it brings, and even when that changes nothing: the sender
    // sees that this instance has caught up with it.
    if (sequence != 0)
        appliedPositionSequence = sequence;

    // A NaN axis is the sender's way of leaving that axis alone.
    auto move = [this] (const char* id, float value)
    {
        if (! std::isfinite (value))
            return;

        if (auto* parameter = parameters.getParameter (id))
            setParameterAsGesture (*parameter, parameter->convertTo0to1 (value));
    };

    move (ParameterIds::sourceLocationX, x);
    move (ParameterIds::sourceLocationY, y);

    if (sequence != 0)
        publishInstanceInfo();
}

void LumiscaAudioProcessor::moveSourceToDuePosition()
{
    constexpr auto none = std::numeric_limits<float>::quiet_NaN();
    receiveSourcePosition (sourcePositionDue[0].exchange (none), sourcePositionDue[1].exchange (none),
                           sourcePositionSequenceDue.exchange (0));
}
