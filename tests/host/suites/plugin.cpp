// What any host sees of the plug-in through JUCE's VST3 hosting: identity, buses, parameters,
// audio at several rates and block sizes, bypass, state and the instance registry.

#include "../HostSuite.h"

#include "tests/support/BlockPlayback.h"

#include <iostream>

using namespace host;

namespace
{
    // One row of the expected parameter list, in real units. `checkParameters` turns `defaultReal`
    // into the 0 to 1 value a host sees, using `start`, `end` and `skew`; a row that leaves `skew`
    // out is linear.
    struct ExpectedParameter { const char* name; float defaultReal; float start; float end; float skew = 1.0f; };

    // The plug-in's 17 parameters in host order, then JUCE's own bypass.
    const ExpectedParameter expectedParameters[] =
    {
        { "Mono Input", 1, 0, 1 },              { "Gain Compensation", 0, 0, 3 },
        { "Overall Distance Delay", 1, 0, 1 },  { "Stereo Distance Delay", 1, 0, 1 },
        { "Distance Attenuate", 1, 0, 1 },      { "Early/Late Mix", 0.5f, 0, 1 },
        { "Source Location X", 0, -1, 1 },      { "Source Location Y", 0, 0, 1 },
        { "Room Low Cut", 20, 20, 2000, 0.5f }, { "Room High Cut", 20000, 200, 20000, 0.5f },
        { "Reverb Time", 1, 0.01f, 1, 0.4f },   { "Fade Time", 6, 1, 1000, 0.35f },
        { "BPM Reverb Time", 64, 0.25f, 64 },   { "BPM Lock", 0, 0, 1 },
        { "Spatialise User IRs", 1, 0, 1 },     { "User IR Width", 12, 5, 20 },
        { "User IR Depth", 12, 5, 20 },
    };


    // Runs the checks and reports each result through `checks`. `runAll` is the normal entry;
    // `runRegistryCheck` is the entry for a second process that
    // `checkInstanceRegistryInFreshProcess` starts. Most checks create instances of their own so
    // that no earlier setting affects them; buses, parameters, bypass and the state round trip
    // share the one made in `runAll`. Parameters are set by host index in several checks, so the
    // order of `expectedParameters` matters beyond `checkParameters`.
    class PluginChecks
    {
    public:
        explicit PluginChecks (HostContext& c) : context (c), checks (c.checks) {}

        // Order matters for the checks that share `instance`: `checkBypass` puts back the
        // parameters it changes, while `checkStateRoundTrip` leaves its changes in place and
        // therefore comes after the others that use it. Without a description or an instance the
        // remaining checks are not run.
        void runAll()
        {
            const auto* found = context.getDescription();
            if (found == nullptr)
                return;

            const auto& description = *found;
            checkIdentity (description);
            checkInstanceRegistryInFreshProcess (context.bundle, description);

            auto instance = createInstance (description, 48000.0, 512);
            if (instance == nullptr)
                return;

            checkBuses (*instance);
            checkParameters (*instance);
            checkAudio (description);
            checkDirectPathArrival (description);
            checkBlockSizeInvariance (description);
            checkBuiltInRoomsThroughState (description);
            checkBypass (*instance);
            checkTail (description);
            checkStateRoundTrip (*instance, description);
            checkEmbeddedIRStateRoundTrip (description);
            checkHostileStates (description);
        }

        // Each comparison is on the whole string, so the category also fixes the order of its
        // parts. The messages carry the value found, which makes a failing line readable without a
        // debugger.
        void checkIdentity (const juce::PluginDescription& d)
        {
            checks.expect (d.name == "Lumisca", "name is Lumisca (" + d.name + ")");
            checks.expect (d.manufacturerName == "Tessvane DSP", "vendor is Tessvane DSP (" + d.manufacturerName + ")");
            checks.expect (d.category == "Fx|Reverb|Spatial|Stereo", "categories Fx|Reverb|Spatial|Stereo (" + d.category + ")");
            checks.expect (d.version == "1.0.0", "version 1.0.0 (" + d.version + ")");
            checks.expect (! d.isInstrument, "an effect, not an instrument");
            checks.expect (d.numInputChannels == 2 && d.numOutputChannels == 2, "stereo in and out by default");
        }

