/*
 * Builds small WAV files and sample buffers, gives them to a UserWAVSource and checks what load()
 * makes of them: its result, the exact error text, the imported IR and the copy prepared for the
 * target rate. A source made from a juce::File reads, checks and by default normalises; a source
 * made from a name, samples and a rate is checked and prepared but keeps its level. Options such
 * as normaliseOnImport, targetSampleRate and prepareOnLoad are set between construction and
 * load(). Some tests call normaliseForImport, estimateRT60 and makeUserId directly, without a
 * load. The tests share no state beyond the helper functions below.
 */
#include "rooms/UserWAVSource.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TemporaryFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace
{
    /** A decaying click train, so every channel holds something different. */
    juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples)
    {
        // The buffer starts uninitialised, which is fine here because the loops write every
        // sample. Channel 0 begins at exactly 0.5, since exp (0) is 1, and sample 50 is about
        // 0.476. Odd channels are inverted and halved, so channel 1 begins at -0.25 and a swap of
        // left and right would show.
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, (i % 50 == 0 ? 0.5f : 0.01f) * std::exp (-0.001f * (float) i) * (c % 2 == 0 ? 1.0f : -0.5f));

        return buffer;
    }

    // Writes the buffer as a real WAV file, whatever extension the name has; the extension tests
    // rely on that. With 32 bits JUCE's WAV writer stores floats, so NaN, infinity and values
    // above 1 survive; the default of 24 bits stores integers. Returns false if the file can't be
    // opened, the format is refused or the write fails.
    bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate, int bits = 24)
    {
        // A JUCE output stream on an existing file starts at its end, so an old file must go
        // first. Tests that write the same name in a loop would otherwise append a second WAV
        // behind the first.
        file.deleteFile();
        auto stream = file.createOutputStream();

        if (stream == nullptr)
            return false;

        juce::WavAudioFormat wav;
        // The writer takes over the stream only if it is created. Passing stream.get() keeps the
        // unique_ptr as owner until then, so the early return below still frees the stream.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) samples.getNumChannels(),
                                                                             bits, {}, 0));
        if (writer == nullptr)
            return false;

        // From here the writer owns the stream and deletes it; without this release it would be
        // deleted twice.
        stream.release();
        // An empty buffer counts as success without a write: the result is a valid header with no
        // samples, which the "empty.wav" case needs. The writer is destroyed on return, which
        // completes the file before the caller opens it.
        return samples.getNumSamples() == 0 || writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }

    // Gives silence with one sample of the given value at the same index in each channel. Peak and
    // energy are then known by hand: a click of 0.1 has peak 0.1 and energy 0.01 per channel. The
    // index must lie inside the buffer.
    juce::AudioBuffer<float> clickAt (int numChannels, int numSamples, int index, float value)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        // A new AudioBuffer holds whatever was in memory, so the silence around the click has to
        // be written.
        buffer.clear();

        for (int c = 0; c < numChannels; ++c)
            buffer.setSample (c, index, value);

        return buffer;
    }

    // Sum of the squared samples of one channel. The cast makes both the product and the sum
    // double, so adding up 100000 small squares doesn't lose precision as a float sum would.
    double channelEnergy (const juce::AudioBuffer<float>& buffer, int channel)
    {
        double sum = 0.0;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);

        return sum;
    }
}

//==================================================================================================
TEST (UserWAVSource, FileChecksGiveTheirExactTexts)
{
    struct Case
    {
        const char* fileName;
        int channels;
        double rate;
        int samples;
        const char* expectedError;   // empty: the file loads
    };

    // Limits are tested from both sides, with the other values kept valid so that one check alone
    // decides. At 8000 Hz, 400 samples are exactly 0.05 s and load, while 399 are too short; at
    // 44100 Hz, 441000 samples are exactly 10 s and one more is too long. The 7999 Hz file lasts
    // 0.1 s, so only its rate is wrong. "other.aif" holds WAV data and is refused for its
    // extension, while "upper.WAV" shows that case doesn't matter.
    const Case cases[] =
    {
        { "mono.wav",         1, 44100.0,   4410, "" },
        { "stereo.wav",       2, 44100.0,   4410, "" },
        { "upper.WAV",        2, 44100.0,   4410, "" },
        { "broadcast.bwf",    1, 44100.0,   4410, "" },
        { "three.wav",        3, 44100.0,   4410, "Cannot load IR: file has 3 channels (expected 1 or 2)" },
        { "slow.wav",         1,  7999.0,    800, "Cannot load IR: sample rate out of range (8000-192000 Hz)" },
        { "lowest.wav",       1,  8000.0,    400, "" },
        { "tooShort.wav",     1,  8000.0,    399, "Cannot load IR: length must be between 0.05s and 10s" },
        { "highest.wav",      1, 192000.0, 19200, "" },
        { "fast.wav",         1, 192001.0, 19200, "Cannot load IR: sample rate out of range (8000-192000 Hz)" },
        { "longest.wav",      1, 44100.0, 441000, "" },
        { "tooLong.wav",      1, 44100.0, 441001, "Cannot load IR: length must be between 0.05s and 10s" },
        { "empty.wav",        1, 44100.0,      0, "Cannot load IR: invalid sample length" },
        { "other.aif",        1, 44100.0,   4410, "Cannot load IR: unreadable or unsupported WAV file" },
    };

    TemporaryFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = temp.folder.getChildFile (c.fileName);
        ASSERT_TRUE (writeWavFile (file, makeSignal (c.channels, c.samples), c.rate));

        UserWAVSource source (file);
        // The expected text also decides the expected result: an empty one means that load()
        // succeeds and leaves no error behind.
        const auto expectLoad = juce::String (c.expectedError).isEmpty();

        EXPECT_EQ (source.load(), expectLoad);
        EXPECT_EQ (source.isLoaded(), expectLoad);
        EXPECT_EQ (source.getLastError(), juce::String (c.expectedError));

        if (expectLoad)
        {
            // The imported IR has two channels even for a mono file. No target rate is set, so the
            // prepared copy keeps the file's own rate and length.
            EXPECT_EQ (source.getImportedIR().getNumChannels(), 2);
            EXPECT_EQ (source.getImportedIR().getNumSamples(), c.samples);
            EXPECT_EQ (source.getSourceSampleRate(), c.rate);
            EXPECT_EQ (source.getImpulseResponse (0).getNumSamples(), c.samples);
        }
        else
        {
            // After a refusal both buffers are empty, so a caller that ignores the result of
            // load() finds no partly read IR.
            EXPECT_EQ (source.getImpulseResponse (0).getNumChannels(), 0);
            EXPECT_EQ (source.getImportedIR().getNumSamples(), 0);
        }
    }
}

