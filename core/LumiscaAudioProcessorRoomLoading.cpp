// Room requests, the room-loading worker and loading a room by id; applying a load result and
// the convolver modes are the room application's (RoomApplication).

#include "core/LumiscaAudioProcessor.h"

#include "core/RoomLoadResult.h"
#include "core/ScopedAtomicFlag.h"

#include "core/SettingsFile.h"
#include "rooms/IRLibrary.h"
#include "rooms/ImpulseResponsePreparation.h"
#include "rooms/UserWAVSource.h"

namespace
{
    const juce::String stateRestoreCategory ("StateRestore");

    // Posted calls of any processor running on this thread (each holds its posted-call lock).
    thread_local int postedCallsRunning = 0;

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
void LumiscaAudioProcessor::requestRoomLoad (const juce::String& roomId, RoomLoadRequest::Origin origin)
{
    // Synced changes arrive on the message thread only.
    if (! onMessageThread())
    {
        selectRoom (roomId);
        return;
    }

    RoomLoadRequest request;
    request.type = RoomLoadRequest::Kind::catalogueRoom;
    request.origin = origin;
    request.roomId = roomId;
    postPickedRoom (std::move (request));
}

void LumiscaAudioProcessor::requestUserIRLoad (const juce::File& file, RoomLoadRequest::Origin origin)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    if (! onMessageThread())
    {
        postToMessageThread ([this, file, origin] { requestUserIRLoad (file, origin); });
        return;
    }

    RoomLoadRequest request;
    request.type = RoomLoadRequest::Kind::userWavFile;
    request.origin = origin;
    request.roomId = UserWAVSource (file).getId();
    request.path = file.getFullPathName();
    postPickedRoom (std::move (request));
}

void LumiscaAudioProcessor::postRoomLoadRequest (RoomLoadRequest request)
{
    roomLoader.post (std::move (request), currentSampleRate);
}

void LumiscaAudioProcessor::postPickedRoom (RoomLoadRequest request)
{
    // Called from the editor, a preset or a sync on the message loop: nothing may escape it.
    try
    {
        postRoomLoadRequest (std::move (request));
    }
    catch (const std::bad_alloc&)
    {
        noteRefusedMemory (RefusedMemory::roomRequest);
    }
}

void LumiscaAudioProcessor::noteRefusedMemory (RefusedMemory what) noexcept
{
    refusedMemory.fetch_or ((juce::uint32) what);
    refusedMemoryReport.request();
}

void LumiscaAudioProcessor::reportRefusedMemory()
{
    const auto noted = refusedMemory.exchange (0);
    const auto has = [noted] (RefusedMemory what) { return (noted & (juce::uint32) what) != 0; };

    // From the message loop: nothing may escape it.
    try
    {
        const auto add = [this] (const juce::String& message) { diagnosticLog.add (DiagnosticLog::error, message, "RoomLoad"); };

        if (has (RefusedMemory::roomRequest))
            add ("Not enough memory to load the room that was picked. The room that played plays on.");

        if (has (RefusedMemory::modeRebuild))
            add ("Not enough memory to rebuild the room for the new convolver mode. It plays on as it was.");

        if (has (RefusedMemory::waitingCalls))
        {
            add ("Not enough memory for a moment to hand on a room change that waited for another: it was handed on again.");
            runCallsWaitingForRoom();
        }

        if (has (RefusedMemory::savedSamples))
            add ("Not enough memory to save the user IR's samples: the project was saved with its name and shape only,"
                 " and loads the default room in its place. Save again to keep the samples.");

        if (has (RefusedMemory::savedState))
            add ("Not enough memory to save the plug-in's state: the host was given none this time.");

        if (has (RefusedMemory::roomRequest) && onRoomLoaded)
            onRoomLoaded (false);
    }
    catch (const std::bad_alloc&)
    {
        // Told once there is memory again.
        refusedMemory.fetch_or (noted);
        refusedMemoryReport.request();
    }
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
            case RoomLoadRequest::Kind::playingUserIR:  result = rebuildUserIR (request); break;
        }

        if (result.ok)
            result.preparedRoom = rebuildIRSlots (result.impulseResponses, result.hasPositionalIRs);
    }
    catch (const std::bad_alloc&)
    {
        // A huge room the system has no memory for: the previous room keeps playing.
        result = {};
        result.roomId = request.roomId;
        result.failure = RoomLoadResult::Failure::notEnoughMemory;
    }
    catch (const std::exception& e)
    {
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

    result.userIRData = p.userIRData;
    return result;
}