        //==============================================================================================
        // Two instances in one process share a registry. Scanning the bundle already created (and
        // destroyed) an instance in this process, so the ids are checked in a fresh one: this program
        // again, told to load the same description without scanning.
        void checkInstanceRegistryInFreshProcess (const juce::File& bundle, const juce::PluginDescription& description)
        {
            // The description travels to the child as an XML file, because a command line takes
            // only strings. `runRegistryCheck` reads it back with `loadFromXml`.
            const auto descriptionFile = juce::File::createTempFile (".xml");
            description.createXml()->writeTo (descriptionFile);

            juce::ChildProcess child;
            // The argument order is a contract with the `registry_child` suite: bundle, screenshot
            // folder, suite name, then the description file, which the child finds as
            // `extraArguments[0]`.
            const juce::StringArray command { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                              bundle.getFullPathName(), context.screenshotFolder.getFullPathName(),
                                              "registry_child", descriptionFile.getFullPathName() };
            const bool started = child.start (command, juce::ChildProcess::wantStdOut);
            // Reading comes before waiting on purpose: a child that fills its output pipe would
            // block until someone reads it. The read lasts until the child closes its output, so
            // the 60000 ms of the next line count from there.
            const auto output = started ? child.readAllProcessOutput() : juce::String();
            const bool finished = started && child.waitForProcessToFinish (60000);

            // The child's own check lines are passed on, so they show up in this run's output.
            // Trimming the end first avoids an empty last line.
            for (const auto& line : juce::StringArray::fromLines (output.trimEnd()))
                std::cout << line << std::endl;

            // The child's results count here only through its exit code. `finished` is false when
            // the child did not start, and then the exit code is not asked for.
            checks.expect (finished && child.getExitCode() == 0, "registry checks in a fresh process");
            // Deleted only after the wait, since the child opens the file itself.
            descriptionFile.deleteFile();
        }

        /** What the plug-in module tells any host about its instance registry, through a plain C
            function: the records every instance but `exceptId` (0: none) would see, as JSON. */
        juce::var queryRegistry (void* queryFunction, unsigned int exceptId)
        {
            using Query = int (*) (unsigned int, char*, int);
            // The pointer comes from a symbol lookup and has no type, so this signature must match
            // the exported C function: the id to leave out, a buffer and its size, returning the
            // length of the text.
            const auto query = reinterpret_cast<Query> (queryFunction);
            // The first call passes no buffer and only asks for the length. The 64 spare bytes
            // leave room for a terminator, whether or not the length counts it, and for text that
            // grows a little before the second call. The vector starts as zeros, so bytes that are
            // not written read as the end of the string.
            std::vector<char> text ((size_t) query (exceptId, nullptr, 0) + 64);
            query (exceptId, text.data(), (int) text.size());
            return juce::JSON::parse (juce::String::fromUTF8 (text.data()));
        }

        // Gives a void `var` when no record has the id. Looking up a property in that gives void
        // again, which equals no track name, converts to 0.0 and to false, so callers can test a
        // record that has not been published yet without a separate check.
        static juce::var findRecord (const juce::var& records, int id)
        {
            for (int i = 0; i < records.size(); ++i)
                if ((int) records[i]["id"] == id)
                    return records[i];
            return {};
        }

        // Runs in the child process and needs to be the first to create instances there, as it
        // expects the ids 1 and 2. It sets different things on the two instances, so a record that
        // ends up under the wrong id is noticed.
        void runRegistryCheck (const juce::File& bundle, const juce::File& descriptionFile)
        {
            juce::PluginDescription description;
            auto xml = juce::parseXML (descriptionFile);
            // The null test comes first, so `loadFromXml` is not called when the file could not be
            // parsed.
            checks.expect (xml != nullptr && description.loadFromXml (*xml), "plug-in description read");

            auto first = createInstance (description, 48000.0, 512);
            auto second = createInstance (description, 48000.0, 512);
            if (first == nullptr || second == nullptr)
                return;

            // The module the instances run in: opening it again only counts one more user of it.
           #if JUCE_WINDOWS
            const juce::Array<juce::File> modules { bundle };   // the harness is given the DLL itself
           #else
            // The binary sits in a subfolder of `Contents`, hence the recursive search.
            const auto modules = bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so");
           #endif
            // Declared after the instances, so it is closed before they are destroyed.
            // `queryFunction` points into this module and may be called only while the module is
            // loaded.
            juce::DynamicLibrary module;
            void* queryFunction = nullptr;
            // Stops at the first library that opens and has the function. If none does,
            // `queryFunction` stays null and the check below ends the test.
            for (const auto& library : modules)
                if (module.open (library.getFullPathName()) && (queryFunction = module.getFunction ("LumiscaCopyInstanceRegistry")) != nullptr)
                    break;

            checks.expect (queryFunction != nullptr, "the loaded module offers its registry query");
            if (queryFunction == nullptr)
                return;

            // Things a host does to its instances that show in their records.
            juce::AudioProcessor::TrackProperties trackOne, trackTwo;
            trackOne.name = "Harness Track 1";
            trackOne.colour = juce::Colours::orange;
            trackTwo.name = "Harness Track 2";
            first->updateTrackProperties (trackOne);
            second->updateTrackProperties (trackTwo);
            first->prepareToPlay (48000.0, 512);
            // The host value is 0 to 1 over a real range of -1 to 1: -1 + 0.75 * 2 = 0.5, the
            // `sourceX` that the loop below waits for. The default is 0, so an unchanged record
            // cannot pass.
            second->getParameters()[6]->setValueNotifyingHost (0.75f);    // sourceLocationX to 0.5

            // The plug-in may publish on its own message thread, a moment later.
            juce::var all;
            // Polls instead of waiting a fixed time: the loop ends as soon as instance 2's name
            // and position and instance 1's prepared flag are visible, and gives up after 100
            // rounds. The checks below then judge the last answer, so a timeout appears as failed
            // checks and not as a hang.
            for (int attempt = 0; attempt < 100; ++attempt)
            {
                all = queryRegistry (queryFunction, 0);
                if (findRecord (all, 2)["trackName"] == "Harness Track 2" && std::abs ((double) findRecord (all, 2)["sourceX"] - 0.5) < 1e-3
                    && (bool) findRecord (all, 1)["prepared"])
                    break;
                pump (50);
            }

            checks.note ("registry: " + juce::JSON::toString (all, true));
            // This also fixes the order of the records, with instance 1 first; the later checks
            // look records up by id or in a list of one.
            checks.expect (all.size() == 2 && (int) all[0]["id"] == 1 && (int) all[1]["id"] == 2,
                           "two instances in one process get ids 1 and 2");
            checks.expect (findRecord (all, 1)["trackName"] == "Harness Track 1" && findRecord (all, 2)["trackName"] == "Harness Track 2",
                           "instance 1 is on track 1 and instance 2 on track 2");

            // Asking with an instance's own id leaves that record out, so with two instances each
            // answer must hold exactly the other one.
            const auto seenByOne = queryRegistry (queryFunction, 1);
            const auto seenByTwo = queryRegistry (queryFunction, 2);
            checks.expect (seenByOne.size() == 1 && seenByOne[0]["trackName"] == "Harness Track 2"
                               && std::abs ((double) seenByOne[0]["sourceX"] - 0.5) < 1e-3,
                           "instance 1 sees instance 2's record with its moved source");
            // The colour is compared as text: `toDisplayString (true)` writes eight hex digits
            // with alpha first, here FFFFA500 for orange. Only track 1 was given a colour above.
            checks.expect (seenByTwo.size() == 1 && seenByTwo[0]["trackName"] == "Harness Track 1" && (bool) seenByTwo[0]["prepared"]
                               && seenByTwo[0]["hostTrackColour"] == juce::Colours::orange.toDisplayString (true),
                           "instance 2 sees instance 1's record, prepared, in its track colour");
            checks.expect (seenByOne[0]["instanceColour"] != seenByTwo[0]["instanceColour"], "the two instances have different colours");

            // Only `second` is destroyed; `first` stays alive, released but still registered. The
            // query leaves out id 1, so an empty answer shows that record 2 has gone.
            first->releaseResources();
            second.reset();
            pump (50);
            checks.expect (queryRegistry (queryFunction, 1).size() == 0, "a removed instance leaves the registry");
        }