TEST (UserWAVSource, MissingFilesFoldersAndDamagedFilesAreRefused)
{
    TemporaryFolder temp;

    const auto missing = temp.folder.getChildFile ("gone.wav");
    UserWAVSource missingSource (missing);
    EXPECT_FALSE (missingSource.load());
    EXPECT_EQ (missingSource.getLastError(), "IR file not found: " + missing.getFullPathName());

    // A folder with a .wav name exists on disk but is no file, so it gets the same "not found"
    // text as a missing path.
    const auto folder = temp.folder.getChildFile ("looks like.wav");
    folder.createDirectory();
    UserWAVSource folderSource (folder);
    EXPECT_FALSE (folderSource.load());
    EXPECT_EQ (folderSource.getLastError(), "IR file not found: " + folder.getFullPathName());

    // The braces matter: with round brackets this line would declare a function. A default
    // juce::File has an empty path, so the error text ends right after the colon and space.
    UserWAVSource noFile { juce::File() };
    EXPECT_FALSE (noFile.load());
    EXPECT_EQ (noFile.getLastError(), "IR file not found: ");

    // Garbage, a header cut short, and a header that announces zero channels.
    const char riffHeaderOnly[] = "RIFF\x24\x00\x00\x00WAVEfmt ";
    // A complete header of 44 bytes with no samples: the RIFF size of 36 is 4 for "WAVE", 24 for
    // the format chunk and 8 for the data chunk's header. Its structure is sound and the channel
    // count is 0, so the refusal doesn't come from a cut-off chunk.
    juce::MemoryOutputStream zeroChannels;
    zeroChannels.write ("RIFF", 4);  zeroChannels.writeInt (36);  zeroChannels.write ("WAVEfmt ", 8);
    zeroChannels.writeInt (16);  zeroChannels.writeShort (1);  zeroChannels.writeShort (0);
    zeroChannels.writeInt (44100);  zeroChannels.writeInt (0);  zeroChannels.writeShort (0);  zeroChannels.writeShort (16);
    zeroChannels.write ("data", 4);  zeroChannels.writeInt (0);

    // The sizes are given explicitly because the bytes aren't plain C strings. The RIFF header
    // contains zero bytes, so strlen would stop after five characters; sizeof minus the terminator
    // gives all 16.
    const std::pair<const char*, juce::MemoryBlock> damaged[] =
    {
        { "noise.wav",        juce::MemoryBlock ("not a wave file at all, just text", 33) },
        { "cut.wav",          juce::MemoryBlock (riffHeaderOnly, sizeof (riffHeaderOnly) - 1) },
        { "zeroChannels.wav", zeroChannels.getMemoryBlock() },
        { "nothing.wav",      juce::MemoryBlock() },
    };

    for (const auto& [name, bytes] : damaged)
    {
        SCOPED_TRACE (name);
        const auto file = temp.folder.getChildFile (name);
        // replaceWithData deletes the file when given no bytes, and the source would then report
        // "not found". The empty case therefore uses create(), which leaves a file of zero length.
        ASSERT_TRUE (bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (bytes.getData(), bytes.getSize()));

        UserWAVSource source (file);
        EXPECT_FALSE (source.load());
        EXPECT_EQ (source.getLastError(), "Cannot load IR: unreadable or unsupported WAV file");
    }
}

TEST (UserWAVSource, FloatFileWithNaNOrInfinityIsRefused)
{
    TemporaryFolder temp;

    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto samples = makeSignal (2, 4410);
        // The bad value sits in the second channel, well past the start, so a check of the first
        // channel or of the first few samples alone would miss it.
        samples.setSample (1, 1000, bad);
        const auto file = temp.folder.getChildFile ("float.wav");
        // 32 bits are needed here: the writer then stores floats, and integer samples can't hold
        // NaN or infinity.
        ASSERT_TRUE (writeWavFile (file, samples, 44100.0, 32));

        UserWAVSource source (file);
        EXPECT_FALSE (source.load());
        EXPECT_EQ (source.getLastError(), "Cannot load IR: file contains invalid sample values (NaN or infinity)");
    }
}

