// Restoring the largest state a host can hand back: a 10 s stereo impulse response at 192 kHz
// stored as sample data (about 20.5 MB of text). A DAW restores every instance of a project on
// its own thread, one after another, so this time is what opening such a project waits for.
//
// Cases, each the median / min / max of several runs on a fresh processor:
//   fresh      the first restore in a process of its own (a DAW opening a project): a child
//              process constructs and prepares a processor, reads the chunk from a file and
//              restores once; its memory is new to the process, so every page it touches is
//              faulted in. Also the resident memory the restored room keeps, and the page faults
//   first      the first restore in this process, after the state was made here, prepared as
//              below
//   prepared   the host prepared the processor (48 kHz) and then restores: setStateInformation
//   unprepared the host restores first and prepares (48 kHz) afterwards: setStateInformation
//              plus prepareToPlay, the rate change included
// and the steps of the restore on their own: the input guard, reading the chunk (guard, sample
// text cut out, JUCE reading the rest), decoding the sample data, spatialising the response;
// beside them JUCE's XML reader on the whole text, which the restore no longer runs.
//
// Usage: lumisca_state_restore_bench [--runs N] [--fresh N]
//        lumisca_state_restore_bench --hash   what the restore makes of the state (the decoded
//                                             samples, the spatialised responses at 44.1, 48 and
//                                             96 kHz, the reverb time) as checksums, to tell
//                                             whether a change to the restore changed its result
//        (--restore-once FILE is the child process's own mode)

