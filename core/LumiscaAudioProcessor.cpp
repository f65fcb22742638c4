#include "core/LumiscaAudioProcessor.h"

#include "core/IncludedFilesCopy.h"
#include "editor/LumiscaAudioProcessorEditor.h"

bool LumiscaAudioProcessor::stopParameterFlushTimer (juce::AudioProcessorValueTreeState& state) noexcept
{
    // The timer is a private base of the state object, reached by an explicit cast.
    ((juce::Timer&) state).stopTimer();
    return true;
}

LumiscaAudioProcessor::LumiscaAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Lumisca", createParameterLayout())
{
    // What must not be done under the room's lock is done as it is let go.
    roomLoader.getApplicationLock().whenReleased = [this] { roomLockReleased(); };

    for (auto* id : ParameterIds::all)
        parameters.addParameterListener (id, this);

    sourceX = 0.0f;
    sourceY = 0.0f;
    earlyLateMixProportion = getEarlyLateMix();

    // The host may process before it prepares: the whole path is ready for 44.1 kHz at once.
    prepareSignalPath (44100.0, 512);
    prepared = true;

    instanceId = TessvaneDSP::SharedResources::registerInstance();

    // Other instances reach this one only through posted calls, and only while it is alive.
    TessvaneDSP::SharedResources::registerSyncReceiver (instanceId,
        [this, alive = aliveFlag, lock = postedCallLock] (const juce::String& roomId, const juce::String& presetName)
        {
            runPostedCall (*alive, *lock, [&] { receiveSyncedRoomAndPreset (roomId, presetName); });
        });

    TessvaneDSP::SharedResources::registerPositionReceiver (instanceId,
        [this, alive = aliveFlag, lock = postedCallLock] (float x, float y, juce::uint32 sequence)
        {
            runPostedCall (*alive, *lock, [&] { receiveSourcePosition (x, y, sequence); });
        });

    // Whoever installed, this user gets the included library and manual, away from this thread;
    // the catalogue is scanned again when rooms come.
    IncludedFilesCopy::requestInBackground();
    TessvaneDSP::SharedResources::getRoomLibrary();

    // Rooms loaded before the host prepares (the default one, a restored one) are built in the
    // user's mode, not in short partitions throughout that cost far more for a long room.
    applyConvolverModeSetting();
    launchArguments = parseLaunchArguments();
    selectRoom (launchArguments.loadRoom.isNotEmpty() ? launchArguments.loadRoom : getDefaultRoomId());

    if (launchArguments.loadPreset.isNotEmpty())
        applyPreset (launchArguments.loadPreset);

    snapOverallDelay = true;

    TessvaneDSP::SharedResources::postStartupNotifications();
    logLaunchArguments();
}

LumiscaAudioProcessor::~LumiscaAudioProcessor()
{
    TessvaneDSP::SharedResources::unregisterPositionReceiver (instanceId);
    TessvaneDSP::SharedResources::unregisterSyncReceiver (instanceId);

    {
        // Waits for a posted call that is running right now; none runs after this.
        const juce::ScopedLock sl (*postedCallLock);
        aliveFlag->store (false);
    }

    // Nor a deferred action, before anything they use is stopped or destroyed.
    stopDeferredActions();
    roomLoader.stop();

    for (auto* id : ParameterIds::all)
        parameters.removeParameterListener (id, this);

    TessvaneDSP::SharedResources::unregisterInstance (instanceId);

    // Released by every instance, so the next user scans the library folder afresh.
    TessvaneDSP::SharedResources::releaseRoomLibrary();
}

void LumiscaAudioProcessor::stopDeferredActions()
{
    for (auto* action : { &lateMixReport, &deferredInstanceInfoPublish, &deferredSyncedPreset, &deferredSourcePosition,
                          &hostCallsAfterPostedCall, &deferredUserIRRoomUpdate, &refusedMemoryReport })
        action->stop();

    roomApplication.stopNotifications();
}

//==================================================================================================
const juce::String LumiscaAudioProcessor::getName() const { return "Lumisca"; }
double LumiscaAudioProcessor::getTailLengthSeconds() const { return roomApplication.getTailSeconds(); }
bool LumiscaAudioProcessor::acceptsMidi() const { return false; }
bool LumiscaAudioProcessor::producesMidi() const { return false; }
bool LumiscaAudioProcessor::isMidiEffect() const { return false; }
bool LumiscaAudioProcessor::hasEditor() const { return true; }
int LumiscaAudioProcessor::getNumPrograms() { return 1; }
int LumiscaAudioProcessor::getCurrentProgram() { return 0; }
void LumiscaAudioProcessor::setCurrentProgram (int) {}
const juce::String LumiscaAudioProcessor::getProgramName (int) { return {}; }
void LumiscaAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* LumiscaAudioProcessor::createEditor()
{
    return new LumiscaAudioProcessorEditor (*this);
}

bool LumiscaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

//==================================================================================================
void LumiscaAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    {
        const std::lock_guard<std::mutex> lock (trackNameLock);
        trackName = properties.name;
    }

    hostTrackColour = properties.colour.getARGB();
    publishInstanceInfo();
}

juce::String LumiscaAudioProcessor::getTrackName() const
{
    const std::lock_guard<std::mutex> lock (trackNameLock);
    return trackName;
}

//==================================================================================================
void LumiscaAudioProcessor::publishInstanceInfo()
{
    if (juce::MessageManager::existsAndIsLockedByCurrentThread())
        publishInstanceInfoNow();
    else
        deferredInstanceInfoPublish.request();
}

void LumiscaAudioProcessor::publishInstanceInfoNow()
{
    TessvaneDSP::InstanceInfo info;
    info.sourceX = sourceX.load();
    info.sourceY = sourceY.load();
    info.roomId = getRoomIdentity()->roomId;
    info.presetName = currentPresetName;
    info.trackName = getTrackName();
    info.prepared = prepared.load();
    info.syncEnabled = instanceSyncEnabled;
    info.hostTrackColour = juce::Colour (hostTrackColour.load());
    info.positionSequence = appliedPositionSequence.load();
    TessvaneDSP::SharedResources::updateInstanceInfo (instanceId, info);
}

LaunchArguments LumiscaAudioProcessor::parseLaunchArguments()
{
    return readLaunchArguments();
}

void LumiscaAudioProcessor::logLaunchArguments()
{
    if (! launchArguments.hasOverrides())
        return;

    runOnMessageThread ([this, room = launchArguments.loadRoom, preset = launchArguments.loadPreset]
    {
        const juce::String category ("LaunchArgs");
        diagnosticLog.removeCategory (category);

        if (room.isNotEmpty())
            diagnosticLog.add (DiagnosticLog::info, "Standalone launch room override: " + room, category);

        if (preset.isNotEmpty())
            diagnosticLog.add (DiagnosticLog::info, "Standalone launch preset override: " + preset, category);
    });
}

//==================================================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumiscaAudioProcessor();
}