TEST (UserWAVSource, MetadataChunkSizesAreCheckedBeforeTheReaderAllocates)
{
    // Keeps the size written in the chunk header apart from the bytes that follow it, so a case
    // can announce far more data than it contains. The id is four characters, padded with a space
    // where the name is shorter.
    struct Chunk
    {
        const char* id;
        juce::uint32 declaredSize;
        juce::MemoryBlock body;
    };

    // PCM, mono, 44.1 kHz, 16 bits; 0.1 s of a quiet square wave.
    juce::MemoryOutputStream format;
    format.writeShort (1);  format.writeShort (1);  format.writeInt (44100);
    format.writeInt (88200);  format.writeShort (2);  format.writeShort (16);

    juce::MemoryOutputStream samples;
    for (int i = 0; i < 4410; ++i)
        samples.writeShort ((short) (i % 20 < 10 ? 1000 : -1000));

    // These two chunks tell the truth: the format fields take 16 bytes, and 4410 samples of 2
    // bytes make 8820. Any refusal below must therefore come from the chunk added between or after
    // them.
    const auto fmt = Chunk { "fmt ", 16, format.getMemoryBlock() };
    const auto data = Chunk { "data", 8820, samples.getMemoryBlock() };

    // Joins the chunks in the given order behind "WAVE" and puts the RIFF header in front. The
    // RIFF size is the real size of the body, so even in the lying cases only the inner chunk size
    // is wrong. No padding byte is written, so chunk bodies must have an even length.
    const auto makeWav = [] (std::initializer_list<Chunk> chunks)
    {
        juce::MemoryOutputStream body;
        body.write ("WAVE", 4);

        for (const auto& chunk : chunks)
        {
            body.write (chunk.id, 4);
            body.writeInt ((int) chunk.declaredSize);
            body.write (chunk.body.getData(), chunk.body.getSize());
        }

        juce::MemoryOutputStream file;
        file.write ("RIFF", 4);
        file.writeInt ((int) body.getDataSize());
        file.write (body.getData(), body.getDataSize());
        return file.getMemoryBlock();
    };

    const juce::MemoryBlock shortRecord (16, true), broadcastRecord (602, true);

    struct Case { const char* description; juce::MemoryBlock bytes; bool loads; };

    // A broadcast record whose 602 bytes are all there must still load, so the chunk can't be
    // refused by its name alone. The sampler chunk claims 5000 bytes, has 16 and stands after the
    // samples, so the check has to go on past the data chunk. An empty LIST is just its 8-byte
    // header; a walk over the chunks that stopped there would miss the false size behind it.
    const Case cases[] =
    {
        { "plain",                         makeWav ({ fmt, data }), true },
        { "sane broadcast record",         makeWav ({ fmt, Chunk { "bext", 602, broadcastRecord }, data }), true },
        { "record claiming 4 GB",          makeWav ({ fmt, Chunk { "bext", 0xfffffff0u, shortRecord }, data }), false },
        { "loop record past the end",      makeWav ({ fmt, data, Chunk { "smpl", 5000, shortRecord } }), false },
        { "hidden behind an empty list",   makeWav ({ fmt, Chunk { "LIST", 0, {} }, Chunk { "cue ", 0xfffffff0u, shortRecord }, data }), false },
    };

    TemporaryFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto file = temp.folder.getChildFile ("chunks.wav");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        UserWAVSource source (file);
        EXPECT_EQ (source.load(), c.loads);
        // A false chunk size gets the same text as any other unreadable WAV file.
        EXPECT_EQ (source.getLastError(), c.loads ? juce::String() : juce::String ("Cannot load IR: unreadable or unsupported WAV file"));
    }
}

TEST (UserWAVSource, OnlySampleFormatsItDecodesAreAccepted)
{
    // 480 frames of a known ramp, written by hand in each format.
    const auto frame = [] (int i) { return (i % 40 - 20) / 40.0; };

    // Writes the sample bytes, then a format chunk that describes them, then the whole file. Tag 1
    // is integer PCM and tag 3 is float. At 8000 Hz, 480 frames last 0.06 s, just above the 0.05 s
    // minimum, so the length check never decides a case.
    const auto makeFile = [&] (int tag, int bits, bool extensible, int channels = 1)
    {
        juce::MemoryOutputStream samples;

        for (int i = 0; i < 480; ++i)
            for (int c = 0; c < channels; ++c)
            {
                const auto x = frame (i);

                // The float branches come first because 32 bits can mean either kind of sample.
                // 8-bit WAV samples are unsigned around 128: -0.5 becomes 128 - 63 = 65. For 24
                // bits the low two bytes are written and then the high one, in little-endian
                // order. Widths without a branch get zero bytes, since those files are to be
                // refused for their header and not for their samples.
                if (tag == 3 && bits == 64)       samples.writeDouble (x);
                else if (tag == 3 && bits == 32)  samples.writeFloat ((float) x);
                else if (bits == 8)               samples.writeByte ((char) (128 + (int) (x * 127)));
                else if (bits == 16)              samples.writeShort ((short) (x * 32767));
                else if (bits == 24)              { const auto v = (int) (x * 8388607); samples.writeShort ((short) v); samples.writeByte ((char) (v >> 16)); }
                else if (bits == 32)              samples.writeInt ((int) (x * 2147483647.0));
                else                              samples.writeRepeatedByte (0, (size_t) juce::jmax (1, bits / 8));
            }

        // Uses the same rounding as the filler bytes above, so the header agrees with the data
        // even for odd widths: 12 bits give 1 byte per sample and 20 bits give 2.
        const auto blockAlign = channels * juce::jmax (1, bits / 8);
        juce::MemoryOutputStream format;
        format.writeShort ((short) (extensible ? 0xfffe : tag));  format.writeShort ((short) channels);  format.writeInt (8000);
        format.writeInt (8000 * blockAlign);  format.writeShort ((short) blockAlign);  format.writeShort ((short) bits);

        // In the extensible layout the tag field says 0xfffe and the real tag moves into the first
        // four bytes of the sub-format GUID. The 22 announced bytes are 2 for the valid bits, 4
        // for the channel mask and 16 for the GUID, so the format chunk grows from 16 to 40 bytes.
        if (extensible)
        {
            const juce::uint8 guidTail[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
            format.writeShort (22);  format.writeShort ((short) bits);  format.writeInt (4);
            format.writeInt (tag);  format.write (guidTail, sizeof (guidTail));
        }

        juce::MemoryOutputStream file;
        file.write ("RIFF", 4);  file.writeInt ((int) (4 + 8 + format.getDataSize() + 8 + samples.getDataSize()));  file.write ("WAVE", 4);
        file.write ("fmt ", 4);  file.writeInt ((int) format.getDataSize());  file.write (format.getData(), format.getDataSize());
        file.write ("data", 4);  file.writeInt ((int) samples.getDataSize());  file.write (samples.getData(), samples.getDataSize());
        return file.getMemoryBlock();
    };

    struct Case { const char* what; int tag, bits; bool extensible; const char* refusedAs; };
    // A null refusedAs means that the file must load; otherwise it is the part of the error text
    // in brackets. Width and tag are judged together: 16 bits pass as integer but not as float,
    // and 64 bits pass as float but not as integer. A tag that is neither integer nor float is
    // named by its number.
    const Case cases[] =
    {
        { "8-bit",                1,  8, false, nullptr },
        { "16-bit",               1, 16, false, nullptr },
        { "24-bit",               1, 24, false, nullptr },
        { "32-bit",               1, 32, false, nullptr },
        { "32-bit float",         3, 32, false, nullptr },
        { "64-bit float",         3, 64, false, nullptr },
        { "extensible 24-bit",    1, 24, true,  nullptr },
        { "extensible 64-bit float", 3, 64, true, nullptr },
        { "4-bit",                1,  4, false, "4-bit integer" },
        { "12-bit",               1, 12, false, "12-bit integer" },
        { "20-bit",               1, 20, false, "20-bit integer" },
        { "64-bit integer",       1, 64, false, "64-bit integer" },
        { "16-bit float",         3, 16, false, "16-bit float" },
        { "ADPCM",                2,  4, false, "format tag 0x0002" },
    };

    TemporaryFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = temp.folder.getChildFile ("format.wav");
        const auto bytes = makeFile (c.tag, c.bits, c.extensible);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        UserWAVSource source (file);
        // Normalising would scale the samples, and they could no longer be compared with the ramp.
        source.normaliseOnImport = false;

        if (c.refusedAs != nullptr)
        {
            EXPECT_FALSE (source.load());
            EXPECT_EQ (source.getLastError(), "Cannot load IR: unsupported sample format (" + juce::String (c.refusedAs)
                                                + "); use 8, 16, 24 or 32-bit integer or 32 or 64-bit float samples");
            continue;
        }

        ASSERT_TRUE (source.load()) << source.getLastError();
        ASSERT_EQ (source.getImportedIR().getNumSamples(), 480);

        // Reading channel 1 also checks the copy made from the mono file. A step of 7 shares no
        // factor with the ramp's period of 40, so all 40 levels are still visited. The coarsest
        // case fits the tolerance: -0.5 in 8 bits is stored as 65 and reads back as -63/128, about
        // -0.492.
        for (int i = 0; i < 480; i += 7)
            EXPECT_NEAR (source.getImportedIR().getSample (1, i), frame (i), 0.02) << i;   // 8 bits: 1/128 steps
    }
}