#include "core/LumiscaAudioProcessor.h"
#include "core/EmbeddedIRText.h"
#include "core/StateChunkReader.h"
#include "core/UserIRImport.h"
#include "core/XmlInputGuard.h"
#include "rooms/FilterFamilyTable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr double irRate = 192000.0, hostRate = 48000.0;
    constexpr int irSamples = 10 * 192000, hostBlock = 512;

    std::string loadAverage()
    {
        std::ifstream file ("/proc/loadavg");
        double one = 0, five = 0, fifteen = 0;
        file >> one >> five >> fifteen;
        char text[96];
        std::snprintf (text, sizeof (text), "%.2f (1 min), %.2f (5 min), %.2f (15 min)", one, five, fifteen);
        return text;
    }

    juce::AudioBuffer<float> decayingNoise()
    {
        juce::Random random (11);
        juce::AudioBuffer<float> ir (2, irSamples);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < irSamples; ++i)
                ir.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.3f * std::exp (-(float) i / (1.5f * (float) irRate)));

        return ir;
    }

    /** The state a processor saves while playing the response as sample data. */
    juce::MemoryBlock largestState (LumiscaAudioProcessor& processor, const juce::AudioBuffer<float>& ir)
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());

        while (auto* old = xml->getChildByName ("ROOM_REF"))
            xml->removeChildElement (old, true);

        auto* ref = xml->createNewChildElement ("ROOM_REF");
        ref->setAttribute ("type", "user");
        ref->setAttribute ("room", "Cathedral 192k");
        ref->setAttribute ("irStorage", "embedded");

        auto* data = xml->createNewChildElement ("IR_DATA");
        data->setAttribute ("sampleRate", irRate);
        data->setAttribute ("channels", ir.getNumChannels());
        data->setAttribute ("samples", ir.getNumSamples());
        data->addTextElement (LumiscaAudioProcessor::encodeEmbeddedIR (ir));

        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
        return chunk;
    }

    std::unique_ptr<LumiscaAudioProcessor> makeProcessor()
    {
        std::unique_ptr<LumiscaAudioProcessor> processor (dynamic_cast<LumiscaAudioProcessor*> (createPluginFilter()));
        processor->setPlayConfigDetails (2, 2, hostRate, hostBlock);
        return processor;
    }

    struct Times
    {
        std::vector<double> ms;

        void print (const char* name) const
        {
            auto sorted = ms;
            std::sort (sorted.begin(), sorted.end());
            std::printf ("  %-44s %9.1f %9.1f %9.1f\n", name, sorted[sorted.size() / 2], sorted.front(), sorted.back());
        }
    };

    double millisOf (const std::function<void()>& work)
    {
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    double residentMegabytes()
    {
        std::ifstream file ("/proc/self/statm");
        long size = 0, resident = 0;
        file >> size >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / 1.0e6;
    }

    long minorFaults()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    }

    /** What one restore cost: its time, the resident memory before and after, its page faults. */
    struct RestoreCost
    {
        double ms = 0.0, residentBefore = 0.0, residentAfter = 0.0;
        long faults = 0;
        bool restored = false;
    };

    RestoreCost restoreMeasured (LumiscaAudioProcessor& processor, const juce::MemoryBlock& chunk)
    {
        RestoreCost cost;
        cost.residentBefore = residentMegabytes();
        const auto faultsBefore = minorFaults();
        cost.ms = millisOf ([&] { processor.setStateInformation (chunk.getData(), (int) chunk.getSize()); });
        cost.faults = minorFaults() - faultsBefore;
        cost.residentAfter = residentMegabytes();
        cost.restored = processor.userIREmbedded && processor.currentRoomId.startsWith ("user:");
        return cost;
    }

    /** The child process: a host opening a project with one instance. */
    int restoreOnce (const char* chunkFile)
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        auto processor = makeProcessor();
        processor->prepareToPlay (hostRate, hostBlock);

        juce::MemoryBlock chunk;

        if (! juce::File (chunkFile).loadFileAsData (chunk))
            return 1;

        const auto cost = restoreMeasured (*processor, chunk);
        std::printf ("%f %f %f %ld %d\n", cost.ms, cost.residentBefore, cost.residentAfter, cost.faults, cost.restored ? 1 : 0);
        return cost.restored ? 0 : 1;
    }

    /** Restores in fresh processes, one after another. */
    std::vector<RestoreCost> restoreInFreshProcesses (const juce::File& chunkFile, int count)
    {
        std::vector<RestoreCost> costs;
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

        for (int i = 0; i < count; ++i)
        {
            juce::ChildProcess child;

            if (! child.start (juce::StringArray { self, "--restore-once", chunkFile.getFullPathName() }, juce::ChildProcess::wantStdOut))
                break;

            const auto fields = juce::StringArray::fromTokens (child.readAllProcessOutput(), false);
            child.waitForProcessToFinish (60000);

            RestoreCost cost;

            if (fields.size() >= 5)
            {
                cost.ms = fields[0].getDoubleValue();
                cost.residentBefore = fields[1].getDoubleValue();
                cost.residentAfter = fields[2].getDoubleValue();
                cost.faults = fields[3].getLargeIntValue();
                cost.restored = fields[4].getIntValue() == 1;
            }

            costs.push_back (cost);
        }

        return costs;
    }

    /** FNV-1a over the bytes of every sample, channel after channel. */
    struct Checksum
    {
        juce::uint64 value = 14695981039346656037ull;

        void add (const void* data, size_t size)
        {
            for (size_t i = 0; i < size; ++i)
                value = (value ^ static_cast<const juce::uint8*> (data)[i]) * 1099511628211ull;
        }

        void add (const juce::AudioBuffer<float>& buffer)
        {
            const int shape[] = { buffer.getNumChannels(), buffer.getNumSamples() };
            add (shape, sizeof (shape));

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                add (buffer.getReadPointer (ch), (size_t) buffer.getNumSamples() * sizeof (float));
        }
    };

    /** What the restore makes of the state, as checksums (the same before and after a change
        that must not alter the result). */
    int printChecksums (const juce::MemoryBlock& chunk)
    {
        const auto document = StateChunkReader::read (chunk.getData(), (int) chunk.getSize());
        const auto encoded = document.sampleText.trimmed();
        juce::AudioBuffer<float> decoded;

        if (! EmbeddedIRText::decode (encoded.begin, encoded.size(), 2, irSamples, decoded))
            return 1;

        Checksum samples;
        samples.add (decoded);
        std::printf ("decoded samples %016llx\n", (unsigned long long) samples.value);

        // The response as stored at 192 kHz, and its first 8 s taken as a 44.1 kHz response (no
        // resampling to the spatialisation's rate).
        juce::AudioBuffer<float> at44k (2, 8 * 44100);

        for (int ch = 0; ch < 2; ++ch)
            at44k.copyFrom (ch, 0, decoded, ch, 0, at44k.getNumSamples());

        for (const auto& [response, responseRate] : { std::make_pair (&decoded, irRate), std::make_pair (&at44k, 44100.0) })
        {
            for (const auto rate : { 44100.0, 48000.0, 96000.0 })
            {
                UserIRRoomOptions options;
                options.processingSampleRate = rate;
                options.filterFamilies = loadFilterFamilies();
                const auto result = importEmbeddedUserIR ("Cathedral 192k", *response, responseRate, options);

                Checksum responses;

                for (const auto* buffer : result.impulseResponses.inSourceOrder())
                    responses.add (*buffer);

                responses.add (&result.decaySeconds, sizeof (result.decaySeconds));
                std::printf ("%6.0f Hz response at %6.0f Hz: ok %d, positional %d, reverb time %.6f s, responses %016llx\n",
                             responseRate, rate, result.ok ? 1 : 0, result.hasPositionalIRs ? 1 : 0,
                             (double) result.decaySeconds, (unsigned long long) responses.value);
            }
        }

        return 0;
    }

    void printMemory (const char* name, const std::vector<RestoreCost>& costs)
    {
        Times grown, after, faults;

        for (const auto& cost : costs)
        {
            grown.ms.push_back (cost.residentAfter - cost.residentBefore);
            after.ms.push_back (cost.residentAfter);
            faults.ms.push_back ((double) cost.faults);
        }

        std::printf ("  %s:\n", name);
        grown.print ("  resident memory grown by the restore (MB)");
        after.print ("  resident memory after the restore (MB)");
        faults.print ("  page faults during the restore");
    }
}