        // `checkBusesLayoutSupported` only asks and changes nothing, so the stereo layout is still
        // in use for the last check and for the later checks on this instance.
        void checkBuses (juce::AudioPluginInstance& instance)
        {
            using Set = juce::AudioChannelSet;
            checks.expect (instance.checkBusesLayoutSupported (layoutOf (Set::stereo())), "stereo layout accepted");
            checks.expect (! instance.checkBusesLayoutSupported (layoutOf (Set::mono())), "mono layout refused");
            checks.expect (! instance.checkBusesLayoutSupported (layoutOf (Set::create5point1())), "5.1 layout refused");
            checks.expect (instance.getMainBusNumInputChannels() == 2 && instance.getMainBusNumOutputChannels() == 2,
                           "stereo buses in use");
        }

        void checkParameters (juce::AudioPluginInstance& instance)
        {
            const auto& params = instance.getParameters();
            checks.expect (params.size() == 18, "the host sees 18 parameters (" + juce::String (params.size()) + ")");
            checks.note ("parameters: " + juce::String (params.size()));

            // The code below reads indices up to 17, so a list of another length ends the check
            // here, already reported as a failure.
            if (params.size() != 18)
                return;

            // Covers the plug-in's own parameters only; index 17 is handled after the loop.
            for (int i = 0; i < 17; ++i)
            {
                const auto& e = expectedParameters[i];
                auto* p = params[i];
                // Repeats the host's mapping: the position in the range raised to the power of the
                // skew, with 0 as the interval for no snapping. Fade Time has default 6 in 1 to
                // 1000, so 5 / 999 = 0.0050, and 0.0050 to the power 0.35 is about 0.157.
                // Comparing the real 6 with `getDefaultValue` would not work.
                const auto expectedNormalised = juce::NormalisableRange<float> (e.start, e.end, 0.0f, e.skew).convertTo0to1 (e.defaultReal);
                const bool defaultOk = std::abs (p->getDefaultValue() - expectedNormalised) < 1e-3f;
                checks.expect (p->getName (100) == e.name && defaultOk && p->isAutomatable(),
                               juce::String (i + 1) + " " + e.name + " (" + p->getName (100) + ", default "
                                   + juce::String (p->getDefaultValue(), 4) + ")");
            }

            checks.expect (params[17]->getName (100) == "Bypass", "18th parameter is the host's Bypass");
            checks.expect (instance.getBypassParameter() == params[17], "Bypass is the bypass parameter");
        }