TEST (UserWAVSource, OnlyRegularFilesAreOpened)
{
    // Opening a pipe for reading waits for a writer: the load would never return.
    SKIP_WITHOUT_FIFOS();
    TemporaryFolder temp;
    const auto pipe = temp.folder.getChildFile ("pipe.wav");
    ASSERT_TRUE (SpecialFiles::makeFifo (pipe));

    // The pipe exists, so unlike a folder it isn't reported as "not found" but as unreadable. If
    // load() did open it, the test would hang here and not fail.
    UserWAVSource source (pipe);
    EXPECT_FALSE (source.load());
    EXPECT_EQ (source.getLastError(), "Cannot load IR: unreadable or unsupported WAV file");
}

TEST (UserWAVSource, MetadataTheReaderWouldChokeOnIsNeverGivenToIt)
{
    // A good 16-bit file, and around its samples what made JUCE's reader hang or loop.
    juce::MemoryOutputStream samples;
    for (int i = 0; i < 480; ++i)
        samples.writeShort ((short) (i % 20 < 10 ? 1000 : -1000));

    // Puts the extra chunk between the format and the samples, so it has to be passed on the way
    // to the data. The RIFF size adds up "WAVE" (4), the format chunk with its header (24), the
    // extra chunk as given, and the data chunk with its header. The extra chunk must bring its own
    // header and padding.
    const auto makeWav = [&] (const juce::MemoryBlock& extraChunk)
    {
        juce::MemoryOutputStream file;
        file.write ("RIFF", 4);  file.writeInt ((int) (4 + 24 + extraChunk.getSize() + 8 + samples.getDataSize()));  file.write ("WAVE", 4);
        file.write ("fmt ", 4);  file.writeInt (16);  file.writeShort (1);  file.writeShort (1);  file.writeInt (8000);
        file.writeInt (16000);  file.writeShort (2);  file.writeShort (16);
        file.write (extraChunk.getData(), extraChunk.getSize());
        file.write ("data", 4);  file.writeInt ((int) samples.getDataSize());  file.write (samples.getData(), samples.getDataSize());
        return file.getMemoryBlock();
    };

    juce::MemoryOutputStream labels, xml;
    // The size counts the "adtl" type and 300000 empty labels of 8 bytes each, 2400004 bytes in
    // all. Unlike the false sizes tested earlier, it is correct.
    labels.write ("LIST", 4);  labels.writeInt (4 + 8 * 300000);  labels.write ("adtl", 4);
    for (int i = 0; i < 300000; ++i)
        { labels.write ("labl", 4);  labels.writeInt (0); }

    const juce::String text ("<BWFXML><a> <?x?>y</a></BWFXML>");
    // The text is 31 bytes long. RIFF chunks start at even offsets, so a padding byte follows that
    // the chunk size doesn't count; without it the data chunk would be looked for one byte too
    // early or late.
    xml.write ("iXML", 4);  xml.writeInt ((int) text.length());  xml.write (text.toRawUTF8(), (size_t) text.length());
    xml.writeByte (0);

    TemporaryFolder temp;

    for (const auto& chunk : { labels.getMemoryBlock(), xml.getMemoryBlock() })
    {
        const auto file = temp.folder.getChildFile ("metadata.wav");
        const auto bytes = makeWav (chunk);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        UserWAVSource source (file);
        // Both files must load with all their samples: the metadata is awkward, but its sizes are
        // honest and the audio is good.
        EXPECT_TRUE (source.load()) << source.getLastError();
        EXPECT_EQ (source.getImportedIR().getNumSamples(), 480);
    }
}