void LumiscaAudioProcessor::deliverRoomLoadResult (std::shared_ptr<RoomLoader::Delivery> delivery)
{
    std::unique_lock<RoomApplicationLock> lock (roomLoader.getApplicationLock(), std::try_to_lock);

    if (! lock.owns_lock())
    {
        runWhenRoomIsFree ([this, delivery] { deliverRoomLoadResult (delivery); });
        return;
    }

    const auto wanted = roomLoader.acceptDelivery (*delivery);

    // A user IR's switch or size moved while a load was on its way: it is followed from here on.
    deferredUserIRRoomUpdate.request();

    // Stale: another room was requested, or loaded synchronously, after this one. Its prepared
    // room is freed with the delivery, here on the message thread.
    if (! wanted)
        return;

    if (delivery->kind == RoomLoadRequest::Kind::playingUserIR)
    {
        if (! delivery->result.ok)
        {
            reportUserIRRebuildFailed (describeRebuildFailure (delivery->result));
            return;
        }

        // The playing room in another form, not a new pick: what the saved state names stays
        // named, and nothing is published or passed on to other instances.
        const juce::ScopedValueSetter<bool> keep (keepPendingRoomId, true);
        const ScopedAtomicFlag notPassedOn (restoringState);

        if (! roomApplication.apply (std::move (delivery->result), RoomApplication::Refusal::leftToCaller))
            reportUserIRRebuildFailed ("not enough memory");

        return;
    }

    if (delivery->origin != RoomLoadRequest::Origin::sync)
    {
        applyRoomLoadResult (std::move (delivery->result));
        return;
    }

    // A synced room (and its preset) is applied as another instance chose it: never passed on.
    const ScopedAtomicFlag notPassedOn (restoringState);
    const auto ok = delivery->result.ok;
    applyRoomLoadResult (std::move (delivery->result));

    if (ok && delivery->kind == RoomLoadRequest::Kind::adoptedRoom)
    {
        if (RoomApplication::isUserRoom (currentRoomId))
            applyUserIRRoomSize();

        const auto& presetName = delivery->presetName;

        if (presetName.isNotEmpty() && presetName != currentPresetName && syncSharesPresets (delivery->syncMode))
            applySyncedPreset (presetName, true);
    }
}

juce::String LumiscaAudioProcessor::describeRebuildFailure (const RoomLoadResult& result)
{
    // The cause, without the import's own words ("Cannot restore embedded IR: ...").
    auto reason = result.errorText.fromFirstOccurrenceOf (": ", false, false);

    if (result.failure == RoomLoadResult::Failure::notEnoughMemory)
        reason = "not enough memory";
    else if (reason.isEmpty())
        reason = result.errorText;

    return reason;
}

void LumiscaAudioProcessor::reportUserIRRebuildFailed (const juce::String& reason)
{
    // No load the user started, and no fault of the file: it stays in the recent list, and the
    // user IR plays on as it was built. It is not tried again until the switch moves.
    userIRBuiltForSpatialise = isSwitchOn (parameters.getRawParameterValue (ParameterIds::spatialiseUserIRs)->load());

    const auto name = currentRoomName.isNotEmpty() ? currentRoomName : RoomApplication::roomNameOf (currentRoomId);
    postNotification (DiagnosticLog::warning,
                      "The Spatialize switch could not be applied to " + name + " (" + reason + "). It plays on as it was.",
                      "RoomLoad");

    if (onRoomLoaded)
        onRoomLoaded (false);
}

//==================================================================================================
RoomLoadResult LumiscaAudioProcessor::loadRoom (const juce::String& roomId, double sampleRate)
{
    return RoomLoadResult::refusingNoMemory (roomId, [&] { return readRoom (roomId, sampleRate); });
}

