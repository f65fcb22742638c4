// The largest state a host hands back, restored through the built VST3: a 10 s stereo response
// at 192 kHz stored as samples in the plug-in's state (a 20.5 MB chunk, 27.3 MB inside JUCE's
// host wrapper). Timed on the host's message thread through the two doors a host has:
//   host       JUCE's VST3 hosting, `AudioPluginInstance::setStateInformation`: it reads its own
//              XML wrapper, decodes the component's chunk out of base64, calls the component's
//              setState with it, then the controller's setComponentState
//   component  the component's `IComponent::setState` with the chunk in a memory stream, as a DAW
//              calls it with the stream of its project
// Each fresh process (a DAW opening a project) restores once through one of them, alternating
// between processes, then again several times through each on the same instance. Beside the wall
// time of every call, the CPU time of every thread of the process meanwhile, which a loaded
// machine does not stretch, and, for the host's door, the hosting's own share alone (its XML read
// and base64 decoding on the same state).

#include "bench/HostRestoreBench.h"

#include "tests/host/PluginHost.h"
#include "tests/host/ThreadActivity.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

namespace hostbench
{
namespace
{
using Clock = std::chrono::steady_clock;

struct StateToRestore
{
    juce::MemoryBlock hostState;   // JUCE's hosting wrapper, as a host using it saves
    juce::MemoryBlock chunk;       // the component's own chunk inside it
};

StateToRestore makeLargestState (juce::AudioPluginInstance& instance)
{
    StateToRestore state;
    auto xml = host::pluginXmlOf (instance);

    if (xml == nullptr)
        return state;

    constexpr int rate = 192000, samples = 10 * rate;
    host::embedDecayingNoiseRoom (*xml, "Cathedral 192k", samples, 1.5f * rate, 11);
    xml->getChildByName ("IR_DATA")->setAttribute ("sampleRate", (double) rate);

    juce::MemoryBlock current;
    instance.getStateInformation (current);
    juce::AudioProcessor::copyXmlToBinary (*xml, state.chunk);
    state.hostState = host::withPluginState (current, state.chunk);
    return state;
}

/** Prints the wall time of the call and the CPU time of every thread of the process meanwhile. */
template <typename Work>
void time (const char* name, Work&& work)
{
    const auto before = host::ThreadActivity::take();
    const auto start = Clock::now();
    work();
    const auto wall = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    double cpu = 0.0;

    for (const auto& thread : host::ThreadActivity::between (before, host::ThreadActivity::take()))
        cpu += thread.second.runSeconds;

    std::printf ("S\t%s\t%.3f\t%.3f\n", name, wall, 1000.0 * cpu);
    std::fflush (stdout);
}

juce::String loadAverage()
{
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/loadavg").loadFileAsString(), " ", {});
    return fields[0] + " (1 min), " + fields[1] + " (5 min)";
}

/** Median and 90th percentile (nearest rank) of the values, with their range. */
juce::String summarise (std::vector<double> values)
{
    if (values.empty())
        return "-";

    std::sort (values.begin(), values.end());
    const auto p90 = values[(size_t) std::max (0, (int) std::ceil (0.9 * (double) values.size()) - 1)];
    return juce::String::formatted ("%6.0f %6.0f  [%4.0f to %4.0f]", values[values.size() / 2], p90, values.front(), values.back());
}
} // namespace

Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override    { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;

    instance.getExtensions (visitor);
    return visitor.component;
}

int runRestoreCase (const juce::File& bundle, const juce::String& firstThrough, int repeats)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    host::HostContext context (bundle, {}, {});
    auto instance = context.createInstance (48000.0, 512);

    if (instance == nullptr)
        return 1;

    instance->prepareToPlay (48000.0, 512);
    auto* component = componentOf (*instance);
    const auto state = makeLargestState (*instance);

    if (component == nullptr || state.chunk.isEmpty() || state.hostState.isEmpty())
        return 1;

    auto throughHost = [&] { instance->setStateInformation (state.hostState.getData(), (int) state.hostState.getSize()); };

    // The stream reads the chunk where it lies, as a DAW's stream reads its project's bytes.
    auto throughComponent = [&]
    {
        Steinberg::MemoryStream stream (const_cast<void*> (state.chunk.getData()), (Steinberg::TSize) state.chunk.getSize());
        component->setState (&stream);
    };

