// The host benchmark's peer as a VST3: zita-convolver doing the plug-in's work (ZitaPeer), in a
// minimal processor with no editor and no parameters, so that the benchmark can host it exactly as
// it hosts the plug-in and the comparison includes what the host pays for any VST3 it hosts. A
// benchmark tool only: never installed or shipped.
//
// Threads: the host's message thread constructs, prepares and releases it (prepareToPlay starts the
// convolver's threads and releaseResources stops them); the host's audio thread calls processBlock.

#include "bench/ZitaPeer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace
{
class PeerProcessor final : public juce::AudioProcessor
{
public:
    PeerProcessor()
        : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                           .withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
    }

    void prepareToPlay (double rate, int block) override
    {
        peer.reset();
        peer = std::make_unique<hostbench::ZitaPeer> (rate, block, roomSeconds(), seed);
        preparedBlock = block;
        setLatencySamples (peer->latencySamples());
    }

    void releaseResources() override { peer.reset(); }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // The convolver takes blocks of the prepared size only; the benchmark sends nothing else.
        if (peer == nullptr || ! peer->ok || buffer.getNumSamples() != preparedBlock || buffer.getNumChannels() < 2)
        {
            buffer.clear();
            return;
        }

        peer->process (buffer.getReadPointer (0), buffer.getReadPointer (1), buffer.getWritePointer (0), buffer.getWritePointer (1));
    }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        return layout.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
            && layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return roomSeconds(); }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    static double roomSeconds()
    {
        const auto* text = std::getenv (hostbench::peerRoomSecondsVariable);
        const auto seconds = text != nullptr ? juce::String (text).getDoubleValue() : 0.0;
        return seconds > 0.0 ? seconds : hostbench::defaultRoomSeconds;
    }

    // A response of its own per instance, as the in-process peer gives each of its convolvers.
    static inline std::atomic<int> nextSeed { 5000 };
    const int seed = nextSeed++;

    std::unique_ptr<hostbench::ZitaPeer> peer;
    int preparedBlock = 0;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PeerProcessor();
}