RoomLoadResult LumiscaAudioProcessor::readRoom (const juce::String& roomId, double sampleRate)
{
    RoomLoadResult result;
    result.roomId = roomId;
    result.roomSampleRate = sampleRate;

    // The lookup takes the shared lock briefly; reading and decoding the room file runs outside it.
    const auto location = TessvaneDSP::SharedResources::getRoomLibrary()->locateRoom (roomId);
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

void LumiscaAudioProcessor::selectRoom (const juce::String& roomId, LoadPrecedence precedence)
{
    // A synchronous load gives way to every later one.
    const auto generation = precedence == LoadPrecedence::outranksEarlierLoads ? roomLoader.beginSynchronousLoad()
                                                                               : roomLoader.getLatestGeneration();
    auto result = loadRoom (roomId, currentSampleRate);

    const std::lock_guard<RoomApplicationLock> lock (roomLoader.getApplicationLock());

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
        runPostedCall (*alive, *lock, job);
    });
}

void LumiscaAudioProcessor::runPostedCall (const std::atomic<bool>& alive, juce::CriticalSection& lock,
                                           const std::function<void()>& job)
{
    const juce::ScopedLock sl (lock);

    if (alive.load())
    {
        ++postedCallsRunning;
        const juce::ScopeGuard running { [] { --postedCallsRunning; } };
        job();
    }
}

bool LumiscaAudioProcessor::isInsidePostedCall() noexcept
{
    return postedCallsRunning > 0;
}

void LumiscaAudioProcessor::runWhenRoomIsFree (std::function<void()> call)
{
    {
        const std::lock_guard<std::mutex> lock (callsWaitingForRoomLock);
        callsWaitingForRoom.push_back (std::move (call));
    }

    // The holder may have let go before the call was there for it to see.
    auto& roomLock = roomLoader.getApplicationLock();

    if (roomLock.try_lock())
        roomLock.unlock();
}

void LumiscaAudioProcessor::runCallsWaitingForRoom()
{
    // A call queued from now on needs a run of its own.
    callsWaitingForRoomPosted = false;
    std::vector<std::function<void()>> calls;

    {
        const std::lock_guard<std::mutex> lock (callsWaitingForRoomLock);
        calls.swap (callsWaitingForRoom);
    }

    for (auto& call : calls)
        call();
}

void LumiscaAudioProcessor::roomLockReleased()
{
    if (! isInsidePostedCall())
    {
        roomApplication.reportLatencyIfDue();
        resetSourceIfDue();
    }
    else if (roomApplication.isLatencyReportDue() || sourceResetDue.load())
    {
        hostCallsAfterPostedCall.request();
    }

    bool waiting = false;

    {
        const std::lock_guard<std::mutex> lock (callsWaitingForRoomLock);
        waiting = ! callsWaitingForRoom.empty();
    }

    // Run as every call posted to this processor is: not once it is being destroyed, and never
    // while its destructor runs (a host may destroy it on its own thread straight after a
    // restore that made these calls wait).
    if (waiting && ! callsWaitingForRoomPosted.exchange (true))
    {
        // Run as the lock is let go, often from a destructor: nothing may escape. Refused the
        // memory to post, the calls wait on and are run from the message loop.
        try
        {
            postToMessageThread ([this] { runCallsWaitingForRoom(); });
        }
        catch (const std::bad_alloc&)
        {
            callsWaitingForRoomPosted = false;
            noteRefusedMemory (RefusedMemory::waitingCalls);
        }
    }
}

void LumiscaAudioProcessor::resetSourceIfDue()
{
    if (! sourceResetDue.exchange (false))
        return;

    for (auto* id : { ParameterIds::sourceLocationX, ParameterIds::sourceLocationY })
        if (auto* parameter = parameters.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (0.0f));
}

void LumiscaAudioProcessor::applyRoomLoadResult (RoomLoadResult result)
{
    roomApplication.apply (std::move (result));
}