        // Each sample rate gets a new instance, while the block sizes run one after another on the
        // same instance. That also covers preparing again for a different size after a release.
        // The fixed seed makes every run use the same noise.
        void checkAudio (const juce::PluginDescription& description)
        {
            juce::Random random (42);

            for (auto sampleRate : { 44100.0, 48000.0, 96000.0 })
            {
                auto instance = createInstance (description, sampleRate, 512);
                if (instance == nullptr)
                    continue;

                for (auto blockSize : { 1, 17, 64, 333, 512, 2048 })
                {
                    instance->prepareToPlay (sampleRate, blockSize);
                    juce::AudioBuffer<float> buffer (2, blockSize);
                    juce::MidiBuffer midi;
                    bool finite = true;
                    double energy = 0.0;
                    // About half a second per block size: at 48000 Hz with 512 samples, 24000 /
                    // 512 gives 46 blocks. The minimum of 4 would take over only for blocks longer
                    // than about an eighth of a second.
                    const int blocks = juce::jmax (4, (int) (sampleRate * 0.5) / blockSize);

                    for (int b = 0; b < blocks; ++b)
                    {
                        // `processBlock` works in place, so the buffer holds the last output and
                        // needs new input each time round.
                        fillNoise (buffer, random);
                        instance->processBlock (buffer, midi);
                        finite = finite && allFinite (buffer);
                        // A sum of RMS levels, not a physical energy; it is only compared with
                        // zero, to tell sound from silence.
                        energy += buffer.getRMSLevel (0, 0, blockSize) + buffer.getRMSLevel (1, 0, blockSize);
                    }

                    checks.expect (finite && energy > 0.0, "audio at " + juce::String (sampleRate) + " Hz, blocks of "
                                                            + juce::String (blockSize) + ": finite and not silent");
                    instance->releaseResources();
                }
            }
        }

        /** Renders `input` in host blocks of `blockSize` through an instance prepared for
            `preparedSize`, with the early/late mix set to `mix`. */
        juce::AudioBuffer<float> renderThrough (const juce::PluginDescription& description, const juce::AudioBuffer<float>& input,
                                                int preparedSize, int blockSize, float mix)
        {
            // Starts as a copy of the input and is processed in place. If no instance can be
            // created, the caller gets that copy back unprocessed and `latencyOfLastRender` keeps
            // its earlier value.
            juce::AudioBuffer<float> output (input);
            auto instance = createInstance (description, 48000.0, preparedSize);
            if (instance == nullptr)
                return output;

            // Index 5 is linear from 0 to 1, so the real mix and the host value are the same
            // number. For the other indices a conversion may be needed.
            instance->getParameters()[5]->setValueNotifyingHost (mix);   // earlyLateMix, 0..1
            instance->prepareToPlay (48000.0, preparedSize);
            juce::MidiBuffer midi;

            // Parameter changes reach the plug-in with the first blocks; let them settle in silence.
            juce::AudioBuffer<float> silence (2, preparedSize);
            // At least 0.2 s of silence, 9600 samples: 19 blocks of 512 or 3 of 4096. It runs in
            // blocks of `preparedSize` whatever `blockSize` is, so renders that differ only in
            // `blockSize` have the same history when the input starts.
            for (int i = 0; i < 48000 / 5; i += preparedSize)
            {
                silence.clear();
                instance->processBlock (silence, midi);
            }

            for (int start = 0; start < output.getNumSamples(); start += blockSize)
            {
                // The last block is shorter when the length is not a multiple: 48000 samples in
                // blocks of 333 end with one of 48.
                const auto n = juce::jmin (blockSize, output.getNumSamples() - start);
                // This buffer refers to the samples of `output` from `start` on and copies
                // nothing, so the result lands directly in `output`.
                juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
                instance->processBlock (block, midi);
            }

            // Read while the instance still exists, as the caller only receives the audio.
            // `checkDirectPathArrival` needs it to separate latency from distance delay.
            latencyOfLastRender = instance->getLatencySamples();
            instance->releaseResources();
            return output;
        }

        // With the room muted, the direct sound arrives one reported latency plus the distance
        // delay late, attenuated by 6 dB per doubling of that distance (0 dB at 1 m).
        void checkDirectPathArrival (const juce::PluginDescription& description)
        {
            juce::AudioBuffer<float> impulse (2, 16384);
            impulse.clear();
            impulse.setSample (0, 0, 1.0f);
            impulse.setSample (1, 0, 1.0f);

            // A mix of 0 mutes the room, so the direct sound is all that is left. The measurement
            // below depends on that: a reverb tail would shift both the sum and the centre of
            // mass.
            const auto out = renderThrough (description, impulse, 512, 512, 0.0f);
            const auto latency = latencyOfLastRender;
            checks.expect (latency > 0, "a room engine reports its latency to the host (" + juce::String (latency) + " samples)");

            for (int ch = 0; ch < 2; ++ch)
            {
                // `sum` is the gain of the direct path at low frequencies, and `weighted / sum` is
                // the centre of mass of the response. This gives the arrival in fractions of a
                // sample even when a fractional delay spreads the impulse over several samples,
                // where a search for the peak would give whole samples only.
                double sum = 0.0, weighted = 0.0;
                for (int i = 0; i < out.getNumSamples(); ++i)
                {
                    sum += out.getSample (ch, i);
                    weighted += (double) i * out.getSample (ch, i);
                }

                // With sound at 343 m/s, an arrival 280 samples after the latency is 280 / 48000 *
                // 343 = 2.0 m, so -6 dB is expected; 140 samples is 1.0 m and 0 dB. A silent
                // channel divides zero by zero, and the NaN fails the comparison below.
                const auto arrival = weighted / sum - latency;               // samples after the latency
                const auto metres = arrival / 48000.0 * 343.0;
                const auto expectedDb = -6.0 * std::log2 (metres);
                const auto measuredDb = 20.0 * std::log10 (sum);
                checks.expect (arrival > 0.0 && std::abs (measuredDb - expectedDb) < 0.1,
                               "channel " + juce::String (ch) + ": direct sound at latency + " + juce::String (arrival, 2)
                                   + " samples (" + juce::String (metres, 3) + " m) with " + juce::String (measuredDb, 2)
                                   + " dB, expected " + juce::String (expectedDb, 2) + " dB");
            }
        }

