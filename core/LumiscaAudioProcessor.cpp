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
    snapOverallDelay = true;
}

LumiscaAudioProcessor::~LumiscaAudioProcessor()
{
    aliveFlag->store (false);

    for (auto* id : ParameterIds::all)
        parameters.removeParameterListener (id, this);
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
}

void LumiscaAudioProcessor::releaseResources()
{
    prepared = false;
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

void LumiscaAudioProcessor::parameterChanged (const juce::String&, float) {}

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
}

//==================================================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumiscaAudioProcessor();
}
