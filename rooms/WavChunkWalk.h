#pragma once

#include <juce_core/juce_core.h>

/** Our own walk over the chunks of a RIFF or RF64 WAVE file held in memory, and the plain image
    of it that JUCE's WAV reader is given instead of the file.

    JUCE's reader parses metadata chunks the plug-in never uses, and some of them badly: an
    "adtl" list of empty labels makes it read the rest of the file once per label, a record chunk's declared size is allocated before it is read, and an
    XML chunk goes to a reader that can hang. It also accepts sample formats it cannot decode
    (4, 12 or 20-bit integers leave the samples unwritten). So the file's chunks are walked here,
    once and in linear time, every chunk must lie inside the file, the format must be one the
    plug-in decodes, and the reader only ever sees a format chunk and the sample data.

    Pure functions of their input: any thread.
*/
struct WavChunkWalk
{
    enum class Verdict
    {
        usable,
        unreadable,          // not a WAVE file, no format or data chunk, or a chunk beyond the file
        unsupportedFormat    // a sample format the plug-in does not decode
    };

    Verdict verdict = Verdict::unreadable;
    juce::String formatDescription;     // "12-bit integer", "64-bit float", "format tag 0x0002"

    bool isFloat = false;
    int numChannels = 0;
    int bitsPerSample = 0;
    juce::uint32 sampleRate = 0;        // as the file declares it
    size_t dataOffset = 0;
    size_t dataLength = 0;
};

/** Integer PCM of 8, 16, 24 or 32 bits, or IEEE float of 32 or 64 bits, plain or extensible. */
WavChunkWalk walkWavChunks (const void* data, size_t size);

/** A RIFF WAVE image holding only the walked format and sample data, 64-bit float samples
    converted to 32-bit float. Only for a usable walk of the same bytes. */
juce::MemoryBlock makePlainWav (const void* data, const WavChunkWalk& walk);