TEST (UserWAVSource, ALoudFileIsNormalisedOrRefused)
{
    auto samples = makeSignal (1, 4410);
    // Close to the largest float, so its square overflows in float arithmetic. Finding the gain
    // and applying it must both cope with that. The value is still finite, so the check for NaN
    // and infinity lets it through.
    samples.setSample (0, 100, 3.4e38f);

    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("loud.wav");
    ASSERT_TRUE (writeWavFile (file, samples, 8000.0, 32));

    UserWAVSource normalised (file);
    normalised.targetSampleRate = 48000.0;
    ASSERT_TRUE (normalised.load());
    // The peak lands on 0.4472136, the square root of 0.2. The next line checks that resampling
    // from 8000 to 48000 Hz, which works on the scaled samples, doesn't overflow either.
    EXPECT_NEAR (normalised.getImportedIR().getMagnitude (0, 0, 4410), 0.4472136f, 1e-6f);
    EXPECT_TRUE (std::isfinite (normalised.getImpulseResponse (0).getMagnitude (0, 0, normalised.getImpulseResponse (0).getNumSamples())));

    UserWAVSource raw (file);
    raw.normaliseOnImport = false;
    // Without normalisation nothing brings the value down, so the limit of +60 dBFS applies and
    // the same file is refused.
    EXPECT_FALSE (raw.load());
    EXPECT_EQ (raw.getLastError(), "Cannot load IR: sample values too large (peak above +60 dBFS)");
}

//==================================================================================================
TEST (UserWAVSource, DisplayNamesAndIds)
{
    const juce::String hundredLetters = juce::String::repeatedString ("abcdefghij", 10);

    // Each row is file name, display name, id. The display name drops only the last extension, and
    // a name that is nothing but an extension is kept whole. In the id, each character that isn't
    // a letter or digit becomes an underscore, runs aren't merged, and 64 characters are kept
    // after the "user:" prefix. The display name isn't shortened.
    const std::pair<juce::String, std::pair<juce::String, juce::String>> files[] =
    {
        { "Hall A.wav",             { "Hall A", "user:Hall_A" } },
        { ".wav",                   { ".wav", "user:_wav" } },
        { "---.wav",                { "---", "user:___" } },
        { "take.2.final.wav",       { "take.2.final", "user:take_2_final" } },
        { hundredLetters + ".wav",  { hundredLetters, "user:" + hundredLetters.substring (0, 64) } },
    };

    // No file is created here: names and ids come from the path alone, before any load.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    for (const auto& [fileName, expected] : files)
    {
        SCOPED_TRACE (fileName);
        UserWAVSource source (folder.getChildFile (fileName));
        EXPECT_EQ (source.getDisplayName(), expected.first);
        EXPECT_EQ (source.getName(), expected.first);
        EXPECT_EQ (source.getId(), expected.second);
    }

    // An empty name is replaced by "User IR", and the id follows from that. makeUserId itself adds
    // no prefix and has its own lower-case result for empty text.
    UserWAVSource unnamed ("", makeSignal (2, 4410), 44100.0);
    EXPECT_EQ (unnamed.getDisplayName(), "User IR");
    EXPECT_EQ (unnamed.getId(), "user:User_IR");
    EXPECT_TRUE (unnamed.isEmbedded());

    EXPECT_EQ (UserWAVSource::makeUserId (""), "user_ir");
}

TEST (UserWAVSource, IdsKeepLettersOfEveryScriptWhateverTheLocale)
{
    // The host may leave the process in the plain C locale, where iswalnum knows only ASCII.
    const std::string previous = std::setlocale (LC_CTYPE, nullptr);
    std::setlocale (LC_CTYPE, "C");

    // Letters, digits and combining marks are kept as they are, and a letter with a separate
    // accent isn't merged into one character. In the last row the space, the symbol, the second
    // space and the fraction give one underscore each, four in all.
    const std::pair<const char*, const char*> names[] =
    {
        { u8"Kirche K\u00f6ln",          u8"Kirche_K\u00f6ln" },
        { u8"\u6771\u4eac\u30db\u30fc\u30eb", u8"\u6771\u4eac\u30db\u30fc\u30eb" },
        { u8"\u0417\u0430\u043b 2",      u8"\u0417\u0430\u043b_2" },
        { u8"Cafe\u0301",                u8"Cafe\u0301" },                     // a combining accent
        { u8"\u0663\u0664 room",         u8"\u0663\u0664_room" },              // Arabic-Indic digits
        { u8"Piano \U0001F3B9 \u00bd",   "Piano____" },                        // symbols are not letters
    };

    for (const auto& [name, expected] : names)
        EXPECT_EQ (UserWAVSource::makeUserId (juce::String::fromUTF8 (name)), juce::String::fromUTF8 (expected)) << name;

    // Characters, not bytes, are counted.
    const auto umlauts = juce::String::repeatedString (juce::String::fromUTF8 (u8"\u00fc"), 80);
    // Each umlaut takes two bytes in UTF-8, so 64 characters are 128 bytes. A limit counted in
    // bytes would keep only 32 of them.
    EXPECT_EQ (UserWAVSource::makeUserId (umlauts), umlauts.substring (0, 64));

    // The locale belongs to the whole process, so later tests would inherit the change. The checks
    // above use EXPECT and not ASSERT, so a failed one doesn't skip this line.
    std::setlocale (LC_CTYPE, previous.c_str());
}