        // A VST3 host never passes more than the prepared block (JUCE's VST3 client relies on it);
        // longer blocks are covered in process by the processor's own tests.
        void checkBlockSizeInvariance (const juce::PluginDescription& description)
        {
            juce::Random random (5);
            juce::AudioBuffer<float> noise (2, 48000);
            fillNoise (noise, random);

            for (int prepared : { 512, 4096 })
            {
                // The reference uses blocks as long as the prepared size. Each render creates its
                // own instance, so the host block size is the only difference between the
                // reference and the renders below.
                const auto reference = renderThrough (description, noise, prepared, prepared, 0.5f);

                // None of these sizes exceeds the smaller prepared size of 512. 1 and 333 do not
                // divide evenly into typical internal partitions or are far shorter than them, so
                // they show errors in buffering between calls.
                for (int blockSize : { 1, 64, 333 })
                {
                    const auto out = renderThrough (description, noise, prepared, blockSize, 0.5f);
                    float worst = 0.0f;
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < out.getNumSamples(); ++i)
                            worst = juce::jmax (worst, std::abs (out.getSample (ch, i) - reference.getSample (ch, i)));

                    checks.expect (worst < 1e-4f, "host blocks of " + juce::String (blockSize) + " give the output of prepared-size blocks of "
                                                      + juce::String (prepared) + " (max difference " + juce::String (worst, 7) + ")");
                }
            }
        }

        // A host reaches rooms through the state: restore each built-in room in turn while audio
        // keeps running between the restores, and check what the host then sees and hears.
        void checkBuiltInRoomsThroughState (const juce::PluginDescription& description)
        {
            auto instance = createInstance (description, 48000.0, 512);
            if (instance == nullptr)
                return;

            // Prepared once, before the loop: every restore then meets an instance that is already
            // running, which is the case under test.
            instance->prepareToPlay (48000.0, 512);
            juce::MidiBuffer midi;
            juce::Random random (9);
            juce::AudioBuffer<float> block (2, 512);

            const std::pair<const char*, const char*> rooms[] = { { "studios", "Larkmere2" }, { "studios", "TinRoof" },
                                                                  { "rooms", "Timberloft" }, { "rooms", "Quietbox" },
                                                                  { "works", "Kilnhouse" }, { "works", "Hollow" } };

            for (auto [bundle, room] : rooms)
            {
                // False means the plug-in's part could not be found in the host's state. The later
                // rooms would go the same way, so the check ends at the first failure.
                const auto found = restoreCatalogueRoom (*instance, bundle, room);
                checks.expect (found, "the plug-in's own state is inside the host's");
                if (! found)
                    return;

                bool finite = true;
                double energy = 0.0;
                // 40 blocks of 512 are 20480 samples, about 0.43 s, played before the state is
                // read back.
                for (int b = 0; b < 40; ++b)
                {
                    fillNoise (block, random);
                    instance->processBlock (block, midi);
                    finite = finite && allFinite (block);
                    energy += block.getRMSLevel (0, 0, 512);
                }

                juce::MemoryBlock savedHostState;
                instance->getStateInformation (savedHostState);
                // A host state wraps the plug-in's own state, so that part is taken out before it
                // is read as XML. Each step below accepts a missing result, and a state without
                // `ROOM_REF` ends as a failed check with "none" in its message.
                const auto saved = pluginStateOf (savedHostState);
                auto savedXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
                auto* savedRef = savedXml != nullptr ? savedXml->getChildByName ("ROOM_REF") : nullptr;
                // Bundle and room must both match: several rooms share a bundle, so the bundle
                // alone would not show which room was saved.
                const bool named = savedRef != nullptr && savedRef->getStringAttribute ("room") == room
                                   && savedRef->getStringAttribute ("bundle") == bundle;

                checks.expect (finite && energy > 0.0 && named && instance->getLatencySamples() > 0,
                               juce::String ("room ") + bundle + ":" + room + " restored while playing: sound, latency "
                                   + juce::String (instance->getLatencySamples()) + ", saved again by name"
                                   + (named ? juce::String() : " (saved: " + (savedRef != nullptr ? savedRef->toString().trim() : juce::String ("none")) + ")")
                                   + (finite && energy > 0.0 ? juce::String() : " (silent or not finite)"));
            }

            instance->releaseResources();
        }

