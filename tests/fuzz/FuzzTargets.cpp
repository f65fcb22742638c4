/*
 * Feeds the driver's byte strings to four entry points of the plug-in: restoring a host state,
 * applying a preset file, importing a WAV file and loading a room file. Each target supplies valid
 * seeds and a dictionary, and the state and room targets also repair a length or digest after
 * mutation so that more inputs get past the first check. A run returns an empty string when it
 * passed, else the problem in words. Input the plug-in refuses counts as passed; what is checked
 * is that whatever it accepted leaves finite values within bounds. The state and preset targets
 * each keep one processor over all inputs, while the other two build their results afresh.
 */
#include "tests/fuzz/FuzzTargets.h"

#include "core/LumiscaAudioProcessor.h"
#include "core/PresetManager.h"
#include "core/UserIRImport.h"
#include "rooms/BuiltInRoomSource.h"
#include "rooms/FilterFamilyTable.h"
#include "rooms/RoomFile.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestEnvironment.h"
#include "tools/room_generator/RoomFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>

using namespace std::string_literals;

namespace fuzz
{
namespace
{
    Bytes toBytes (const void* data, size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*> (data);
        return Bytes (p, p + size);
    }

    Bytes toBytes (const juce::MemoryBlock& block)  { return toBytes (block.getData(), block.getSize()); }
    Bytes toBytes (const std::string& text)         { return toBytes (text.data(), text.size()); }

    // Created at the first call; later calls return the same folder, so files left there by the
    // seeds are still found by later inputs.
    juce::File workFolder()
    {
        static const auto folder = []
        {
            auto f = TestEnvironment::getHome().getChildFile ("fuzz");
            f.createDirectory();
            return f;
        }();
        return folder;
    }

    /** In one pass: replacing in place re-copies the rest of the text for every occurrence. */
    std::string replaceAll (const std::string& text, const std::string& from, const std::string& to)
    {
        std::string result;
        size_t done = 0;

        // The search goes on behind the last match in the source text, so a replacement that
        // contains the searched text is not replaced again. The searched text must not be empty,
        // or the loop would never advance.
        for (auto at = text.find (from); at != std::string::npos; at = text.find (from, done))
        {
            result.append (text, done, at - done).append (to);
            done = at + from.size();
        }

        return result.append (text, done, std::string::npos);
    }