TEST (UserWAVSource, DescribesItselfAsAUserRoom)
{
    // The source is never loaded, so these are the values a caller sees before load(): the type
    // and one response slot are already there, while the response is empty and the rate is 0.
    UserWAVSource source (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("x.wav"));
    EXPECT_EQ (source.getSourceType(), RoomSourceType::UserWAV);
    EXPECT_EQ (source.getBundleId(), "user");
    EXPECT_EQ (source.getNumImpulseResponses(), 1);
    EXPECT_FALSE (source.isPositional());
    EXPECT_FALSE (source.reservedFlag());
    EXPECT_EQ (source.getRoomSize(), RoomCoordinates {});
    EXPECT_EQ (source.getListenerPosition(), RoomCoordinates {});
    EXPECT_EQ (source.getSourcePosition (0), RoomCoordinates {});
    EXPECT_EQ (source.getImpulseResponse (0).getNumChannels(), 0);
    EXPECT_EQ (source.getSampleRate(), 0);
}

//==================================================================================================
TEST (UserWAVSource, MonoFileBecomesTwoIdenticalChannels)
{
    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("mono.wav");
    ASSERT_TRUE (writeWavFile (file, makeSignal (1, 4410), 44100.0));

    UserWAVSource source (file);
    source.normaliseOnImport = false;
    ASSERT_TRUE (source.load());

    const auto& ir = source.getImportedIR();
    ASSERT_EQ (ir.getNumChannels(), 2);

    // Exact equality is right here because the second channel is a copy of the first. ASSERT stops
    // at the first difference, where EXPECT could print thousands.
    for (int i = 0; i < ir.getNumSamples(); ++i)
        ASSERT_EQ (ir.getSample (0, i), ir.getSample (1, i)) << i;

    EXPECT_NEAR (ir.getSample (0, 0), 0.5f, 1.0e-6f);
    EXPECT_EQ (source.getNormalisationGainDb(), 0.0f);
}

