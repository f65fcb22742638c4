#include "core/LumiscaAudioProcessor.h"

#include "editor/LumiscaAudioProcessorEditor.h"

LumiscaAudioProcessor::LumiscaAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Lumisca", createParameterLayout())
{
    for (auto* id : ParameterIds::all)
        parameters.addParameterListener (id, this);

    for (auto& ir : roomIRs)
        ir.setSize (0, 0);

    sourceX = 0.0f;
    sourceY = 0.0f;

    prepared = true;

    instanceId = TessvaneDSP::SharedResources::registerInstance();

    // Other instances reach this one only through posted calls, and only while it is alive.
    TessvaneDSP::SharedResources::registerSyncReceiver (instanceId,
        [this, alive = aliveFlag] (const juce::String& roomId, const juce::String& presetName)
        {
            if (alive->load())
                receiveSyncedRoomAndPreset (roomId, presetName);
        });

    TessvaneDSP::SharedResources::registerPositionReceiver (instanceId, [this, alive = aliveFlag] (float x, float y)
    {
        if (alive->load())
            receiveSourcePosition (x, y);
    });

    TessvaneDSP::SharedResources::getRoomLibrary();
    launchArguments = parseLaunchArguments();

    snapOverallDelay = true;

    TessvaneDSP::SharedResources::postStartupNotifications();
    logLaunchArguments();
}

LumiscaAudioProcessor::~LumiscaAudioProcessor()
{
    TessvaneDSP::SharedResources::unregisterPositionReceiver (instanceId);
    TessvaneDSP::SharedResources::unregisterSyncReceiver (instanceId);

    aliveFlag->store (false);

    for (auto* id : ParameterIds::all)
        parameters.removeParameterListener (id, this);

    TessvaneDSP::SharedResources::unregisterInstance (instanceId);

    // Released by every instance, so the next user scans the library folder afresh.
    TessvaneDSP::SharedResources::releaseRoomLibrary();
}

//==================================================================================================
const juce::String LumiscaAudioProcessor::getName() const { return "Lumisca"; }
double LumiscaAudioProcessor::getTailLengthSeconds() const { return 0.0; }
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
void LumiscaAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;
    dryBuffer.setSize (2, juce::jmax (1, samplesPerBlock), false, true, false);
    prepared = true;
    publishInstanceInfo();
}

void LumiscaAudioProcessor::releaseResources()
{
    prepared = false;
    publishInstanceInfo();
}

void LumiscaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    processedBlockCount.fetch_add (1);
    bypassed = false;

    for (int channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    samplesProcessed.fetch_add (buffer.getNumSamples());
}

void LumiscaAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    processedBlockCount.fetch_add (1);
    bypassed = true;
    resetMeters();
}

void LumiscaAudioProcessor::resetMeters() noexcept
{
    for (auto* meters : { &meterRms, &meterPeak, &meterRmsSmoothed, &meterPeakSmoothed })
        for (auto& point : *meters)
            point[0] = point[1] = 0.0f;
}

void LumiscaAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == ParameterIds::sourceLocationX || parameterID == ParameterIds::sourceLocationY)
    {
        (parameterID == ParameterIds::sourceLocationX ? sourceX : sourceY).exchange (newValue);
        publishInstanceInfo();
    }
}

//==================================================================================================
void LumiscaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void LumiscaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

void LumiscaAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    trackName = properties.name;
    hostTrackColour = properties.colour.getARGB();
    publishInstanceInfo();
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
    info.roomId = currentRoomId;
    info.presetName = currentPresetName;
    info.trackName = trackName;
    info.prepared = prepared;
    info.syncEnabled = instanceSyncEnabled;
    info.hostTrackColour = juce::Colour (hostTrackColour);
    TessvaneDSP::SharedResources::updateInstanceInfo (instanceId, info);
}

// Instance sync fills these in; until then a synced room, preset or drag changes nothing here.
void LumiscaAudioProcessor::receiveSyncedRoomAndPreset (const juce::String&, const juce::String&) {}
void LumiscaAudioProcessor::receiveSourcePosition (float, float) {}

LaunchArguments LumiscaAudioProcessor::parseLaunchArguments()
{
    return readLaunchArguments();
}

void LumiscaAudioProcessor::logLaunchArguments()
{
    if (! launchArguments.hasOverrides())
        return;

    const juce::String category ("LaunchArgs");
    diagnosticLog.removeCategory (category);

    if (launchArguments.loadRoom.isNotEmpty())
        diagnosticLog.add (DiagnosticLog::info, "Standalone launch room override: " + launchArguments.loadRoom, category);

    if (launchArguments.loadPreset.isNotEmpty())
        diagnosticLog.add (DiagnosticLog::info, "Standalone launch preset override: " + launchArguments.loadPreset, category);
}

//==================================================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumiscaAudioProcessor();
}
