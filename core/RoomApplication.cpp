#include "core/RoomApplication.h"

#include "core/LumiscaAudioProcessor.h"
#include "core/RoomLoadResult.h"
#include "core/UiStrings.h"
#include "rooms/FilterFamilyTable.h"

namespace
{
    const juce::String roomLoadCategory ("RoomLoad");
}

bool RoomApplication::isUserRoom (const juce::String& id)
{
    return id.startsWith ("user:");
}

juce::String RoomApplication::roomNameOf (const juce::String& id)
{
    const auto name = id.fromFirstOccurrenceOf (":", false, false);
    return id.containsChar (':') && name.isNotEmpty() ? name : id;
}

RoomApplication::RoomApplication (LumiscaAudioProcessor& owner)
    : processor (owner),
      tailNotification ([this]
      {
          // JUCE's hosting layers have no flag of their own for the tail: a host re-reads it
          // with the latency.
          const auto tail = tailSeconds.load();

          if (reportedTailSeconds.exchange (tail) != tail)
              processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails{}.withLatencyChanged (true));
      }),
      latencyNotification ([this] { reportHeardLatency(); })
{
}

//==================================================================================================
bool RoomApplication::apply (RoomLoadResult result, Refusal refusal)
{
    auto& p = processor;

    // One application at a time, whichever thread: the worker's delivery, a restore, a sync.
    const std::lock_guard<RoomApplicationLock> lock (p.roomLoader.getApplicationLock());

    if (! result.ok)
    {
        applyFailed (result);
        return false;
    }

    auto refused = [&]
    {
        if (refusal == Refusal::reportedAsFailedLoad)
            applyRefused (result);

        return false;
    };

    // The engine first: a room refused the memory for it changes nothing, and the room that
    // played plays on. The worker built its room's engine and it is crossfaded in; a synchronous
    // load builds it here and it takes over at once.
    const auto crossfade = result.preparedRoom.isValid();
    std::shared_ptr<const RoomImpulseResponses> responses;

    try
    {
        if (! crossfade)
            result.preparedRoom = p.rebuildIRSlots (result.impulseResponses, result.hasPositionalIRs);

        // The engine's components view these responses' samples (moving them kept them in place).
        responses = std::make_shared<const RoomImpulseResponses> (std::move (result.impulseResponses));
        result.preparedRoom.keepAlive (responses);
    }
    catch (const std::bad_alloc&)
    {
        return refused();
    }

    // The room's blend is asked for before its engine can be heard, and its stage travels with
    // the engine: the direct sound changes when the room is heard (after a mode change's hold,
    // say), not now.
    const auto w = SourceGeometry::computeBlendWeights (p.sourceX.load(), p.sourceY.load(), result.hasPositionalIRs);
    p.convolver.setTargetWeights ({ w[0], w[1], w[2], w[3], w[4], w[5] });

    const RoomStage stage { makeStageGeometry (result.listenerPosition, result.frontSourcePosition, result.rearSourcePosition),
                            result.zeroDistanceGain, ++stageTags };

    // Taking it up may build it again (for a block size or scheme changed since the worker
    // built it); refused the memory for that, the room that plays stays the one named.
    if (! takeOver (std::move (result.preparedRoom), crossfade, stage))
    {
        p.updatePositionWeights();
        return refused();
    }

    p.appliedStage.store (stage);
    p.roomSampleRate = result.roomSampleRate;
    const bool reloadNeeded = result.roomSampleRate > 0.0 && std::abs (result.roomSampleRate - p.currentSampleRate) > 0.1;

    p.currentRoomId = result.roomId;
    p.currentRoomName = result.displayName;
    p.userIRPath = result.userIRPath;
    p.userIREmbedded = result.userIREmbedded;
    p.irSampleRate = result.irSampleRate;
    p.userIRData = std::move (result.userIRData);

    if (! isUserRoom (p.currentRoomId))
    {
        p.userIRPath = {};
        p.userIREmbedded = false;
        p.irSampleRate = 0.0;
        p.userIRData = nullptr;
    }

    // A room picked anew is what the state names from now on; one that stands in for the
    // named room, or reloads the playing one at a new rate, is not.
    if (! p.keepPendingRoomId)
        p.pendingRoom = {};

    p.roomValues = { result.roomSize[0], result.roomSize[1], result.roomSize[2], result.decaySeconds };
    p.roomDecaySeconds = result.decaySeconds;
    p.hasPositionalIRs = result.hasPositionalIRs;
    p.userIRBuiltForSpatialise = result.builtForSpatialise.value_or (result.hasPositionalIRs);
    p.userIRAtRestoredSize = result.atRestoredSize;

    if (isUserRoom (p.currentRoomId))
    {
        const auto name = p.currentRoomName.isNotEmpty() ? p.currentRoomName : p.currentRoomId;
        double seconds = 0.0;

        if (p.userIRData != nullptr && p.userIRData->getNumSamples() > 0 && p.irSampleRate > 0.0)
            seconds = p.userIRData->getNumSamples() / p.irSampleRate;
        else if (responses->centre.getNumSamples() > 0 && p.currentSampleRate > 0.0)
            seconds = responses->centre.getNumSamples() / p.currentSampleRate;

        p.postNotification (DiagnosticLog::info, "Loaded user IR: " + name + " (" + juce::String (seconds, 2) + "s)", roomLoadCategory);

        if (result.normalisationAttenuated)
            p.postNotification (DiagnosticLog::info,
                                "Import normalization attenuated this user IR by " + juce::String (-result.normalisationGainDb, 1)
                                    + " dB to prevent room signal being too loud.",
                                roomLoadCategory);
    }

    if (result.builtInSource)
    {
        const auto name = result.displayName.isNotEmpty() ? result.displayName
                                                          : result.roomId.fromFirstOccurrenceOf (":", false, false);
        p.postNotification (DiagnosticLog::info, getUIString ("notification.room.builtInFallback", { { "room", name } }), roomLoadCategory);
    }

    p.updateLevelHoldDecay();

    // The host is told of the source moved to the front centre once the lock is let go.
    if (isUserRoom (p.currentRoomId) && loadFilterFamilies() == nullptr)
        p.sourceResetDue = true;

    p.updateGeometry();
    p.publishRoom (responses);

    if (! p.restoringState)
        p.publishSharedRoomPayload (result, responses);

    p.publishInstanceInfo();

    if (p.instanceSyncEnabled && ! p.restoringState)
    {
        const auto mode = LumiscaAudioProcessor::getSyncMode();

        if (mode == SyncMode::room || mode == SyncMode::either)
            TessvaneDSP::SharedResources::broadcastRoomAndPreset (p.instanceId, p.currentRoomId, {});
        else if (mode == SyncMode::both)
            TessvaneDSP::SharedResources::broadcastRoomAndPreset (p.instanceId, p.currentRoomId, p.currentPresetName);
    }

    p.runOnMessageThread ([&p]
    {
        if (p.onRoomLoaded)
            p.onRoomLoaded (true);
    });

    if (reloadNeeded && ! p.reloadingRoom)
    {
        const juce::ScopedValueSetter<bool> reloading (p.reloadingRoom, true);
        p.reloadCurrentRoom();
    }

    return true;
}