int main (int argc, char** argv)
{
    int runs = 6, freshRuns = 6;

    if (argc == 3 && std::string (argv[1]) == "--restore-once")
        return restoreOnce (argv[2]);

    for (int i = 1; i < argc; ++i)
    {
        const std::string name (argv[i]);

        if (name == "--runs" && i + 1 < argc)
            runs = std::max (1, std::atoi (argv[++i]));
        else if (name == "--fresh" && i + 1 < argc)
            freshRuns = std::max (0, std::atoi (argv[++i]));
        else if (name == "--hash")
            runs = 0;
        else
        {
            std::printf ("Usage: lumisca_state_restore_bench [--runs N] [--fresh N] | --hash\n");
            return name == "--help" ? 0 : 2;
        }
    }

    // The processor reads and writes its settings under HOME: keep them out of the user's.
    char folder[] = "/tmp/lumisca-restore-bench-XXXXXX";

    if (mkdtemp (folder) == nullptr)
        return 1;

    ::setenv ("HOME", folder, 1);
    ::setenv ("XDG_CONFIG_HOME", (std::string (folder) + "/.config").c_str(), 1);

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto ir = decayingNoise();
    juce::MemoryBlock chunk;

    {
        auto processor = makeProcessor();
        chunk = largestState (*processor, ir);
    }

    if (runs == 0)
    {
        const auto failed = printChecksums (chunk);
        juce::File (folder).deleteRecursively();
        return failed;
    }

    std::printf ("State restore benchmark: a 10 s stereo impulse response at 192 kHz stored as sample data\n");
    std::printf ("Chunk: %.1f MB; host rate %.0f Hz, block %d; %d runs per case, %d fresh processes\n",
                 (double) chunk.getSize() / 1.0e6, hostRate, hostBlock, runs, freshRuns);
    std::printf ("Load average at start: %s\n\n", loadAverage().c_str());

    const auto chunkFile = juce::File (folder).getChildFile ("state.bin");
    const auto freshCosts = chunkFile.replaceWithData (chunk.getData(), chunk.getSize())
                                ? restoreInFreshProcesses (chunkFile, freshRuns) : std::vector<RestoreCost>();

    std::printf ("  %-44s %9s %9s %9s\n", "ms", "median", "min", "max");

    Times fresh, first, prepared, unprepared, guard, read, decode, spatialise, wholeParse;
    std::vector<RestoreCost> laterCosts;
    bool restored = (int) freshCosts.size() == freshRuns;

    for (const auto& cost : freshCosts)
    {
        fresh.ms.push_back (cost.ms);
        restored = restored && cost.restored;
    }

    for (int run = 0; run < runs; ++run)
    {
        {
            auto processor = makeProcessor();
            processor->prepareToPlay (hostRate, hostBlock);
            const auto cost = restoreMeasured (*processor, chunk);
            (run == 0 ? first : prepared).ms.push_back (cost.ms);

            if (run > 0)
                laterCosts.push_back (cost);

            restored = restored && cost.restored;
        }

        {
            auto processor = makeProcessor();
            unprepared.ms.push_back (millisOf ([&]
            {
                processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
                processor->prepareToPlay (hostRate, hostBlock);
            }));
            restored = restored && processor->userIREmbedded;
        }

        const auto* text = static_cast<const char*> (chunk.getData()) + 8;
        const auto textBytes = chunk.getSize() - 8;
        guard.ms.push_back (millisOf ([&] { XmlInputGuard::check (text, textBytes, XmlInputGuard::forHostState()); }));

        StateChunkReader::Document document;
        read.ms.push_back (millisOf ([&] { document = StateChunkReader::read (chunk.getData(), (int) chunk.getSize()); }));

        const auto encoded = document.sampleText.trimmed();
        juce::AudioBuffer<float> decoded;
        decode.ms.push_back (millisOf ([&] { EmbeddedIRText::decode (encoded.begin, encoded.size(), 2, irSamples, decoded); }));

        UserIRRoomOptions options;
        options.processingSampleRate = hostRate;
        options.filterFamilies = loadFilterFamilies();
        spatialise.ms.push_back (millisOf ([&] { importEmbeddedUserIR ("Cathedral 192k", std::move (decoded), irRate, options); }));

        wholeParse.ms.push_back (millisOf ([&] { juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize()); }));
    }

    if (! fresh.ms.empty())
        fresh.print ("first restore in a fresh process, prepared");

    first.print ("first restore in this process, prepared");

    if (! prepared.ms.empty())
        prepared.print ("restore, prepared at 48 kHz");

    unprepared.print ("restore, then prepare at 48 kHz");
    std::printf ("  steps of the restore:\n");
    guard.print ("  input guard");
    read.print ("  reading the chunk (guard included)");
    decode.print ("  decoding the sample data");
    spatialise.print ("  spatialising the response");
    std::printf ("  not run by the restore:\n");
    wholeParse.print ("  JUCE's XML reader on the whole text");

    std::printf ("\nMemory, median / min / max\n");

    if (! freshCosts.empty())
        printMemory ("first restore in a fresh process", freshCosts);

    if (! laterCosts.empty())
        printMemory ("later restores, prepared at 48 kHz", laterCosts);

    std::printf ("\n%s\n", restored ? "Every restore brought the response back." : "A RESTORE FAILED: the times above are not the restore's.");
    std::printf ("Load average at end: %s\n", loadAverage().c_str());
    juce::File (folder).deleteRecursively();
    return restored ? 0 : 1;
}
