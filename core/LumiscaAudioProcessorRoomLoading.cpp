// Room requests, the room-loading worker, loading a room by id and applying a load result; the
// convolver modes.

#include "core/LumiscaAudioProcessor.h"

#include "core/RoomLoadResult.h"

#include "core/SettingsFile.h"
#include "core/UiStrings.h"
#include "rooms/FilterFamilyTable.h"
#include "rooms/IRLibrary.h"
#include "rooms/ImpulseResponsePreparation.h"
#include "rooms/UserWAVSource.h"

namespace
{
    const juce::String roomLoadCategory ("RoomLoad");
    const juce::String stateRestoreCategory ("StateRestore");
    const juce::String userPrefix ("user:");

    bool isUserRoom (const juce::String& id)   { return id.startsWith (userPrefix); }

    /** The part of an id after its first ':', or the whole id when nothing follows one. */
    juce::String roomNameOf (const juce::String& id)
    {
        const auto name = id.fromFirstOccurrenceOf (":", false, false);
        return id.containsChar (':') && name.isNotEmpty() ? name : id;
    }

    bool onMessageThread()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }
}

float LumiscaAudioProcessor::computeZeroDistanceGain (std::array<float, 2> listener, std::array<float, 2> source) noexcept
{
    const auto dx = (double) source[0] - (double) listener[0];
    const auto dy = (double) source[1] - (double) listener[1];
    const auto d = (float) std::sqrt (dx * dx + dy * dy);

    if (! (d > 0.001f))
        return 1.0f;

    const auto db = 6.0f * std::log2 (d);
    return db <= -100.0f ? 0.0f : std::pow (10.0f, 0.05f * db);
}

//==================================================================================================
void LumiscaAudioProcessor::requestRoomLoad (const juce::String& roomId)
{
    if (! onMessageThread())
    {
        selectRoom (roomId);
        return;
    }

    RoomLoadRequest request;
    request.type = RoomLoadRequest::Kind::catalogueRoom;
    request.roomId = roomId;
    postRoomLoadRequest (std::move (request));
}

void LumiscaAudioProcessor::requestUserIRLoad (const juce::File& file)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    if (! onMessageThread())
    {
        postToMessageThread ([this, file] { requestUserIRLoad (file); });
        return;
    }

    RoomLoadRequest request;
    request.type = RoomLoadRequest::Kind::userWavFile;
    request.roomId = UserWAVSource (file).getId();
    request.path = file.getFullPathName();
    postRoomLoadRequest (std::move (request));
}

void LumiscaAudioProcessor::postRoomLoadRequest (RoomLoadRequest request)
{
    const auto replaced = roomLoader.post (std::move (request), currentSampleRate);

    // A sync request that never ran must still end the sync it started.
    if (replaced != nullptr && replaced->type == RoomLoadRequest::Kind::adoptedRoom)
        restoringState = false;
}

RoomLoadResult LumiscaAudioProcessor::loadOnWorker (const RoomLoadRequest& request)
{
    RoomLoadResult result;

    try
    {
        if (roomLoaderOverride)
            result = roomLoaderOverride (request);
        else switch (request.type)
        {
            case RoomLoadRequest::Kind::catalogueRoom:  result = loadRoom (request.roomId, request.sampleRate); break;
            case RoomLoadRequest::Kind::userWavFile:    result = importUserIR (request.path, request.sampleRate); break;
            case RoomLoadRequest::Kind::adoptedRoom:    result = adoptPayload (request); break;
        }

        if (result.ok)
            result.preparedRoom = rebuildIRSlots (result.impulseResponses, result.hasPositionalIRs);
    }
    catch (const std::exception& e)
    {
        // Allocation failure on a huge room, for instance: the previous room keeps playing.
        result = {};
        result.roomId = request.roomId;
        result.errorText = "Room could not be loaded: " + juce::String (e.what());
    }

    return result;
}