void RoomApplication::applyRefused (RoomLoadResult& result)
{
    result.ok = false;
    result.failure = RoomLoadResult::Failure::notEnoughMemory;
    applyFailed (result);
}

void RoomApplication::applyFailed (const RoomLoadResult& result)
{
    auto& p = processor;

    using Failure = RoomLoadResult::Failure;
    const auto outOfMemory = result.failure == Failure::notEnoughMemory;

    // A file the system had no memory for is not at fault: it stays in the recent list.
    if (isUserRoom (result.roomId) && result.userIRPath.isNotEmpty() && ! outOfMemory)
        TessvaneDSP::SharedResources::removeRecentUserIR (result.userIRPath);

    const auto name = roomNameOf (result.roomId);
    juce::String message;

    if (result.failure == Failure::damagedRoom)
        message = getUIString ("notification.room.damaged", { { "room", name } });
    else if (outOfMemory)
        message = "Not enough memory to load " + name;
    else
        message = result.errorText.isNotEmpty() ? result.errorText : "Room unavailable: " + name;

    const auto previous = p.currentRoomName.isNotEmpty() ? p.currentRoomName : p.currentRoomId;

    // The playing room loaded again (for a new rate) plays on as it was built.
    if (outOfMemory && result.roomId == p.currentRoomId)
        message += " again. It plays on as it was";
    else if (previous.isNotEmpty())
        message += ". Kept previous room: " + previous;

    const auto level = outOfMemory ? DiagnosticLog::error : DiagnosticLog::warning;

    p.runOnMessageThread ([&p, message, level, userRoom = isUserRoom (result.roomId)]
    {
        p.diagnosticLog.add (level, message, roomLoadCategory);

        if (userRoom && p.onUserIRLoadFailed)
            p.onUserIRLoadFailed (message);

        if (p.onRoomLoaded)
            p.onRoomLoaded (false);
    });
}

