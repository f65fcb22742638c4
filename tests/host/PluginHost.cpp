/*
 * Runs the message loop, loads the bundle and reads or rewrites the state of hosted instances. A
 * HostContext scans its bundle on first need, makes instances from the description found and
 * reports through its Checks. State edits are a round trip: take the host's state, decode the
 * plug-in's chunk out of it, change its XML, wrap it again and hand the whole back to the
 * instance. The waits keep dispatching messages on the calling thread, so the plug-in's timers and
 * posted calls still run meanwhile.
 */
#include "PluginHost.h"

#include "tests/support/BlockPlayback.h"
#include "tests/support/SanitizerWaitScale.h"

#include <iostream>

namespace juce
{
// JUCE's message loop on each system: dispatches one message, asleep until one arrives when told
// not to return without one.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace host
{
void Checks::expect (bool ok, const juce::String& what)
{
    // std::endl flushes each line, so what was printed stays visible if a later step crashes the
    // process.
    std::cout << (ok ? "PASS: " : "FAIL: ") << what << std::endl;
    failures += ok ? 0 : 1;
}

void Checks::note (const juce::String& what)
{
    std::cout << "      " << what << std::endl;
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void idle (int milliseconds)
{
    // The timer's callback arrives through the same message loop that waits for it, so a plain
    // bool is enough and its message ends the last sleep.
    struct Alarm : juce::Timer
    {
        void timerCallback() override { stopTimer(); rung = true; }
        bool rung = false;
    } alarm;

    alarm.startTimer (milliseconds);

    while (! alarm.rung)
        juce::dispatchNextMessageOnSystemQueue (false);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    // The factor stretches the wait, so callers give the time meant for an ordinary build.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (timeoutMilliseconds * SanitizerWaitScale::factor);

    for (;;)
    {
        const auto checkStarted = juce::Time::getMillisecondCounter();

        // Checked before the clock is looked at, so the condition is tried at least once even with
        // a timeout of 0, and once more after the last turn of the loop.
        if (condition())
            return true;

        // The cost of the check sets the next turn: 3 ms gives 10 ms of pumping, 80 ms gives 80
        // and 400 ms gives 250. The whole wait can thus overrun its timeout by one turn and one
        // check.
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= end)
            return false;

        // A check that reads the screen through another process can take far longer than a turn
        // of the loop: the plug-in's window gets at least as long to answer, or a loaded machine
        // would spend the whole wait checking and almost none painting what is waited for.
        pump (juce::jlimit (10, 250, (int) (now - checkStarted)));
    }
}

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    // nextFloat() lies in 0 to 1 with 1 excluded, so samples lie between -0.25 and 0.25. Channels
    // are filled one after the other from one generator and therefore differ.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

juce::MemoryBlock pluginStateOf (const juce::MemoryBlock& hostState)
{
    // Stays empty when the host state is not readable XML or holds no IComponent element.
    juce::MemoryBlock plugin;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            plugin.fromBase64Encoding (component->getAllSubText().trim());

    return plugin;
}

juce::MemoryBlock withPluginState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& pluginState)
{
    juce::MemoryBlock result;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        // Every old element has to go: the new one is appended at the end and pluginStateOf reads
        // the first, so a leftover would hide it.
        while (auto* component = xml->getChildByName ("IComponent"))
            xml->removeChildElement (component, true);

        xml->createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
    }

    return result;
}

std::unique_ptr<juce::XmlElement> pluginXmlOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto chunk = pluginStateOf (hostState);
    // An empty chunk yields null here, which callers must check for.
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}

void restorePluginXml (juce::AudioPluginInstance& instance, const juce::XmlElement& pluginState)
{
    juce::MemoryBlock hostState, chunk;
    // Starting from the instance's present host state keeps whatever else the wrapper holds; only
    // the plug-in's chunk is swapped.
    instance.getStateInformation (hostState);
    juce::AudioProcessor::copyXmlToBinary (pluginState, chunk);
    const auto restored = withPluginState (hostState, chunk);
    instance.setStateInformation (restored.getData(), (int) restored.getSize());
}

bool restoreCatalogueRoom (juce::AudioPluginInstance& instance, const juce::String& bundle, const juce::String& room)
{
    auto xml = pluginXmlOf (instance);
    if (xml == nullptr || ! xml->hasTagName ("Lumisca"))
        return false;

    while (auto* ref = xml->getChildByName ("ROOM_REF"))
        xml->removeChildElement (ref, true);

    // The room is named by bundle and room only; no samples are stored with it, unlike in
    // embedDecayingNoiseRoom.
    auto* ref = xml->createNewChildElement ("ROOM_REF");
    ref->setAttribute ("type", "room");
    ref->setAttribute ("irStorage", "path");
    ref->setAttribute ("bundle", bundle);
    ref->setAttribute ("room", room);
    restorePluginXml (instance, *xml);
    return true;
}

void setRealValue (juce::AudioPluginInstance& instance, int index, juce::NormalisableRange<float> range, float value)
{
    // The host sees values from 0 to 1, so the range must equal the plug-in's own: 2.5 in a linear
    // range of 0 to 10 is sent as 0.25. The index must exist, as the parameter is used unchecked.
    instance.getParameters()[index]->setValueNotifyingHost (range.convertTo0to1 (value));
}