RoomLoadResult LumiscaAudioProcessor::adoptPayload (const RoomLoadRequest& request)
{
    RoomLoadResult result;

    if (request.payload == nullptr)
    {
        result.roomId = request.roomId;
        result.errorText = "Synced room payload unavailable";
        return result;
    }

    const auto& p = *request.payload;
    result.ok = true;
    result.roomId = p.roomId;
    result.displayName = p.displayName;
    result.userIRPath = p.userIRPath;
    result.userIREmbedded = p.userIREmbedded;
    result.irSampleRate = p.irSampleRate;
    result.roomSampleRate = p.roomSampleRate;
    result.hasPositionalIRs = p.hasPositionalIRs;
    result.builtInSource = p.builtInSource;
    result.normalisationAttenuated = p.normalisationAttenuated;
    result.normalisationGainDb = p.normalisationGainDb;
    result.roomSize = p.roomSize;
    result.decaySeconds = p.decaySeconds;
    result.listenerPosition = p.listenerPosition;
    result.frontSourcePosition = p.frontSourcePosition;
    result.rearSourcePosition = p.rearSourcePosition;
    result.zeroDistanceGain = p.zeroDistanceGain;

    if (p.impulseResponses != nullptr)
        result.impulseResponses = *p.impulseResponses;

    result.userIRData.makeCopyOf (p.userIRData);
    return result;
}

void LumiscaAudioProcessor::deliverRoomLoadResult (std::shared_ptr<RoomLoader::Delivery> delivery)
{
    // A restore on the host's thread holds the room: the message thread does not wait for it.
    std::unique_lock<std::recursive_mutex> lock (roomLoader.getApplicationLock(), std::try_to_lock);

    if (! lock.owns_lock())
    {
        postToMessageThread ([this, delivery] { deliverRoomLoadResult (delivery); });
        return;
    }

    const auto adopted = delivery->kind == RoomLoadRequest::Kind::adoptedRoom;

    // Stale: another room was requested, or loaded synchronously, after this one. Its prepared
    // room is freed with the delivery, here on the message thread.
    if (! roomLoader.acceptDelivery (*delivery))
    {
        if (adopted)
            restoringState = false;

        return;
    }

    const auto ok = delivery->result.ok;
    applyRoomLoadResult (std::move (delivery->result));

    if (! adopted)
        return;

    if (ok)
    {
        if (isUserRoom (currentRoomId))
            applyUserIRRoomSize();

        const auto& presetName = delivery->presetName;

        if (presetName.isNotEmpty() && presetName != currentPresetName && syncSharesPresets (delivery->syncMode))
            applySyncedPreset (presetName);
    }

    restoringState = false;
}

//==================================================================================================
RoomLoadResult LumiscaAudioProcessor::loadRoom (const juce::String& roomId, double sampleRate)
{
    RoomLoadResult result;
    result.roomId = roomId;
    result.roomSampleRate = sampleRate;

    // The lookup needs the shared lock; reading and decoding the room file does not.
    std::optional<IRLibrary::RoomLocation> location;

    {
        const juce::ScopedLock lock (TessvaneDSP::SharedResources::getLock());

        if (auto* library = TessvaneDSP::SharedResources::getRoomLibrary())
            location = library->locateRoom (roomId);
    }

    auto source = location.has_value() ? IRLibrary::loadRoomSource (*location) : nullptr;

    if (source == nullptr)
    {
        result.errorText = "Room not found: " + roomId + " - file may be missing or corrupt";
        result.failure = RoomLoadResult::Failure::damagedRoom;
        return result;
    }

    result.builtInSource = source->getSourceType() == RoomSourceType::BuiltIn;
    result.displayName = source->getDisplayName();

    const auto size = source->getRoomSize();
    result.roomSize = { size.x, size.y, size.z };
    result.decaySeconds = source->getDecayTime();

    const auto listener = source->getListenerPosition();
    const auto front = source->getSourcePosition (0);
    const auto rear = source->getSourcePosition (3);
    result.listenerPosition = { listener.x, listener.y };
    result.frontSourcePosition = { front.x, front.y };
    result.rearSourcePosition = { rear.x, rear.y };
    result.zeroDistanceGain = computeZeroDistanceGain (result.listenerPosition, result.frontSourcePosition);

    for (int i = 0; i < 4; ++i)
        result.impulseResponses.bySourceIndex (i).makeCopyOf (source->getImpulseResponse (i));

    const auto sourceRate = (double) source->getSampleRate();

    if (std::abs (sampleRate - sourceRate) > 0.1)
        for (auto* ir : { &result.impulseResponses.a, &result.impulseResponses.b,
                          &result.impulseResponses.c, &result.impulseResponses.centre })
            *ir = resampleImpulseResponse (*ir, sourceRate, sampleRate);

    result.hasPositionalIRs = source->isPositional();
    result.ok = true;
    return result;
}