//==================================================================================================
bool RoomApplication::takeOver (RoomConvolver::PreparedRoom room, bool crossfade, const RoomStage& stage)
{
    auto& p = processor;

    // Responses with nothing to build leave the engine as it is: nothing was refused.
    if (! room.isValid())
        return true;

    room.setStage (stage);
    const auto span = room.getLayout().totalSpan;
    const auto length = room.getLength();
    bool taken;

    if (crossfade)
    {
        // The host hears of a new latency when the audio thread hands the room over.
        taken = p.convolver.queueRoom (std::move (room));
    }
    else
    {
        const ProcessingSuspension::Scope suspended (p.processingSuspension);
        taken = p.convolver.commitRoom (std::move (room));
    }

    if (! taken)
        return false;

    // What the tail and the truncation follow from here on: the new room, not the one it replaces.
    roomSpan = span;
    roomLength = length;

    if (! crossfade)
        reportHeardLatency();

    // The reverb time is kept as what it means (all, a share, or a time), so the new engine is
    // cut at its own length whichever way it took over.
    p.applyReverbTime();
    return true;
}

void RoomApplication::reportIfEngineRefused (bool built)
{
    if (built)
        return;

    auto& p = processor;
    p.postNotification (DiagnosticLog::error,
                        juce::String ("Not enough memory to rebuild the room for the new settings. ")
                            + (p.convolver.hasEngineToPlay() ? "It plays on as it was." : "The reverb is silent until a room loads."),
                        roomLoadCategory);
}

void RoomApplication::followHeardLatency() noexcept
{
    if (processor.convolver.getLatencySamples() != latency.load (std::memory_order_relaxed))
        latencyNotification.request();
}

void RoomApplication::stopNotifications()
{
    tailNotification.stop();
    latencyNotification.stop();
}

void RoomApplication::reportHeardLatency()
{
    // Told once the application lock is free: by this thread at once when it is, else by the
    // thread that holds it (this one too, further out) as it lets go. The message thread never
    // waits for a room being applied.
    latencyReportDue = true;
    auto& lock = processor.roomLoader.getApplicationLock();

    if (lock.try_lock())
        lock.unlock();
}

void RoomApplication::reportLatencyIfDue()
{
    auto& p = processor;

    // One thread at a time tells the host (its figure is a plain value), and none waits for
    // another: a host may answer by re-preparing the plug-in, on another thread while this one
    // waits for it or on this one from inside the call, and that prepare's own report is left
    // to the thread already reporting, which reads the latency again until none is due.
    while (latencyReportDue.load() && ! reportingLatency.exchange (true))
    {
        while (latencyReportDue.exchange (false))
        {
            const auto heard = p.convolver.getLatencySamples();
            latency = heard;

            if (heard != p.getLatencySamples())
                p.setLatencySamples (heard);

            updateTail();
        }

        reportingLatency = false;
    }
}

void RoomApplication::updateTail() noexcept
{
    const auto rate = processor.currentSampleRate.load();

    if (! (rate > 0.0))
        return;

    RoomConvolver::PartitionLayout layout;
    layout.totalSpan = roomSpan.load();
    const auto audible = processor.convolver.computeAudibleLength (layout, roomLength.load());
    const auto direct = latency.load() + (double) SourceGeometry::computeLargestDelaySamples (processor.appliedStage.load().geometry, rate);
    tailSeconds = audible > 0 ? (audible + direct) / rate : 0.0;

    if (tailSeconds.load() != reportedTailSeconds.load())
        tailNotification.request();
}