    if (firstThrough == "component")
        time ("first component", throughComponent);
    else
        time ("first host", throughHost);

    for (int run = 0; run < repeats; ++run)
    {
        time ("host", throughHost);
        time ("component", throughComponent);
    }

    // What JUCE's hosting does before it calls the component: its XML read and the chunk's base64
    // decoded into a memory stream.
    time ("hosting's share", [&]
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.hostState.getData(), (int) state.hostState.getSize()))
        {
            juce::MemoryBlock chunk;
            chunk.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
        }
    });

    std::printf ("M\t%.1f\t%.1f\n", (double) state.hostState.getSize() / 1.0e6, (double) state.chunk.getSize() / 1.0e6);
    return 0;
}

int runRestores (int processes, int repeats, const juce::File& bundle)
{
    std::printf ("Restoring a 10 s stereo response at 192 kHz stored as samples through the VST3, on the host's\n"
                 "message thread, the instance prepared at 48 kHz / 512, in ms (wall time; CPU = every thread of the\n"
                 "process meanwhile). host = JUCE's hosting's setStateInformation (its XML and base64, the\n"
                 "component's setState, the controller's setComponentState); component = IComponent::setState with\n"
                 "the chunk in a memory stream, as a DAW calls it; first = the first restore of a fresh process\n"
                 "(alternating the door between processes), again = %d more through each door on the same instance.\n"
                 "CPU: %d threads; load average at start: %s\n",
                 repeats, juce::SystemStats::getNumCpus(), loadAverage().toRawUTF8());

    std::map<juce::String, std::vector<double>> wall, cpu;

    for (int p = 0; p < processes; ++p)
    {
        juce::ChildProcess child;
        const juce::String first (p % 2 == 0 ? "host" : "component");

        if (! child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                               "--restore-case", first, "--repeats", juce::String (repeats),
                                               "--bundle", bundle.getFullPathName() },
                           juce::ChildProcess::wantStdOut))
            return 1;

        std::map<juce::String, juce::StringArray> shown;
        juce::String sizes;

        for (const auto& line : juce::StringArray::fromLines (child.readAllProcessOutput()))
        {
            const auto fields = juce::StringArray::fromTokens (line, "\t", {});

            if (fields[0] == "S" && fields.size() == 4)
            {
                wall[fields[1]].push_back (fields[2].getDoubleValue());
                cpu[fields[1]].push_back (fields[3].getDoubleValue());
                shown[fields[1]].add (juce::String (juce::roundToInt (fields[2].getDoubleValue()))
                                      + " (" + juce::String (juce::roundToInt (fields[3].getDoubleValue())) + ")");
            }
            else if (fields[0] == "M" && fields.size() == 3)
            {
                sizes = fields[1] + " MB, chunk " + fields[2] + " MB";
            }
        }

        if (sizes.isEmpty())
        {
            std::printf ("  process %d failed\n", p + 1);
            return 1;
        }

        std::printf ("  process %d (state %s): first through %s %s; again through host %s, through component %s; hosting's share %s\n",
                     p + 1, sizes.toRawUTF8(), first.toRawUTF8(), shown["first " + first].joinIntoString ("").toRawUTF8(),
                     shown["host"].joinIntoString (", ").toRawUTF8(), shown["component"].joinIntoString (", ").toRawUTF8(),
                     shown["hosting's share"].joinIntoString ("").toRawUTF8());
        std::fflush (stdout);
    }

    std::printf ("\n  %-29s %-29s   %-29s\n  %-29s %-29s   %-29s\n", "", "wall (ms)", "CPU (ms)", "",
                 "median    p90  [min to max]", "median    p90  [min to max]");

    for (const auto& [name, label] : std::initializer_list<std::pair<const char*, const char*>> {
             { "first host", "first restore, host" }, { "first component", "first restore, component" },
             { "host", "again, host" }, { "component", "again, component" }, { "hosting's share", "hosting's share (XML, base64)" } })
        std::printf ("  %-29s %-29s   %-29s\n", label, summarise (wall[name]).toRawUTF8(), summarise (cpu[name]).toRawUTF8());

    std::printf ("Load average at end: %s\n", loadAverage().toRawUTF8());
    return 0;
}
} // namespace hostbench