void LumiscaAudioProcessor::selectRoom (const juce::String& roomId)
{
    // A synchronous load outranks every load that began before it, and gives way to every later one.
    const auto generation = roomLoader.beginSynchronousLoad();
    auto result = loadRoom (roomId, currentSampleRate);

    const std::lock_guard<std::recursive_mutex> lock (roomLoader.getApplicationLock());

    if (roomLoader.isLatest (generation))
        applyRoomLoadResult (std::move (result));
}

void LumiscaAudioProcessor::runOnMessageThread (std::function<void()> job)
{
    // A host may construct and restore the plug-in away from its message thread: the room is
    // applied there at once, but notifications and editor callbacks belong to the message thread.
    if (onMessageThread())
    {
        job();
        return;
    }

    postToMessageThread (std::move (job));
}

void LumiscaAudioProcessor::postToMessageThread (std::function<void()> job)
{
    // The lock makes "still alive?" and the job one step: a host may destroy the processor on
    // another thread while the message thread runs a call posted for it.
    juce::MessageManager::callAsync ([job = std::move (job), alive = aliveFlag, lock = postedCallLock]
    {
        const juce::ScopedLock sl (*lock);

        if (alive->load())
            job();
    });
}

void LumiscaAudioProcessor::applyRoomLoadResult (RoomLoadResult result)
{
    // One application at a time, whichever thread: the worker's delivery, a restore, a sync.
    const std::lock_guard<std::recursive_mutex> lock (roomLoader.getApplicationLock());

    if (! result.ok)
    {
        applyFailedRoomLoad (result);
        return;
    }

    roomSampleRate = result.roomSampleRate;
    const bool reloadNeeded = result.roomSampleRate > 0.0 && std::abs (result.roomSampleRate - currentSampleRate) > 0.1;

    currentRoomId = result.roomId;
    currentRoomName = result.displayName;
    userIRPath = result.userIRPath;
    userIREmbedded = result.userIREmbedded;
    irSampleRate = result.irSampleRate;
    userIRData = std::move (result.userIRData);

    if (! isUserRoom (currentRoomId))
    {
        userIRPath = {};
        userIREmbedded = false;
        irSampleRate = 0.0;
        userIRData.setSize (0, 0);
    }

    if (keepPendingRoomId)
        keepPendingRoomId = false;
    else
        pendingRoomId = {};

    roomValues = { result.roomSize[0], result.roomSize[1], result.roomSize[2], result.decaySeconds };
    roomDecaySeconds = result.decaySeconds;
    stageGeometry.store (makeStageGeometry (result.listenerPosition, result.frontSourcePosition, result.rearSourcePosition));
    zeroDistanceGain = result.zeroDistanceGain;
    hasPositionalIRs = result.hasPositionalIRs;

    if (isUserRoom (currentRoomId))
    {
        const auto name = currentRoomName.isNotEmpty() ? currentRoomName : currentRoomId;
        double seconds = 0.0;

        if (userIRData.getNumSamples() > 0 && irSampleRate > 0.0)
            seconds = userIRData.getNumSamples() / irSampleRate;
        else if (result.impulseResponses.centre.getNumSamples() > 0 && currentSampleRate > 0.0)
            seconds = result.impulseResponses.centre.getNumSamples() / currentSampleRate;

        auto loaded = "Loaded user IR: " + name + " (" + juce::String (seconds, 2) + "s)";
        auto attenuated = result.normalisationAttenuated
                              ? "Import normalization attenuated this user IR by " + juce::String (-result.normalisationGainDb, 1)
                                    + " dB to prevent room signal being too loud."
                              : juce::String();

        runOnMessageThread ([this, loaded, attenuated]
        {
            diagnosticLog.add (DiagnosticLog::info, loaded, roomLoadCategory);

            if (attenuated.isNotEmpty())
                diagnosticLog.add (DiagnosticLog::info, attenuated, roomLoadCategory);
        });
    }

    if (result.builtInSource)
    {
        const auto name = result.displayName.isNotEmpty() ? result.displayName
                                                          : result.roomId.fromFirstOccurrenceOf (":", false, false);
        auto text = getUIString ("notification.room.builtInFallback", { { "room", name } });
        runOnMessageThread ([this, text] { diagnosticLog.add (DiagnosticLog::info, text, roomLoadCategory); });
    }

    // The worker built its room's engine; a synchronous load builds it here.
    const auto crossfade = result.preparedRoom.isValid();

    if (! crossfade)
        result.preparedRoom = rebuildIRSlots (result.impulseResponses, result.hasPositionalIRs);

    // The engine's components view these responses' samples (moving them kept them in place).
    auto responses = std::make_shared<const RoomImpulseResponses> (std::move (result.impulseResponses));
    result.preparedRoom.keepAlive (responses);

    updatePositionWeights();

    if (crossfade)
    {
        convolver.queueRoom (std::move (result.preparedRoom));
        updateLatency();
    }
    else
    {
        suspendProcessing (true);
        convolver.commitRoom (std::move (result.preparedRoom));
        updateLatency();
        suspendProcessing (false);
        applyReverbTime();
    }

    updateLevelHoldDecay();

    if (isUserRoom (currentRoomId) && loadFilterFamilies() == nullptr)
        for (auto* id : { ParameterIds::sourceLocationX, ParameterIds::sourceLocationY })
            if (auto* parameter = parameters.getParameter (id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (0.0f));

    snapOverallDelay = true;
    updateGeometry();
    publishRoom (responses);

    if (! restoringState)
        publishSharedRoomPayload (result, responses);

    publishInstanceInfo();

    if (instanceSyncEnabled && ! restoringState)
    {
        const auto mode = getSyncMode();

        if (mode == SyncMode::room || mode == SyncMode::either)
            TessvaneDSP::SharedResources::broadcastRoomAndPreset (instanceId, currentRoomId, {});
        else if (mode == SyncMode::both)
            TessvaneDSP::SharedResources::broadcastRoomAndPreset (instanceId, currentRoomId, currentPresetName);
    }

    runOnMessageThread ([this]
    {
        if (onRoomLoaded)
            onRoomLoaded (true);
    });

    if (reloadNeeded && ! reloadingRoom)
    {
        reloadingRoom = true;
        reloadCurrentRoom();
        reloadingRoom = false;
    }
}

void LumiscaAudioProcessor::applyFailedRoomLoad (const RoomLoadResult& result)
{
    if (isUserRoom (result.roomId) && result.userIRPath.isNotEmpty())
        TessvaneDSP::SharedResources::removeRecentUserIR (result.userIRPath);

    const auto name = roomNameOf (result.roomId);
    juce::String message;

    if (result.failure == RoomLoadResult::Failure::damagedRoom)
        message = getUIString ("notification.room.damaged", { { "room", name } });
    else
        message = result.errorText.isNotEmpty() ? result.errorText : "Room unavailable: " + name;

    const auto previous = currentRoomName.isNotEmpty() ? currentRoomName : currentRoomId;

    if (previous.isNotEmpty())
        message += ". Kept previous room: " + previous;

    keepPendingRoomId = false;

    runOnMessageThread ([this, message, userRoom = isUserRoom (result.roomId)]
    {
        diagnosticLog.add (DiagnosticLog::warning, message, roomLoadCategory);

        if (userRoom && onUserIRLoadFailed)
            onUserIRLoadFailed (message);

        if (onRoomLoaded)
            onRoomLoaded (false);
    });
}

void LumiscaAudioProcessor::publishRoom (std::shared_ptr<const RoomImpulseResponses> responses)
{
    RoomIdentity identity { currentRoomId, currentRoomName, userIRPath };
    std::atomic_store (&roomIdentity, std::shared_ptr<const RoomIdentity> (std::make_shared<RoomIdentity> (std::move (identity))));
    std::atomic_store (&roomImpulseResponses, std::move (responses));
    ++roomVersion;   // after the responses: a reader seeing the new version finds them
}

std::shared_ptr<const RoomImpulseResponses> LumiscaAudioProcessor::getRoomImpulseResponses() const
{
    return std::atomic_load (&roomImpulseResponses);
}

std::shared_ptr<const LumiscaAudioProcessor::RoomIdentity> LumiscaAudioProcessor::getRoomIdentity() const
{
    return std::atomic_load (&roomIdentity);
}

void LumiscaAudioProcessor::publishSharedRoomPayload (const RoomLoadResult& result,
                                                      std::shared_ptr<const RoomImpulseResponses> responses)
{
    TessvaneDSP::SharedResources::SharedRoomPayload payload;
    payload.roomId = currentRoomId;
    payload.displayName = currentRoomName;
    payload.userIRPath = userIRPath;
    payload.userIREmbedded = userIREmbedded;
    payload.irSampleRate = irSampleRate;
    payload.roomSampleRate = roomSampleRate;
    payload.hasPositionalIRs = hasPositionalIRs.load();
    payload.builtInSource = result.builtInSource;
    payload.normalisationAttenuated = result.normalisationAttenuated;
    payload.normalisationGainDb = result.normalisationGainDb;
    payload.roomSize = result.roomSize;
    payload.decaySeconds = result.decaySeconds;
    payload.listenerPosition = result.listenerPosition;
    payload.frontSourcePosition = result.frontSourcePosition;
    payload.rearSourcePosition = result.rearSourcePosition;
    payload.zeroDistanceGain = result.zeroDistanceGain;
    payload.impulseResponses = std::move (responses);   // immutable: shared, not copied
    payload.userIRData.makeCopyOf (userIRData);
    TessvaneDSP::SharedResources::setSharedRoomPayload (std::move (payload));
}

void LumiscaAudioProcessor::reloadCurrentRoom()
{
    if (currentRoomId.isEmpty())
        return;

    if (! isUserRoom (currentRoomId))
    {
        selectRoom (currentRoomId);
        return;
    }

    auto fallBackToDefault = [this] (const juce::String& message)
    {
        runOnMessageThread ([this, message] { diagnosticLog.add (DiagnosticLog::warning, message, stateRestoreCategory); });
        pendingRoomId = currentRoomId;
        keepPendingRoomId = true;
        selectRoom (getDefaultRoomId());
    };

    if (userIREmbedded)
    {
        const auto name = currentRoomName.isNotEmpty() ? currentRoomName : roomNameOf (currentRoomId);
        auto result = spatialiseUserIR (name, userIRData, irSampleRate, currentSampleRate);

        if (result.ok)
            applyRoomLoadResult (std::move (result));
        else
            fallBackToDefault ("Embedded user IR restore failed: " + result.errorText);

        return;
    }

    restoreUserIRFile (userIRPath, currentRoomName, fallBackToDefault);
}

juce::String LumiscaAudioProcessor::getDefaultRoomId() const
{
    juce::String id;

    {
        const juce::ScopedLock lock (TessvaneDSP::SharedResources::getLock());

        if (auto* library = TessvaneDSP::SharedResources::getRoomLibrary())
            id = library->getDefaultRoomId();
    }

    return id.isNotEmpty() ? id : juce::String (IRLibrary::fallbackDefaultRoomId);
}

SyncMode LumiscaAudioProcessor::getSyncMode()
{
    return parseSyncMode (TessvaneDSP::SharedResources::getSetting (TessvaneDSP::SettingsKeys::syncMode,
                                                                    TessvaneDSP::SettingsDefaults::syncMode));
}

//==================================================================================================
void LumiscaAudioProcessor::updateLatency()
{
    baseDelaySamples = convolver.getLatencySamples();

    if (baseDelaySamples.load() != getLatencySamples())
        setLatencySamples (baseDelaySamples.load());
}

void LumiscaAudioProcessor::configureConvolver (RoomConvolver::Config config)
{
    suspendProcessing (true);
    convolver.configure (config);
    updateLatency();
    suspendProcessing (false);
}

void LumiscaAudioProcessor::applyConvolverModeSetting()
{
    const auto setting = TessvaneDSP::SharedResources::getSetting ("convolver_mode", "T8192");
    const auto& row = findConvolverMode (setting.trim().toUpperCase());

    using Stages = RoomConvolver::StageLayout;

    if (row.stages == Stages::single)
    {
        configureConvolver ({ Stages::single, row.headBlockSize, 0 });
    }
    else
    {
        configureConvolver ({ Stages::headAndTail, row.headBlockSize, 0 });
        const auto latency = convolver.getLatencySamples();
        const auto headLength = row.tailStart - latency;

        if (headLength > 0)
            configureConvolver ({ Stages::headAndTail, row.headBlockSize, headLength });
        else
            configureConvolver ({ Stages::single, latency, 0 });
    }

    convolverModeIndex = row.modeNumber;

    juce::MessageManager::callAsync ([name = juce::String (row.name)]
    {
        auto& log = TessvaneDSP::SharedResources::getDiagnosticLog();
        log.removeCategory ("ConvolverMode");
        log.add (DiagnosticLog::info, getUIString ("notification.system.convolverMode", { { "mode", name } }), "ConvolverMode");
    });

    if (onConvolverModeApplied)
        postToMessageThread ([this, mode = row.modeNumber]
        {
            if (onConvolverModeApplied)
                onConvolverModeApplied ((ConvolverModeApplied) mode);
        });
}