    // Returns the first sample that is not finite or is larger than the bound, or an empty string.
    // The finite test is needed on its own, as a NaN compares false with any bound.
    std::string checkFinite (const juce::AudioBuffer<float>& buffer, float bound, const std::string& what)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (c, i)) || std::abs (buffer.getSample (c, i)) > bound)
                    return what + " holds " + std::to_string (buffer.getSample (c, i)) + " at " + std::to_string (i);

        return {};
    }

    /** A decaying noise response. */
    juce::AudioBuffer<float> makeResponse (int channels, int samples)
    {
        // A fixed seed, so the seeds built from this response are the same in every run.
        juce::Random random (11);
        juce::AudioBuffer<float> ir (channels, samples);

        // Starts within plus and minus 0.5 and falls to about 37 percent every 100 samples.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                ir.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.5f * std::exp (-i / 100.0f));

        return ir;
    }

    Bytes writeWav (const juce::AudioBuffer<float>& samples, double rate, int bits, const juce::StringPairArray& metadata = {})
    {
        juce::MemoryBlock block;
        juce::WavAudioFormat wav;
        // The writer takes ownership of the stream, and the stream writes into the block, which
        // therefore has to outlive both.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (block, false), rate,
                                                                             (unsigned int) samples.getNumChannels(), bits, metadata, 0));
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        // Destroying the writer completes the header and flushes the stream; before that the block
        // is not a finished file.
        writer.reset();
        return toBytes (block);
    }

    /** A 64-bit float WAV, which JUCE's writer cannot make. */
    Bytes writeDoubleWav (const juce::AudioBuffer<float>& samples, int rate)
    {
        const auto channels = samples.getNumChannels(), frames = samples.getNumSamples();
        juce::MemoryOutputStream out;
        // The 36 counts "WAVE" (4), the format chunk with its head (24) and the head of the data
        // chunk (8). For 480 stereo frames the samples take 7680 bytes and the RIFF size is 7716.
        out.write ("RIFF", 4);  out.writeInt (36 + frames * channels * 8);  out.write ("WAVEfmt ", 8);
        // The format fields in their fixed order: tag 3 for IEEE float, channels, sample rate,
        // bytes per second, bytes per frame and bits per sample. Stereo at 8000 Hz gives 16 bytes
        // per frame and 128000 per second.
        out.writeInt (16);  out.writeShort (3);  out.writeShort ((short) channels);  out.writeInt (rate);
        out.writeInt (rate * channels * 8);  out.writeShort ((short) (channels * 8));  out.writeShort (64);
        out.write ("data", 4);  out.writeInt (frames * channels * 8);

        // Frames outside, channels inside: WAV samples are interleaved.
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                out.writeDouble (samples.getSample (c, i));

        return toBytes (out.getMemoryBlock());
    }

    //==============================================================================================
    /** The checks after a state or preset went in: parameters finite and in range, and a few
        blocks of audio that stay finite. */
    std::string checkProcessor (LumiscaAudioProcessor& processor)
    {
        for (auto* id : ParameterIds::all)
        {
            auto* parameter = processor.parameters.getParameter (id);
            const auto value = processor.parameters.getRawParameterValue (id)->load();
            const auto& range = parameter->getNormalisableRange();

            // The finite test comes first because a NaN is neither below the start nor above the
            // end of a range and would pass both comparisons.
            if (! std::isfinite (value) || value < range.start || value > range.end)
                return std::string ("parameter ") + id + " is " + std::to_string (value);
        }

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        // Four blocks of 256 samples, about 21 ms at 48 kHz. The buffer is filled again for each
        // one, since processBlock leaves its output in it.
        for (int block = 0; block < 4; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, (i % 64 == 0 ? 0.9f : 0.1f) * (c == 0 ? 1.0f : -1.0f));

            processor.processBlock (buffer, midi);

            // The bound is far above any sensible level: it catches output that runs away, not
            // output that is loud.
            if (auto problem = checkFinite (buffer, 1.0e6f, "output"); ! problem.empty())
                return problem;
        }

        return {};
    }

    // The block size matches the 256 samples that checkProcessor sends; keep the two in step.
    std::unique_ptr<LumiscaAudioProcessor> makePreparedProcessor()
    {
        auto processor = std::make_unique<LumiscaAudioProcessor>();
        processor->prepareToPlay (48000.0, 256);
        return processor;
    }

    //==============================================================================================
    class StateTarget : public Target
    {
    public:
        std::string name() const override   { return "state"; }
        size_t maxInputSize() const override { return 4 << 20; }

        // Whole tags and attributes next to bare numbers, so one insertion can already give a
        // well-formed but odd document. The entity in the DOCTYPE refers to itself. "@FIFO@" is
        // replaced only in run, so saved inputs do not depend on the path of one machine.
        std::vector<std::string> dictionary() const override
        {
            return { "<a>", "</a>", "<a/>", "<?x?>", "<!--c-->", "<!DOCTYPE a [<!ENTITY e \"&&e;\">]>", "&e;", "&#65;",
                     "&#x41;", "&amp;", "&lt;", "<![CDATA[x]]>", " base64:v=\"-1.AAAA\"", " x=\"1\"", "nan", "-inf", "inf",
                     "1e30", "-1e39", "NaN", "3.4e38", "\"user\"", "\"embedded\"", "\"path\"", "<PARAM id=\"earlyLateMix\" value=\"nan\"/>",
                     "<ROOM_REF type=\"user\" irStorage=\"embedded\" room=\"x\"/>", "<IR_DATA sampleRate=\"8000\" channels=\"2\" samples=\"400\">",
                     "stateVersion=\"1\"", "stateVersion=\"2\"", "stateVersion=\"3\"", "@FIFO@", "99999999999", "-1", "0" };
        }

        // Four documents: the state as saved, one with an embedded response, one that refers to a
        // file, and one in the old form. The block is reused, as each conversion replaces its
        // content.
        std::vector<Bytes> makeSeeds() override
        {
            std::vector<Bytes> seeds;
            juce::MemoryBlock block;

            processor->getStateInformation (block);
            seeds.push_back (toBytes (block));

            auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

            // An embedded user IR of 0.05 s at 8000 Hz.
            auto embedded = std::make_unique<juce::XmlElement> (*xml);
            // The old reference goes first, so that the document holds exactly one ROOM_REF.
            embedded->removeChildElement (embedded->getChildByName ("ROOM_REF"), true);
            auto* ref = embedded->createNewChildElement ("ROOM_REF");
            ref->setAttribute ("type", "user");  ref->setAttribute ("room", "Seed");  ref->setAttribute ("irStorage", "embedded");
            auto* data = embedded->createNewChildElement ("IR_DATA");
            // Must agree with the response encoded below: 2 channels of 400 samples, which at 8000
            // Hz last 0.05 s.
            data->setAttribute ("sampleRate", 8000.0);  data->setAttribute ("channels", 2);  data->setAttribute ("samples", 400);
            data->addTextElement (LumiscaAudioProcessor::encodeEmbeddedIR (makeResponse (2, 400)));
            juce::AudioProcessor::copyXmlToBinary (*embedded, block);
            seeds.push_back (toBytes (block));

            // A user IR by path, and a version-1 document.
            const auto wav = workFolder().getChildFile ("seed.wav");
            const auto wavBytes = writeWav (makeResponse (1, 480), 8000.0, 16);
            // The file stays in the work folder after seeding, so mutants that keep the path still
            // find it.
            wav.replaceWithData (wavBytes.data(), wavBytes.size());
            auto byPath = std::make_unique<juce::XmlElement> (*xml);
            ref = byPath->getChildByName ("ROOM_REF");
            ref->setAttribute ("type", "user");  ref->setAttribute ("path", wav.getFullPathName());
            juce::AudioProcessor::copyXmlToBinary (*byPath, block);
            seeds.push_back (toBytes (block));

            // Edits the shared document itself, so it has to come last; the seeds above were made
            // from copies. The version-1 form has no stateVersion and names the room by a
            // parameter value.
            xml->removeAttribute ("stateVersion");
            auto* room = xml->createNewChildElement ("PARAM");
            room->setAttribute ("id", "room");  room->setAttribute ("value", 3);
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
            seeds.push_back (toBytes (block));
            return seeds;
        }

        // A chunk is 8 bytes of head, the XML text and a closing zero, with the text length in
        // bytes 4 to 7. One input in four is mutated as a whole, head included; so is one shorter
        // than 9 bytes, which has no text to take out.
        Bytes mutate (Mutator& mutator, const Bytes& input, const std::vector<Bytes>& corpus) override
        {
            // Mostly inside the XML text, with the chunk's length made right again.
            if (mutator.below (4) == 0 || input.size() < 9)
                return mutator.mutate (input, corpus);

            // Leaves out the closing zero when there is one, since a new one is added after the
            // mutation.
            const Bytes text (input.begin() + 8, input.end() - (input.back() == 0 ? 1 : 0));
            const auto mutated = mutator.mutate (text, corpus);
            Bytes chunk (input.begin(), input.begin() + 8);
            chunk.insert (chunk.end(), mutated.begin(), mutated.end());
            chunk.push_back (0);
            // Counts the text without the closing zero, lowest byte first: 300 is stored as 2c 01
            // 00 00.
            const auto length = (std::uint32_t) mutated.size();

            for (int b = 0; b < 4; ++b)
                chunk[4 + (size_t) b] = (std::uint8_t) (length >> (8 * b));

            return chunk;
        }

        std::string run (const Bytes& input) override
        {
            auto withPipe = replaceAll (std::string (input.begin(), input.end()), "@FIFO@", fifoPlaceholder());

            // The chunk's length field follows the longer text.
            if (withPipe.size() != input.size() && withPipe.size() > 8)
            {
                // Adds the growth to the stored length instead of computing it anew, so a length
                // that the mutation made wrong stays wrong by the same amount. If each "@FIFO@"
                // gives way to a path of 40 characters, the length grows by 34 for each.
                const auto length = juce::ByteOrder::littleEndianInt (withPipe.data() + 4) + (juce::uint32) (withPipe.size() - input.size());

                for (int b = 0; b < 4; ++b)
                    withPipe[4 + (size_t) b] = (char) (length >> (8 * b));
            }

            processor->setStateInformation (withPipe.data(), (int) withPipe.size());

            if (auto problem = checkProcessor (*processor); ! problem.empty())
                return problem;

            // What was restored saves and restores again.
            juce::MemoryBlock saved;
            // The second check catches a state that is accepted once but does not survive its own
            // saving.
            processor->getStateInformation (saved);
            processor->setStateInformation (saved.getData(), (int) saved.getSize());
            return checkProcessor (*processor);
        }

    private:
        // Built with the target, before any input is timed. Each input therefore starts from
        // whatever the one before left in the processor.
        std::unique_ptr<LumiscaAudioProcessor> processor = makePreparedProcessor();
    };

    //==============================================================================================
    class PresetTarget : public Target
    {
    public:
        std::string name() const override   { return "preset"; }
        size_t maxInputSize() const override { return 2 << 20; }

        std::vector<std::string> dictionary() const override
        {
            return { "<a>", "</a>", "<?x?>", "<!DOCTYPE a [<!ENTITY e \"&&e;\">]>", "&e;", "&#65;", "&amp;", "nan", "-inf",
                     "1e30", "-1e39", "version=\"1\"", "version=\"3\"", "<PARAM id=\"fadeTime\" value=\"inf\"/>",
                     "<ROOM_REF type=\"user\" room=\"x\" path=\"@FIFO@\"/>", "name=\"Fuzz\"", " base64:v=\"-1.AAAA\"" };
        }

        std::vector<Bytes> makeSeeds() override
        {
            std::vector<Bytes> seeds;
            juce::StringArray all;

            // All parameters are named, so the seed presets cover every one of them.
            for (auto* id : ParameterIds::all)
                all.add (id);

            // One preset refers to a room of the "studios" kind and one to a user room, so both
            // forms of reference are there to mutate.
            for (const auto& room : { juce::String ("studios:Larkmere2"), juce::String ("user:Vault") })
            {
                processor->presetManager.savePreset ("Seed", processor->parameters, all, room, "/nowhere/Vault.wav");
                const auto file = PresetManager::getPresetFile ("Seed");
                juce::MemoryBlock block;
                file.loadFileAsData (block);
                seeds.push_back (toBytes (block));
                // Removed at once, so that the seed does not turn up among the preset names that
                // run goes through.
                file.deleteFile();
            }

            return seeds;
        }

        std::string run (const Bytes& input) override
        {
            const auto text = replaceAll (std::string (input.begin(), input.end()), "@FIFO@", fifoPlaceholder());
            const auto file = PresetManager::getPresetFile ("Fuzz");
            file.replaceWithData (text.data(), text.size());

            // The names are read while the mutated file is in the folder, so listing has to cope
            // with it as well. "Fuzz" is then added by hand, in case the list does not hold it; at
            // most the first four names are applied.
            auto names = processor->presetManager.getPresetNames();
            names.add ("Fuzz");

            for (int i = 0; i < juce::jmin (4, names.size()); ++i)
                processor->applyPreset (names[i]);

            // Deleted before the check, so the next input starts without this file whatever the
            // check returns.
            file.deleteFile();
            return checkProcessor (*processor);
        }

    private:
        std::unique_ptr<LumiscaAudioProcessor> processor = makePreparedProcessor();
    };

    //==============================================================================================
    class WavTarget : public Target
    {
    public:
        std::string name() const override   { return "wav"; }
        size_t maxInputSize() const override { return 8 << 20; }

        std::vector<std::string> dictionary() const override
        {
            // The s suffix keeps the zero bytes: "labl" with its four zeros is 8 bytes long, while
            // a plain literal would end at the first zero.
            return { "RIFF", "RF64", "WAVE", "fmt ", "data", "LIST", "adtl", "labl\0\0\0\0"s, "ltxt", "note", "INFO",
                     "bext", "smpl", "cue ", "inst", "axml", "iXML", "ds64", "acid", "Trkn",
                     "<a><?x?>y</a>", "\x03\0"s, "\x01\0"s, "\xfe\xff"s, "\x0c\0"s, "\x40\0"s, "\xff\xff\xff\x7f"s };
        }

        std::vector<Bytes> makeSeeds() override
        {
            std::vector<Bytes> seeds;
            const auto mono = makeResponse (1, 480), stereo = makeResponse (2, 480);

            // One file for each integer width the writer is asked for, mono except for the 16-bit
            // one.
            for (const auto bits : { 8, 16, 24, 32 })
                seeds.push_back (writeWav (bits == 16 ? stereo : mono, 8000.0, bits));

            // Adds broadcast, artist and cue label metadata, so that mutations also start from a
            // file with more than a format and a data chunk.
            auto metadata = juce::WavAudioFormat::createBWAVMetadata ("seed", "fuzz", "ref", juce::Time(), 0, "history");
            metadata.set (juce::WavAudioFormat::riffInfoArtist, "someone");
            metadata.set ("NumCueLabels", "1");
            metadata.set ("CueLabel0Identifier", "1");
            metadata.set ("CueLabel0Text", "label");
            seeds.push_back (writeWav (stereo, 8000.0, 24, metadata));
            seeds.push_back (writeDoubleWav (stereo, 8000));
            return seeds;
        }

        std::string run (const Bytes& input) override
        {
            const auto file = workFolder().getChildFile ("input.wav");
            file.replaceWithData (input.data(), input.size());

            UserIRRoomOptions options;
            options.processingSampleRate = 48000.0;
            options.filterFamilies = loadFilterFamilies();

            // Both settings are tried on the same file, so each input is imported twice within one
            // timed run.
            for (const auto normalise : { true, false })
            {
                const auto result = importUserIRFile (file.getFullPathName(), normalise, options);

                // A refused file is a valid outcome. The result's data is looked at only after a
                // successful import.
                if (! result.ok)
                    continue;

                // The imported samples get a tighter bound than the prepared responses below, 1000
                // against 1000000.
                if (auto problem = checkFinite (*result.userIRData, 1000.0f, "imported IR"); ! problem.empty())
                    return problem;

                for (const auto* ir : result.impulseResponses.inSourceOrder())
                    if (auto problem = checkFinite (*ir, 1.0e6f, "prepared IR"); ! problem.empty())
                        return problem;
            }

            return {};
        }
    };

    //==============================================================================================
    class RoomTarget : public Target
    {
    public:
        std::string name() const override   { return "room"; }
        size_t maxInputSize() const override { return 4 << 20; }
        // The s suffix matters here too: the last token begins with zero bytes and would be empty
        // as a plain literal.
        std::vector<std::string> dictionary() const override  { return { "LMCR", "\xff\xff\x7f\x7f"s, "\0\0\xc0\x7f"s }; }

        std::vector<Bytes> makeSeeds() override
        {
            std::vector<Bytes> seeds;

            // The smallest useful file, with one response, and one with six.
            for (const std::uint16_t count : { 1, 6 })
            {
                roomgen::RoomFileHeaderFields header;
                header.name = "FuzzRoom";
                header.displayName = "Fuzz Room";
                header.roomSize[0] = 8.0f;  header.roomSize[1] = 10.0f;  header.roomSize[2] = 4.0f;
                header.decayTime = 0.5f;
                header.listenerPosition[0] = 4.0f;  header.listenerPosition[1] = 3.0f;  header.listenerPosition[2] = 1.2f;

                std::vector<roomgen::RoomFileImpulseResponse> irs (count);

                for (size_t i = 0; i < irs.size(); ++i)
                {
                    // The sources stand 1 apart along the first axis, from 0 to 5, inside the
                    // room's 8, so no two share a position.
                    irs[i].sourcePosition[0] = (float) i;
                    irs[i].sourcePosition[1] = 2.0f;

                    for (int j = 0; j < 64; ++j)
                    {
                        // The channels differ in sign, level and decay. The peak of 0.5 keeps the
                        // seeds within the bound of 1.0 that run checks.
                        irs[i].left.push_back (0.5 * std::exp (-j / 10.0));
                        irs[i].right.push_back (-0.25 * std::exp (-j / 12.0));
                    }
                }

                seeds.push_back (roomgen::writeRoomFile (header, irs));
            }

            return seeds;
        }

        Bytes mutate (Mutator& mutator, const Bytes& input, const std::vector<Bytes>& corpus) override
        {
            // Mostly with the file digest made right again, so the header and records are read.
            auto bytes = mutator.mutate (input, corpus);

            // Two mutants in three get a matching digest. The others keep the broken one, so the
            // refusal is exercised too. Anything below the minimum size is left alone, as it
            // cannot hold a complete file.
            if (mutator.below (3) != 0 && bytes.size() >= RoomFile::minimumFileSize)
                roomgen::resealRoomFile (bytes);

            return bytes;
        }

        std::string run (const Bytes& input) override
        {
            BuiltInRoomSource source (input.data(), (int) input.size());

            // A refused file passes; responses are read only after a successful load.
            if (! source.load())
                return {};

            for (int i = 0; i < source.getNumImpulseResponses(); ++i)
                if (auto problem = checkFinite (source.getImpulseResponse (i), 1.0f, "room IR"); ! problem.empty())
                    return problem;

            return {};
        }
    };
}

// The order matters for repeating a run: the driver gives each target the seed plus its place in
// this list. Putting a new target anywhere but at the end changes the sequences of those behind
// it.
std::vector<std::unique_ptr<Target>> makeTargets()
{
    std::vector<std::unique_ptr<Target>> targets;
    targets.push_back (std::make_unique<StateTarget>());
    targets.push_back (std::make_unique<PresetTarget>());
    targets.push_back (std::make_unique<WavTarget>());
    targets.push_back (std::make_unique<RoomTarget>());
    return targets;
}

// The pipe is made once, at the first call. Opening a pipe that has no writer blocks the reader,
// so code that opens this path like an ordinary file shows up as a hang.
std::string fifoPlaceholder()
{
    static const auto path = []
    {
        const auto fifo = workFolder().getChildFile ("pipe.wav");
        SpecialFiles::makeFifo (fifo);
        return fifo.getFullPathName().toStdString();
    }();
    return path;
}
}