int measureImpulseEnd (juce::AudioPluginInstance& instance, int maxSamples)
{
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    auto measureOnce = [&]
    {
        // 20 blocks of 512 are 10240 samples, about 213 ms at 48 kHz. The block is cleared each
        // time because processBlock leaves its output in it.
        for (int b = 0; b < 20; ++b)
        {
            block.clear();
            instance.processBlock (block, midi);
        }

        return BlockPlayback::findImpulseEnd (instance, maxSamples, 1.0e-5f);
    };

    // The blocks run faster than a sound card's: rendered offline, as a host bounces, the
    // plug-in takes up a new truncation at its due sample however busy the machine is (in real
    // time a mix the machine makes late would be heard late). Measured until two answers agree.
    const auto wasNonRealtime = instance.isNonRealtime();
    instance.setNonRealtime (true);
    auto end = measureOnce();

    // At most 21 measurements in all; if no two in a row agree, the last one is returned.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const auto again = measureOnce();

        if (again == end)
            break;

        end = again;
    }

    // The caller gets the instance back in the mode it was in.
    instance.setNonRealtime (wasNonRealtime);
    return end;
}

juce::String embedDecayingNoiseRoom (juce::XmlElement& pluginState, const juce::String& roomName,
                                     int samples, float decaySamples, int seed)
{
    for (auto* tag : { "ROOM_REF", "IR_DATA" })
        while (auto* e = pluginState.getChildByName (tag))
            pluginState.removeChildElement (e, true);

    constexpr int channels = 2;
    juce::Random random (seed);
    // Holds one channel after the other, not interleaved: 48000 samples take 96000 floats, or
    // 384000 bytes.
    juce::MemoryBlock data ((size_t) (channels * samples) * sizeof (float));
    auto* floats = static_cast<float*> (data.getData());
    // The remainder restarts the decay for the second channel: with 48000 samples, i = 48000 is
    // its sample 0. Peaks start within 0.3 and, with decaySamples at 4800, are within about 0.11
    // at sample 4800. decaySamples must not be 0.
    for (int i = 0; i < channels * samples; ++i)
        floats[i] = (random.nextFloat() * 2.0f - 1.0f) * 0.3f * std::exp (-(float) (i % samples) / decaySamples);

    auto* ref = pluginState.createNewChildElement ("ROOM_REF");
    ref->setAttribute ("type", "user");
    ref->setAttribute ("room", roomName);
    ref->setAttribute ("irStorage", "embedded");
    auto* irData = pluginState.createNewChildElement ("IR_DATA");
    irData->setAttribute ("sampleRate", 48000.0);
    irData->setAttribute ("channels", channels);
    irData->setAttribute ("samples", samples);
    // Encoded once, so the text returned is exactly the text stored.
    const auto text = data.toBase64Encoding();
    irData->addTextElement (text);
    return text;
}

juce::AudioProcessor::BusesLayout layoutOf (juce::AudioChannelSet set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

//==================================================================================================
HostContext::HostContext (juce::File bundleToLoad, juce::File folder, juce::StringArray extra)
    : bundle (std::move (bundleToLoad)), screenshotFolder (std::move (folder)), extraArguments (std::move (extra))
{
}

const juce::PluginDescription* HostContext::getDescription()
{
    if (! scanned)
    {
        // Set before the scan, so a bundle that fails is neither scanned nor counted as failed
        // again on later calls.
        scanned = true;
        // On Windows the harness is given the DLL inside the bundle: JUCE 7.0.5's host finds no
        // plug-in in the bundle folder itself.
        checks.expect (bundle.exists(), "bundle exists: " + bundle.getFullPathName());
        format.findAllTypesForFile (types, bundle.getFullPathName());
        checks.expect (types.size() == 1, "the bundle offers one plug-in");
    }

    // The description belongs to this context and must not be used after it is gone.
    return types.size() == 1 ? types[0] : nullptr;
}

std::unique_ptr<juce::AudioPluginInstance> HostContext::createInstance (const juce::PluginDescription& description,
                                                                       double sampleRate, int blockSize)
{
    // The format's error text ends up in the check's line; the caller gets null on failure.
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    checks.expect (instance != nullptr, "instance created at " + juce::String (sampleRate) + " Hz" + (error.isEmpty() ? "" : ": " + error));
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> HostContext::createInstance (double sampleRate, int blockSize)
{
    if (auto* description = getDescription())
        return createInstance (*description, sampleRate, blockSize);

    // Adds no check of its own: the scan has already counted the failure.
    return {};
}

juce::File HostContext::screenshotFile (const juce::String& name) const
{
    // An empty folder argument sends the screenshots to the system's temporary folder.
    auto folder = screenshotFolder != juce::File() ? screenshotFolder
                                                   : juce::File::getSpecialLocation (juce::File::tempDirectory);
    folder.createDirectory();
    return folder.getChildFile (name);
}
} // namespace host