TEST (UserWAVSource, NormalisationCases)
{
    // Carries its own buffer because normaliseForImport changes the samples in place; for the same
    // reason the array below isn't const.
    struct Case
    {
        const char* description;
        juce::AudioBuffer<float> ir;
        float expectedGainDb;
        float expectedPeak;          // after normalisation; < 0: check the energy instead
    };

    juce::AudioBuffer<float> fullScale = clickAt (2, 4000, 10, 1.0f);
    // The quieter click in channel 1 must not affect the gain: the louder channel sets it, and
    // both channels are scaled alike.
    fullScale.setSample (1, 20, 0.5f);

    juce::AudioBuffer<float> noise (2, 100000);
    // Channel 0 has an energy of 100000 x 0.01 = 1000 but a peak of only 0.1, so here energy and
    // not peak decides the gain.
    for (int i = 0; i < noise.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            noise.setSample (c, i, (i % 2 == 0 ? 0.1f : -0.1f) * (c == 0 ? 1.0f : 0.5f));

    juce::AudioBuffer<float> silent (2, 4000);
    silent.clear();

    // The results fit the lower of two gains: one brings the peak to 0.4472136, the other brings
    // the energy to 1. A peak of 1 with energy 1 gives -6.99 dB by peak and 0 dB by energy, so the
    // peak decides. The noise would be raised by 13 dB by peak, but its energy of 1000 calls for
    // -30 dB. Silence has neither peak nor energy to divide by and stays untouched.
    Case cases[] =
    {
        { "peak 1, energy below 5",  fullScale,                     -6.9897f, 0.4472136f },
        { "one quiet click",         clickAt (2, 4000, 100, 0.1f),  13.0103f, 0.4472136f },
        { "loud long noise",         noise,                         -30.0f,   -1.0f },
        { "silence",                 silent,                         0.0f,     0.0f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto gainDb = normaliseForImport (c.ir);
        EXPECT_NEAR (gainDb, c.expectedGainDb, 1.0e-3f);

        if (c.expectedPeak >= 0.0f)
            EXPECT_NEAR (juce::jmax (c.ir.getMagnitude (0, 0, c.ir.getNumSamples()), c.ir.getMagnitude (1, 0, c.ir.getNumSamples())),
                         c.expectedPeak, 1.0e-6f);
        else
            EXPECT_NEAR (channelEnergy (c.ir, 0), 1.0, 1.0e-4);
    }

    // A buffer without channels or samples must be accepted too and reports no gain.
    juce::AudioBuffer<float> none;
    EXPECT_EQ (normaliseForImport (none), 0.0f);
}

TEST (UserWAVSource, FileNormalisationFlagsOnlyALowering)
{
    TemporaryFolder temp;
    const auto loud = temp.folder.getChildFile ("loud.wav");
    const auto quiet = temp.folder.getChildFile ("quiet.wav");
    // Stored as 32-bit floats so that a sample of 1.0 comes back exactly; 24-bit integers end just
    // below it. The last block relies on this when it compares with 1.0f.
    ASSERT_TRUE (writeWavFile (loud, clickAt (2, 4410, 10, 1.0f), 44100.0, 32));
    ASSERT_TRUE (writeWavFile (quiet, clickAt (2, 4410, 10, 0.1f), 44100.0, 32));

    UserWAVSource loudSource (loud);
    ASSERT_TRUE (loudSource.load());
    // The flag reports only a reduction. The quiet file is changed as well, by +13 dB, but its
    // flag stays false, so the flag can't be used to ask whether any gain was applied.
    EXPECT_TRUE (loudSource.wasNormalisationAttenuated());
    EXPECT_NEAR (loudSource.getNormalisationGainDb(), -6.99f, 0.01f);
    EXPECT_NEAR (loudSource.getImportedIR().getSample (0, 10), 0.4472136f, 1.0e-6f);

    UserWAVSource quietSource (quiet);
    ASSERT_TRUE (quietSource.load());
    EXPECT_FALSE (quietSource.wasNormalisationAttenuated());
    EXPECT_NEAR (quietSource.getNormalisationGainDb(), 13.01f, 0.01f);

    UserWAVSource untouched (loud);
    untouched.normaliseOnImport = false;
    ASSERT_TRUE (untouched.load());
    EXPECT_FALSE (untouched.wasNormalisationAttenuated());
    EXPECT_EQ (untouched.getNormalisationGainDb(), 0.0f);
    EXPECT_EQ (untouched.getImportedIR().getSample (0, 10), 1.0f);
}

TEST (UserWAVSource, ReverberationTimeEstimates)
{
    constexpr double rate = 44100.0;

    // Energy falls 30 dB in 0.5 s: the doubled -5 to -35 dB span is 1 s.
    const auto tau = 1.0 / (3.0 * std::log (10.0));
    juce::AudioBuffer<float> decay (2, (int) (2.0 * rate));

    // With this tau the amplitude is exp (-3 ln (10) t), so the energy is 10 to the power of -6t.
    // It falls by 60 dB per second, which makes the expected time 1 s.
    for (int i = 0; i < decay.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            decay.setSample (c, i, (float) std::exp (-(i / rate) / tau));

    juce::AudioBuffer<float> silent (2, 4410);
    silent.clear();

    // Input that can't be measured (silence, a single sample, a rate of 0) gives the default of
    // 0.3 s. A lone click has no slope to measure and gives the length of its buffer, 2 s. The
    // click in the 0.05 s buffer shows the lower limit: the result is 0.1 s and not the buffer's
    // length.
    EXPECT_NEAR (UserWAVSource::estimateRT60 (decay, rate), 1.0f, 0.01f);
    EXPECT_EQ (UserWAVSource::estimateRT60 (silent, rate), 0.3f);
    EXPECT_NEAR (UserWAVSource::estimateRT60 (clickAt (2, (int) (2.0 * rate), 0, 0.5f), rate), 2.0f, 1.0e-5f);
    EXPECT_EQ (UserWAVSource::estimateRT60 (clickAt (2, (int) (0.05 * rate), 0, 0.5f), rate), 0.1f);
    EXPECT_EQ (UserWAVSource::estimateRT60 (clickAt (2, 1, 0, 0.5f), rate), 0.3f);
    EXPECT_EQ (UserWAVSource::estimateRT60 (decay, 0.0), 0.3f);
}

TEST (UserWAVSource, PreparesTheIRAtTheTargetRate)
{
    TemporaryFolder temp;
    const auto file44 = temp.folder.getChildFile ("a.wav");
    const auto file48 = temp.folder.getChildFile ("b.wav");
    ASSERT_TRUE (writeWavFile (file44, makeSignal (2, 4410), 44100.0));
    ASSERT_TRUE (writeWavFile (file48, makeSignal (2, 4800), 48000.0));

    UserWAVSource upsampled (file44);
    upsampled.targetSampleRate = 48000.0;
    ASSERT_TRUE (upsampled.load());
    // Only the prepared copy changes its rate. The imported IR stays at the file's rate and
    // length, as the checks below show.
    EXPECT_EQ (upsampled.getImpulseResponse (0).getNumSamples(), 4800);     // ceil (4410 x 48000 / 44100)
    EXPECT_EQ (upsampled.getSampleRate(), 48000);
    EXPECT_EQ (upsampled.getSourceSampleRate(), 44100.0);
    EXPECT_EQ (upsampled.getImportedIR().getNumSamples(), 4410);

    UserWAVSource nearlyEqual (file48);
    // A target this close to the file's rate counts as equal, so the samples are copied without
    // resampling and match exactly. getSampleRate reports it as the whole number 48000.
    nearlyEqual.targetSampleRate = 48000.05;
    ASSERT_TRUE (nearlyEqual.load());
    const auto& prepared = nearlyEqual.getImpulseResponse (0);
    ASSERT_EQ (prepared.getNumSamples(), 4800);

    for (int i = 0; i < prepared.getNumSamples(); ++i)
        ASSERT_EQ (prepared.getSample (1, i), nearlyEqual.getImportedIR().getSample (1, i));

    EXPECT_EQ (nearlyEqual.getSampleRate(), 48000);
    // There is only one response, so index 1 gives an empty buffer and not an error.
    EXPECT_EQ (nearlyEqual.getImpulseResponse (1).getNumChannels(), 0);

    // With no target rate set, the file's own rate is used for the prepared copy.
    UserWAVSource sourceRate (file48);
    ASSERT_TRUE (sourceRate.load());
    EXPECT_EQ (sourceRate.getPreparedSampleRate(), 48000.0);

    // Loading again starts from scratch and gives the same.
    ASSERT_TRUE (sourceRate.load());
    EXPECT_EQ (sourceRate.getImpulseResponse (0).getNumSamples(), 4800);
}

TEST (UserWAVSource, ATargetRateBeyondMemoryBecomesAnErrorText)
{
    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("a.wav");
    ASSERT_TRUE (writeWavFile (file, makeSignal (2, 4410), 44100.0));

    UserWAVSource source (file);
    // Going from 44100 Hz to this rate would turn 4410 samples into 100000000000 per channel. That
    // is more than an int can count and about 400 GB of floats, so the copy can't be made.
    source.targetSampleRate = 1.0e12;
    // The file itself is valid, yet load() as a whole fails when the copy can't be prepared, and
    // the response stays empty. The embedded source below fails in the same way but with its own
    // opening words in the text.
    EXPECT_FALSE (source.load());
    EXPECT_EQ (source.getLastError(), "Cannot load IR: not enough memory to prepare the impulse response");
    EXPECT_EQ (source.getImpulseResponse (0).getNumChannels(), 0);

    UserWAVSource embedded ("x", makeSignal (2, 4410), 44100.0);
    embedded.targetSampleRate = 1.0e12;
    EXPECT_FALSE (embedded.load());
    EXPECT_EQ (embedded.getLastError(), "Cannot restore embedded IR: not enough memory to prepare the impulse response");
}

//==================================================================================================
TEST (UserWAVSource, EmbeddedChecksGiveTheirExactTexts)
{
    struct Case
    {
        const char* description;
        int channels, samples;
        double rate;
        float poison;                // written into sample 5 when not 0
        const char* expectedError;
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // Unlike a file, an embedded IR must already have two channels, so mono is refused. A NaN rate
    // fails every comparison, so the range check has to treat it as out of range. At 8000 Hz,
    // 80001 samples are one more than 10 s. The peak limit is inclusive: 1000 is exactly +60 dBFS
    // and loads, 1000.1 doesn't.
    const Case cases[] =
    {
        { "valid",          2, 4410, 44100.0, 0.0f, "" },
        { "rate too low",   2, 4410,  7999.0, 0.0f, "Cannot restore embedded IR: sample rate out of range (8000-192000 Hz)" },
        { "rate too high",  2, 4410, 192001.0, 0.0f, "Cannot restore embedded IR: sample rate out of range (8000-192000 Hz)" },
        { "rate NaN",       2, 4410, (double) nan, 0.0f, "Cannot restore embedded IR: sample rate out of range (8000-192000 Hz)" },
        { "mono",           1, 4410, 44100.0, 0.0f, "Cannot restore embedded IR: invalid channel count or sample length" },
        { "no samples",     2,    0, 44100.0, 0.0f, "Cannot restore embedded IR: invalid channel count or sample length" },
        { "too short",      2,  399,  8000.0, 0.0f, "Cannot restore embedded IR: length must be between 0.05s and 10s" },
        { "too long",       2, 80001, 8000.0, 0.0f, "Cannot restore embedded IR: length must be between 0.05s and 10s" },
        { "NaN sample",     2, 4410, 44100.0, nan,  "Cannot restore embedded IR: invalid sample values (NaN or infinity)" },
        { "peak +60 dBFS",  2, 4410, 44100.0, 1000.0f, "" },
        { "huge sample",    2,  400,  8000.0, 3.4e38f, "Cannot restore embedded IR: sample values too large (peak above +60 dBFS)" },
        { "just too large", 2, 4410, 44100.0, 1000.1f, "Cannot restore embedded IR: sample values too large (peak above +60 dBFS)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        auto samples = makeSignal (c.channels, c.samples);

        if (c.poison != 0.0f)   // true for NaN too
            samples.setSample (0, 5, c.poison);

        UserWAVSource source ("Restored", samples, c.rate);
        const auto expectLoad = juce::String (c.expectedError).isEmpty();
        EXPECT_EQ (source.load(), expectLoad);
        EXPECT_EQ (source.getLastError(), juce::String (c.expectedError));
    }
}

// An embedded IR keeps its level even with normaliseOnImport switched on: the click stays at 1.0,
// where the same click from a file would be lowered to about 0.447. The target rate does still
// apply, and 4410 samples become 4800.
TEST (UserWAVSource, EmbeddedIRIsPreparedButNeverNormalised)
{
    const auto samples = clickAt (2, 4410, 3, 1.0f);
    UserWAVSource source ("Restored", samples, 44100.0);
    source.normaliseOnImport = true;
    source.targetSampleRate = 48000.0;
    ASSERT_TRUE (source.load());

    EXPECT_EQ (source.getImportedIR().getSample (0, 3), 1.0f);
    EXPECT_FALSE (source.wasNormalisationAttenuated());
    EXPECT_EQ (source.getNormalisationGainDb(), 0.0f);
    EXPECT_EQ (source.getSourceSampleRate(), 44100.0);
    EXPECT_EQ (source.getImpulseResponse (0).getNumSamples(), 4800);
    EXPECT_EQ (source.getSampleRate(), 48000);
    EXPECT_EQ (source.getDecayTime(), 0.1f);
}

// With prepareOnLoad off, load() still checks the samples and finds the decay time, but leaves the
// response empty until prepareImpulseResponse() is called. Both sources need the same target rate,
// or their copies would differ.
TEST (UserWAVSource, ALoadWithoutThePreparedCopyMakesTheSameCopyOnRequest)
{
    const auto samples = makeSignal (2, 4410);
    UserWAVSource prepared ("Restored", samples, 44100.0), deferred ("Restored", samples, 44100.0);
    prepared.targetSampleRate = deferred.targetSampleRate = 48000.0;
    deferred.prepareOnLoad = false;

    ASSERT_TRUE (prepared.load());
    ASSERT_TRUE (deferred.load());
    EXPECT_EQ (deferred.getImpulseResponse (0).getNumSamples(), 0);
    EXPECT_EQ (deferred.getDecayTime(), prepared.getDecayTime());

    ASSERT_TRUE (deferred.prepareImpulseResponse());
    // This must stop the test on a mismatch, because the comparison below reads as many samples
    // from both buffers as the first one holds.
    ASSERT_EQ (deferred.getImpulseResponse (0).getNumSamples(), prepared.getImpulseResponse (0).getNumSamples());

    // Compares the bytes, which is stricter than comparing values: even 0.0 and -0.0 would count
    // as different.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (deferred.getImpulseResponse (0).getReadPointer (ch), prepared.getImpulseResponse (0).getReadPointer (ch),
                                (size_t) prepared.getImpulseResponse (0).getNumSamples() * sizeof (float)), 0);
}