//==================================================================================================
RoomConvolver::Config RoomApplication::resolveConvolverMode (const ConvolverModeInfo& mode, int maxBlockSize) noexcept
{
    using Stages = RoomConvolver::StageLayout;

    if (mode.stages == Stages::single)
        return { Stages::single, mode.headBlockSize, 0 };

    const auto headLatency = RoomConvolver::computeLatency ({ Stages::headAndTail, mode.headBlockSize, 0 }, maxBlockSize);
    const auto headLength = mode.tailStart - headLatency;

    if (headLength > 0)
        return { Stages::headAndTail, mode.headBlockSize, headLength };

    return { Stages::single, headLatency, 0 };
}

void RoomApplication::changeConvolverMode (const ConvolverModeInfo& mode, bool whilePlaying)
{
    auto& p = processor;
    const auto config = resolveConvolverMode (mode, p.convolver.getMaxBlockSize());
    const juce::String name (mode.name);

    if (! whilePlaying || ! p.convolver.hasCurrentEngine())
    {
        ++modeRequests;   // a rebuild still on its way is older than this
        {
            const ProcessingSuspension::Scope suspended (p.processingSuspension);
            reportIfEngineRefused (p.convolver.configure (config));
        }

        reportHeardLatency();
        roomSpan = p.convolver.getCurrentPartitionLayout().totalSpan;
        updateTail();
        announceMode (mode.modeNumber, name);
        return;
    }

    // Rooms built from now on use the new scheme; the playing room is built for it on the
    // worker from its published impulse responses and crossfaded in.
    p.convolver.setConfigForNextRooms (config);

    const auto request = ++modeRequests;

    p.roomLoader.postJob ([&p, request, modeNumber = mode.modeNumber, name]
    {
        // On the worker, where nothing may escape: refused the memory for the new engine (or to
        // hand it on), the room plays on as it was.
        try
        {
            const auto version = p.roomVersion.load();
            const auto responses = p.getRoomImpulseResponses();
            auto room = p.rebuildIRSlots (*responses, p.hasPositionalIRs.load());
            room.keepAlive (responses);
            auto shared = std::make_shared<RoomConvolver::PreparedRoom> (std::move (room));

            p.postToMessageThread ([&p, shared, request, version, modeNumber, name]
            {
                p.roomApplication.takeOverModeEngine (std::move (*shared), request, version, modeNumber, name);
            });
        }
        catch (const std::bad_alloc&)
        {
            p.noteRefusedMemory (LumiscaAudioProcessor::RefusedMemory::modeRebuild);
        }
    });
}

void RoomApplication::takeOverModeEngine (RoomConvolver::PreparedRoom room, int request, int roomVersionBuiltFrom,
                                          int modeNumber, juce::String modeName)
{
    auto& p = processor;

    // A later mode change is on its way: its engine replaces this one.
    if (request != modeRequests.load())
        return;

    std::unique_lock<RoomApplicationLock> lock (p.roomLoader.getApplicationLock(), std::try_to_lock);

    if (! lock.owns_lock())
    {
        auto shared = std::make_shared<RoomConvolver::PreparedRoom> (std::move (room));
        p.runWhenRoomIsFree ([&p, shared, request, roomVersionBuiltFrom, modeNumber, modeName]
        {
            p.roomApplication.takeOverModeEngine (std::move (*shared), request, roomVersionBuiltFrom, modeNumber, modeName);
        });
        return;
    }

    // A room applied meanwhile was built for the new scheme (or rebuilt for it when queued):
    // this engine would bring the older room back.
    if (p.roomVersion.load() == roomVersionBuiltFrom)
        reportIfEngineRefused (takeOver (std::move (room), true, p.appliedStage.load()));

    announceMode (modeNumber, modeName);
}

void RoomApplication::announceMode (int modeNumber, const juce::String& modeName)
{
    auto& p = processor;
    p.convolverModeIndex = modeNumber;

    juce::MessageManager::callAsync ([modeName]
    {
        auto& log = TessvaneDSP::SharedResources::getDiagnosticLog();
        log.removeCategory ("ConvolverMode");
        log.add (DiagnosticLog::info, getUIString ("notification.system.convolverMode", { { "mode", modeName } }), "ConvolverMode");
    });

    if (p.onConvolverModeApplied)
        p.postToMessageThread ([&p, modeNumber]
        {
            if (p.onConvolverModeApplied)
                p.onConvolverModeApplied ((ConvolverModeApplied) modeNumber);
        });
}