        // Set by `renderThrough` and read by the check right after its render; another render
        // overwrites it.
        int latencyOfLastRender = 0;

        /** The first sample of channel 0 above a small level, -1 when none. */
        static int firstArrival (const juce::AudioBuffer<float>& buffer)
        {
            // The level is -80 dB relative to the unit impulse that `checkBypass` sends, so faint
            // ripple ahead of the arrival is not taken for it.
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (std::abs (buffer.getSample (0, i)) > 1.0e-4f)
                    return i;
            return -1;
        }

        /** Blocks of `input` through the instance, as a host plays them. */
        static juce::AudioBuffer<float> play (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, int blockSize)
        {
            return BlockPlayback::playInBlocks (instance, input, blockSize);
        }

        // A bypassed instance keeps the latency it reports: the input comes out that late, bit
        // for bit, and an impulse arrives at the same sample bypassed or not.
        void checkBypass (juce::AudioPluginInstance& instance)
        {
            auto* bypass = instance.getBypassParameter();
            if (bypass == nullptr)
                return;

            constexpr int blockSize = 256;
            instance.prepareToPlay (48000.0, blockSize);
            instance.getParameters()[2]->setValueNotifyingHost (0.0f);   // no distance delays: the
            instance.getParameters()[3]->setValueNotifyingHost (0.0f);   // direct sound comes at the latency

            juce::AudioBuffer<float> settle (2, 48000 / 5), impulse (2, 8192);
            impulse.clear();
            impulse.setSample (0, 0, 1.0f);
            impulse.setSample (1, 0, 1.0f);

            int arrival[2] {};

            // Active first, then bypassed. The order matters after the loop too: the instance is
            // left bypassed, and the bit-exact comparison below relies on that.
            for (int bypassed = 0; bypassed < 2; ++bypassed)
            {
                bypass->setValueNotifyingHost ((float) bypassed);
                settle.clear();
                play (instance, settle, blockSize);   // the switch reaches the plug-in and its fade passes
                // `play` returns a new buffer and leaves `impulse` as it was, so both rounds send
                // the same signal.
                arrival[bypassed] = firstArrival (play (instance, impulse, blockSize));
            }

            pump (50);   // the host hears of the latency for this block size through its message loop
            // Read only after the messages have been handled; a value read earlier could belong to
            // the block size this instance was prepared for before.
            const auto latency = instance.getLatencySamples();

            // -1 from `firstArrival` cannot equal a positive latency, so an impulse that never
            // comes out fails here as well.
            checks.expect (latency > 0 && arrival[0] == latency && arrival[1] == latency,
                           "an impulse arrives at the reported latency (" + juce::String (latency) + "), active at "
                               + juce::String (arrival[0]) + ", bypassed at " + juce::String (arrival[1]));

            juce::Random random (7);
            // 20 blocks of 256 make 5120 samples. The comparison below needs a latency shorter
            // than that.
            juce::AudioBuffer<float> noise (2, blockSize * 20);
            fillNoise (noise, random);
            const auto out = play (instance, noise, blockSize);
            bool bitExact = true;

            // Output sample `latency + i` must equal input sample `i`. The last `latency` input
            // samples have not come out yet, so the length is reduced by that much: with a latency
            // of 256, 4864 samples per channel are compared. `memcmp` allows no rounding, so even
            // a gain of nearly 1 would fail.
            for (int ch = 0; ch < 2; ++ch)
                bitExact = bitExact && std::memcmp (out.getReadPointer (ch) + latency, noise.getReadPointer (ch),
                                                    sizeof (float) * (size_t) (noise.getNumSamples() - latency)) == 0;

            checks.expect (bitExact, "bypass: the input, bit-exact, " + juce::String (latency) + " samples late");
            // `checkStateRoundTrip` uses this instance next, so bypass goes off and both distance
            // delays return to their default of 1.
            bypass->setValueNotifyingHost (0.0f);
            instance.getParameters()[2]->setValueNotifyingHost (1.0f);
            instance.getParameters()[3]->setValueNotifyingHost (1.0f);
            instance.releaseResources();
        }

        // The tail a host reads: the audible room after the reverb time plus the direct path's
        // longest delay, following the room and the reverb time.
        void checkTail (const juce::PluginDescription& description)
        {
            auto instance = createInstance (description, 48000.0, 512);
            if (instance == nullptr)
                return;

            instance->prepareToPlay (48000.0, 512);
            juce::AudioBuffer<float> silence (2, 48000 / 5);
            // Restores a room, sets the reverb time and plays 0.2 s of silence so that both take
            // effect before the tail is read. The time is set after the restore, because a state
            // carries parameter values too and could replace it.
            auto tailOf = [&] (const char* bundle, const char* room, float reverbTime)
            {
                restoreCatalogueRoom (*instance, bundle, room);
                // Index 10 is Reverb Time, and this range has the same limits and skew as its row
                // in `expectedParameters`. A real 0.5 is not 0.5 for the host: (0.49 / 0.99) to
                // the power 0.4 is about 0.755.
                setRealValue (*instance, 10, { 0.01f, 1.0f, 0.001f, 0.4f }, reverbTime);
                silence.clear();
                play (*instance, silence, 512);
                return instance->getTailLengthSeconds();
            };

            const auto shortRoom = tailOf ("studios", "TinRoof", 1.0f);
            const auto longRoom = tailOf ("works", "Kilnhouse", 1.0f);
            const auto halfLongRoom = tailOf ("works", "Kilnhouse", 0.5f);

            // Halving the reverb time halves only the room's share; the direct path's delay stays.
            // A room of 2.0 s plus a delay of 0.02 s gives 1.02 / 2.02 = 0.505, so the ratio is
            // allowed 0.1 of slack around 0.5.
            checks.expect (shortRoom > 0.0 && longRoom > shortRoom + 0.5 && std::abs (halfLongRoom / longRoom - 0.5) < 0.1,
                           "the tail follows room and reverb time: TinRoof " + juce::String (shortRoom, 3) + " s, Kilnhouse "
                               + juce::String (longRoom, 3) + " s, at 50 % " + juce::String (halfLongRoom, 3) + " s");
            instance->releaseResources();
        }

