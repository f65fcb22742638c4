#pragma once

// What every host-harness suite shares: the check counter, the loaded plug-in bundle and its
// description, instance creation, message pumping and the host-state helpers.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace host
{
/** Prints one PASS or FAIL line per check and counts the failures. */
class Checks
{
public:
    void expect (bool ok, const juce::String& what);
    void note (const juce::String& what);
    int failures = 0;
};

/** Runs the message loop for a while (the plug-in's posted calls and timers run inside). */
void pump (int milliseconds);

/** Runs the message loop for a while as a host's idle message thread does: asleep until a message
    arrives (pump() looks for messages every millisecond, which wakes the process 1000 times a
    second). */
void idle (int milliseconds);

/** Runs the message loop until the condition holds or the time is up (several times longer in a
    sanitizer build); the condition's result. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds);

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random);
bool allFinite (const juce::AudioBuffer<float>& buffer);

/** A hosted VST3's state is the host's wrapper around the plug-in's own chunk (the component's
    stream, base64 in "IComponent"); these reach the plug-in's chunk inside it. */
juce::MemoryBlock pluginStateOf (const juce::MemoryBlock& hostState);
juce::MemoryBlock withPluginState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& pluginState);

/** The plug-in's own state of a hosted instance as XML; null when it is not readable XML. */
std::unique_ptr<juce::XmlElement> pluginXmlOf (juce::AudioPluginInstance& instance);

/** Restores the instance from its current host state with the plug-in's own state replaced. */
void restorePluginXml (juce::AudioPluginInstance& instance, const juce::XmlElement& pluginState);

/** Restores the instance from its current state with the room replaced by a catalogue room;
    false (nothing restored) when the plug-in's own state is not found inside the host's. */
bool restoreCatalogueRoom (juce::AudioPluginInstance& instance, const juce::String& bundle, const juce::String& room);

/** Sets a plug-in parameter, given by its index, to a real value of its range. */
void setRealValue (juce::AudioPluginInstance& instance, int index, juce::NormalisableRange<float> range, float value);

/** Where the instance's answer to an impulse falls silent (channel 0 below -100 dB), in samples
    after the impulse; blocks of 512 at the prepared rate, after a few blocks of silence that let
    parameter changes and a queued room arrive, rendered offline (so that a new truncation is
    taken up at its due sample however busy the machine), measured again until two answers agree. */
int measureImpulseEnd (juce::AudioPluginInstance& instance, int maxSamples);

/** Replaces the room of a plug-in state by a user room stored in it as samples: decaying stereo
    noise at 48 kHz falling by 1/e every `decaySamples`; the samples' base64 text as stored. */
juce::String embedDecayingNoiseRoom (juce::XmlElement& pluginState, const juce::String& roomName,
                                     int samples, float decaySamples, int seed);

juce::AudioProcessor::BusesLayout layoutOf (juce::AudioChannelSet set);

/** What a suite runs against. The bundle is scanned on the first call of getDescription, so a
    suite that must start in a fresh process can load a stored description instead. */
class HostContext
{
public:
    HostContext (juce::File bundle, juce::File screenshotFolder, juce::StringArray extraArguments);

    /** The bundle's one plug-in; checks that the bundle offers exactly one. */
    const juce::PluginDescription* getDescription();

    std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription&, double sampleRate, int blockSize);

    /** An instance of the bundle's plug-in, or null (with a failed check). */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize);

    /** A file in the screenshot folder (the folder is made on demand). */
    juce::File screenshotFile (const juce::String& name) const;

    const juce::File bundle, screenshotFolder;
    const juce::StringArray extraArguments;
    juce::VST3PluginFormat format;
    Checks checks;

private:
    bool scanned = false;
    juce::OwnedArray<juce::PluginDescription> types;
};
} // namespace host