void LumiscaAudioProcessor::postNotification (int level, const juce::String& message, const juce::String& category)
{
    runOnMessageThread ([this, level, message, category] { diagnosticLog.add (level, message, category); });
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
    // Other instances take it up only from here: one refused its memory is simply not offered.
    try
    {
        publishSharedRoomPayloadOrThrow (result, std::move (responses));
    }
    catch (const std::bad_alloc&)
    {
        postNotification (DiagnosticLog::warning, "Not enough memory to share " + RoomApplication::roomNameOf (currentRoomId)
                                                      + " with synced instances.", "Sync");
    }
}

void LumiscaAudioProcessor::publishSharedRoomPayloadOrThrow (const RoomLoadResult& result,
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
    payload.userIRData = userIRData;
    TessvaneDSP::SharedResources::setSharedRoomPayload (std::move (payload));
}

void LumiscaAudioProcessor::reloadCurrentRoom()
{
    // The host may save on a thread of its own meanwhile: the room and what a save names change
    // only under the application lock.
    const std::lock_guard<RoomApplicationLock> lock (roomLoader.getApplicationLock());

    if (currentRoomId.isEmpty() || ! (roomSampleRate > 0.0) || std::abs (roomSampleRate - currentSampleRate) <= 0.1)
        return;

    // The same room at a new rate, or the default room in its place: no new pick.
    const juce::ScopedValueSetter<bool> keep (keepPendingRoomId, true);

    // A room the user picked that is still loading stays wanted: it is applied when it arrives
    // and reloaded for this rate in turn.
    if (! RoomApplication::isUserRoom (currentRoomId))
    {
        selectRoom (currentRoomId, LoadPrecedence::reloadOnly);
        return;
    }

    auto fallBackToDefault = [this] (const juce::String& message)
    {
        postNotification (DiagnosticLog::warning, message, stateRestoreCategory);

        // The user IR stays in every saved state, as it was, until the user picks another room:
        // its samples are shared, not encoded now.
        standInForUserIR (describeUserIR (currentRoomId), LoadPrecedence::reloadOnly);
    };

    if (userIREmbedded)
    {
        // Built again at the room size it plays at: a restored IR's fixed room, or the Sound Stage's.
        auto result = RoomLoadResult::refusingNoMemory (currentRoomId, [&]
        {
            auto request = describePlayingUserIR();
            request.sampleRate = currentSampleRate;
            return rebuildUserIR (request);
        });

        if (result.ok)
            applyRoomLoadResult (std::move (result));
        else
            fallBackToDefault ("Embedded user IR restore failed: " + result.errorText);

        return;
    }

    restoreUserIRFile (userIRPath, currentRoomName, {}, fallBackToDefault);
}

juce::String LumiscaAudioProcessor::getDefaultRoomId() const
{
    const auto id = TessvaneDSP::SharedResources::getRoomLibrary()->getDefaultRoomId();
    return id.isNotEmpty() ? id : juce::String (IRLibrary::fallbackDefaultRoomId);
}

SyncMode LumiscaAudioProcessor::getSyncMode()
{
    return parseSyncMode (TessvaneDSP::SharedResources::getSetting (TessvaneDSP::SettingsKeys::syncMode,
                                                                    TessvaneDSP::SettingsDefaults::syncMode));
}

//==================================================================================================
void LumiscaAudioProcessor::applyConvolverModeSetting (bool whilePlaying)
{
    // The settings menu changes the mode on the message thread while a host may prepare or
    // restore on a thread of its own: the convolver is configured under the application lock.
    // The message thread never waits for it: while it is held elsewhere, the change is made
    // when it is let go.
    std::unique_lock<RoomApplicationLock> lock (roomLoader.getApplicationLock(), std::try_to_lock);

    if (! lock.owns_lock())
    {
        runWhenRoomIsFree ([this, whilePlaying] { applyConvolverModeSetting (whilePlaying); });
        return;
    }

    const auto setting = TessvaneDSP::SharedResources::getSetting ("convolver_mode", "T8192");
    roomApplication.changeConvolverMode (findConvolverMode (setting.trim().toUpperCase()), whilePlaying);
}