        void checkStateRoundTrip (juce::AudioPluginInstance& instance, const juce::PluginDescription& description)
        {
            const auto& params = instance.getParameters();
            if (params.size() < 17)
                return;

            // Host index and host value, each different from the parameter's default, so a second
            // instance that ignored the state would not match. Index 6 at 0.25 is a real source X
            // of -0.5, and index 1 at 1.0 is a gain compensation of 3.
            const std::pair<int, float> changes[] = { { 5, 0.8f }, { 6, 0.25f }, { 7, 0.6f }, { 1, 1.0f }, { 13, 1.0f } };
            for (auto [index, value] : changes)
                params[index]->setValueNotifyingHost (value);

            juce::MemoryBlock state;
            instance.getStateInformation (state);
            checks.expect (state.getSize() > 0, "state saved (" + juce::String ((int) state.getSize()) + " bytes)");

            auto second = createInstance (description, 48000.0, 512);
            if (second == nullptr)
                return;

            second->setStateInformation (state.getData(), (int) state.getSize());
            pump (50);

            bool same = true;
            // Compares with the first instance's current values rather than the table, and covers
            // the unchanged parameters too. The host's Bypass at index 17 is left out.
            for (int i = 0; i < 17; ++i)
                same = same && std::abs (second->getParameters()[i]->getValue() - params[i]->getValue()) < 1e-4f;

            checks.expect (same, "state round trip into a second instance");

            // Garbage state must not crash or change anything.
            const char garbage[] = "not a state at all";
            // Sent to the instance that has just taken the good state. Its mix is 0.8 there and
            // 0.5 by default, so the check below would notice both a changed value and a reset to
            // defaults.
            second->setStateInformation (garbage, (int) sizeof (garbage));
            pump (20);
            checks.expect (std::abs (second->getParameters()[5]->getValue() - 0.8f) < 1e-4f, "garbage state is ignored");
        }

        /** States that hung the host (a processing instruction in text, deep nesting) or poisoned
            its audio (non-finite parameter values): the real VST3 takes them, keeps playing
            finite audio and keeps its parameters finite. */
        void checkHostileStates (const juce::PluginDescription& description)
        {
            auto instance = createInstance (description, 48000.0, 512);
            if (instance == nullptr)
                return;

            instance->prepareToPlay (48000.0, 512);
            juce::MemoryBlock hostState;
            instance->getStateInformation (hostState);
            // The plug-in's own XML serves as a template: the documents below are real states with
            // one thing altered, so they get past the outer format and reach the code that reads
            // the content.
            const auto state = pluginStateOf (hostState);
            auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
            if (xml == nullptr)
                return;

            // A single line of text lets the plain `replace` below insert material directly before
            // the `ROOM_REF` element.
            const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine());
            // Works on a deep copy, so only this document has the bad values.
            auto nonFinite = std::make_unique<juce::XmlElement> (*xml);
            for (auto* param : nonFinite->getChildWithTagNameIterator ("PARAM"))
                param->setAttribute ("value", "nan");

            // In order: a processing instruction between pieces of text, 40000 opening tags that
            // are never closed, and every parameter value set to nan.
            const juce::String hostile[] = { text.replace ("<ROOM_REF", "<a> <?x?>y</a><ROOM_REF"),
                                             text.replace ("<ROOM_REF", juce::String::repeatedString ("<a>", 40000) + "<ROOM_REF"),
                                             nonFinite->toString (juce::XmlElement::TextFormat().singleLine()) };
            juce::MidiBuffer midi;
            juce::Random random (4);
            juce::AudioBuffer<float> block (2, 512);
            bool fine = true;

            for (const auto& document : hostile)
            {
                juce::MemoryOutputStream chunk;
                // Writes by hand the framing that JUCE's `copyXmlToBinary` produces: a marker, the
                // byte length of the text without its terminator, the text and a zero byte.
                // `copyXmlToBinary` itself needs a parsed element, which the document with
                // unclosed tags cannot become.
                chunk.writeInt (0x21324356);
                chunk.writeInt ((int) document.getNumBytesAsUTF8());
                chunk.write (document.toRawUTF8(), document.getNumBytesAsUTF8());
                chunk.writeByte (0);

                // Each document is put into the original host state, not into the previous result,
                // so they do not pile up. The instance is the same throughout and has to cope with
                // all three in a row.
                const auto restored = withPluginState (hostState, chunk.getMemoryBlock());
                instance->setStateInformation (restored.getData(), (int) restored.getSize());

                for (int b = 0; b < 10; ++b)
                {
                    fillNoise (block, random);
                    instance->processBlock (block, midi);
                    fine = fine && allFinite (block);
                }

                // Audio can stay finite while a parameter is not, so the values are checked
                // separately. This loop includes the host's Bypass.
                for (auto* parameter : instance->getParameters())
                    fine = fine && std::isfinite (parameter->getValue());
            }

            checks.expect (fine, "hostile states leave the instance playing finite audio with finite parameters");
        }

        /** A state holding a user IR as sample data, restored into one instance, saved there and
            restored into a second: both must give the same output for the same input. */
        void checkEmbeddedIRStateRoundTrip (const juce::PluginDescription& description)
        {
            auto first = createInstance (description, 48000.0, 512);
            auto second = createInstance (description, 48000.0, 512);
            if (first == nullptr || second == nullptr)
                return;

            // The first instance's own state is the base for the edit, so everything except the
            // user IR is what the plug-in itself writes.
            juce::MemoryBlock hostState;
            first->getStateInformation (hostState);
            const auto state = pluginStateOf (hostState);
            auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
            if (xml == nullptr)
            {
                checks.expect (false, "saved state is readable XML");
                return;
            }

            // A decaying stereo noise response, stored as the samples' 32-bit floats.
            const auto embeddedSamples = embedDecayingNoiseRoom (*xml, "HarnessIR", 24000, 4800.0f, 3);

            juce::MemoryBlock embedded;
            juce::AudioProcessor::copyXmlToBinary (*xml, embedded);
            const auto restored = withPluginState (hostState, embedded);
            first->setStateInformation (restored.getData(), (int) restored.getSize());
            pump (50);

            juce::MemoryBlock resaved;
            first->getStateInformation (resaved);
            const auto resavedPlugin = pluginStateOf (resaved);
            auto resavedXml = juce::AudioProcessor::getXmlFromBinary (resavedPlugin.getData(), (int) resavedPlugin.getSize());
            auto* resavedData = resavedXml != nullptr ? resavedXml->getChildByName ("IR_DATA") : nullptr;
            // An exact comparison of the text, so one altered sample fails it. Only white space
            // around the data is ignored.
            checks.expect (resavedData != nullptr && resavedData->getAllSubText().trim() == embeddedSamples,
                           "a restored embedded user IR is saved again as the same samples");

            // The second instance gets the state saved by the first, not the edited one, so the
            // audio comparison covers saving as well as restoring.
            second->setStateInformation (resaved.getData(), (int) resaved.getSize());
            pump (50);

            juce::AudioBuffer<float> input (2, 48000);
            juce::Random noise (5);
            fillNoise (input, noise);
            // Both outputs start as copies of the same input and are processed in place, so any
            // difference at the end comes from the instances.
            juce::AudioBuffer<float> outputs[2] = { input, input };
            juce::AudioPluginInstance* instances[2] = { first.get(), second.get() };

            for (int k = 0; k < 2; ++k)
            {
                instances[k]->prepareToPlay (48000.0, 512);
                juce::MidiBuffer midi;

                for (int start = 0; start < input.getNumSamples(); start += 512)
                {
                    // 48000 samples make 93 full blocks of 512 and a last one of 384.
                    juce::AudioBuffer<float> block (outputs[k].getArrayOfWritePointers(), 2, start, juce::jmin (512, input.getNumSamples() - start));
                    instances[k]->processBlock (block, midi);
                }

                instances[k]->releaseResources();
            }

            float worst = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    worst = juce::jmax (worst, std::abs (outputs[0].getSample (ch, i) - outputs[1].getSample (ch, i)));

            // Two silent outputs would also be equal, so the first must contain some signal for
            // the comparison to mean anything.
            checks.expect (outputs[0].getMagnitude (0, input.getNumSamples()) > 0.0f && worst < 1e-5f,
                           "an embedded user IR state gives the same output in a second instance (max difference "
                               + juce::String (worst) + ")");
        }

    private:
        // Forwards to the context, so every check creates instances the same way. The caller owns
        // the result and has to test it for null.
        std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& description,
                                                                    double sampleRate, int blockSize)
        {
            return context.createInstance (description, sampleRate, blockSize);
        }

        // Both members are references, and `checks` belongs to the context, so the context must
        // outlive this object. The suites below meet that by using a temporary for a single call.
        HostContext& context;
        Checks& checks;
    };
}

HOST_SUITE (plugin)
{
    PluginChecks (context).runAll();
}

// Run by the plugin suite in a fresh process: bundle, folder, "registry_child", description file.
HOST_SUITE (registry_child)
{
    // Takes the description from the file instead of calling `getDescription`, so that no scan
    // creates an instance first and uses up an id.
    PluginChecks (context).runRegistryCheck (context.bundle, juce::File (context.extraArguments[0]));
}
