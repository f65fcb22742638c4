/*
 * Finds the format and the sample data of a WAV held in memory, and rewrites them as a plain WAV
 * with a 44-byte header. walkWavChunks steps from chunk to chunk by offset, checking each against
 * the block's size, and sets a verdict only at its end, so an early return leaves the verdict as
 * constructed. makePlainWav then needs a usable walk and the same block of bytes, because the walk
 * holds an offset into them and not a copy. On the way it narrows 64-bit floats to 32 bits.
 */
#include "rooms/WavChunkWalk.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    constexpr int pcmFormatTag = 1, floatFormatTag = 3, extensibleFormatTag = 0xfffe;

    // The last 12 bytes of the KSDATAFORMAT_SUBTYPE GUIDs of PCM and IEEE float.
    const juce::uint8 subFormatGuidTail[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

    // A view of bytes it does not own. The number readers check no bounds, so a has or isTag call
    // must cover the offset first.
    class ByteReader
    {
    public:
        ByteReader (const void* d, size_t s) : bytes (static_cast<const juce::uint8*> (d)), size (s) {}

        // Subtracting instead of adding keeps a huge length from wrapping round. With size 100 and
        // offset 96, a length of 8 fails because only 4 bytes remain.
        bool has (size_t offset, size_t length) const noexcept   { return offset <= size && length <= size - offset; }
        bool isTag (size_t offset, const char* tag) const noexcept { return has (offset, 4) && std::memcmp (bytes + offset, tag, 4) == 0; }

        juce::uint16 u16 (size_t offset) const noexcept  { return juce::ByteOrder::littleEndianShort (bytes + offset); }
        juce::uint32 u32 (size_t offset) const noexcept  { return juce::ByteOrder::littleEndianInt (bytes + offset); }
        juce::uint64 u64 (size_t offset) const noexcept  { return juce::ByteOrder::littleEndianInt64 (bytes + offset); }

        const juce::uint8* const bytes;
        const size_t size;
    };

    juce::String describeFormat (int tag, int bits)
    {
        if (tag == pcmFormatTag)    return juce::String (bits) + "-bit integer";
        if (tag == floatFormatTag)  return juce::String (bits) + "-bit float";
        return "format tag 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4);
    }

    bool isDecodedFormat (int tag, int bits) noexcept
    {
        if (tag == pcmFormatTag)
            return bits == 8 || bits == 16 || bits == 24 || bits == 32;

        return tag == floatFormatTag && (bits == 32 || bits == 64);
    }

    /** Reads a format chunk's body into the walk; false when it is too short to be one. */
    bool readFormat (const ByteReader& in, size_t body, juce::uint64 length, WavChunkWalk& walk, int& tag)
    {
        // The last field read ends at byte 16. The walk has already checked that the whole body
        // lies inside the block.
        if (length < 16)
            return false;

        tag = in.u16 (body);
        walk.numChannels = in.u16 (body + 2);
        walk.sampleRate = in.u32 (body + 4);
        walk.bitsPerSample = in.u16 (body + 14);

        if (tag == extensibleFormatTag)
        {
            if (length < 40)
                return false;

            const auto guid = body + 24;
            // The 16-byte GUID ends at byte 40 of the body, hence the length check above. Its
            // first four bytes hold the format tag, the other twelve must match the tail.
            const auto known = std::memcmp (in.bytes + guid + 4, subFormatGuidTail, sizeof (subFormatGuidTail)) == 0;
            const auto subFormat = in.u32 (guid);
            // An unknown subformat keeps the extensible tag, which isDecodedFormat refuses, so the
            // walk ends as unsupported and not as damaged.
            tag = known && (subFormat == pcmFormatTag || subFormat == floatFormatTag) ? (int) subFormat : extensibleFormatTag;
        }

        return true;
    }
}

WavChunkWalk walkWavChunks (const void* data, size_t size)
{
    WavChunkWalk walk;
    const ByteReader in (data, size);

    const auto isRF64 = in.isTag (0, "RF64");

    if (! (isRF64 || in.isTag (0, "RIFF")) || ! in.isTag (8, "WAVE"))
        return walk;

    // Chunks beyond the RIFF size are not the file's; a size larger than the file is common.
    juce::uint64 riffEnd = (juce::uint64) in.u32 (4) + 8;
    juce::uint64 rf64DataLength = 0;
    size_t position = 12;

    if (isRF64)
    {
        if (! in.isTag (12, "ds64") || ! in.has (16, 4) || in.u32 (16) < 28 || ! in.has (20, 28))
            return walk;

        const auto length = (juce::uint64) in.u32 (16);
        riffEnd = in.u64 (20) + 8;
        rf64DataLength = in.u64 (28);
        // A ds64 of 28 bytes puts the first ordinary chunk at 48.
        position = (size_t) juce::jmin ((juce::uint64) size, 20 + length + (length & 1));
    }

    // A tag read from the file is never negative, so -1 means no format chunk yet.
    int formatTag = -1;
    bool hasData = false;

    // Each pass moves on by at least the 8 header bytes or lands on the end of the block, where no
    // header fits, so the loop ends even on empty chunks.
    while ((juce::uint64) position < riffEnd && in.has (position, 8))
    {
        const auto body = position + 8;
        auto length = (juce::uint64) in.u32 (position + 4);
        const auto isData = in.isTag (position, "data");

        // The 64-bit length from ds64 replaces the chunk's own 32-bit one; when it is zero, the
        // chunk's own stands.
        if (isData && isRF64 && rf64DataLength > 0)
            length = rf64DataLength;

        // The cap at size + 1 still fails the check, but keeps a 64-bit length from being cut to a
        // small one where size_t has 32 bits.
        if (! in.has (body, (size_t) juce::jmin (length, (juce::uint64) size + 1)))
            return walk;    // runs past the end of the file

        if (in.isTag (position, "fmt "))
        {
            if (formatTag >= 0 || ! readFormat (in, body, length, walk, formatTag))
                return walk;
        }
        else if (isData)
        {
            if (hasData)
                return walk;

            hasData = true;
            walk.dataOffset = body;
            walk.dataLength = (size_t) length;
        }

        // A missing pad byte after the last chunk ends the walk like the end of the file.
        position = (size_t) juce::jmin ((juce::uint64) size, body + length + (length & 1));
    }

    // Tested only after the loop, so the format chunk may also follow the data.
    if (formatTag < 0 || ! hasData)
        return walk;

    walk.formatDescription = describeFormat (formatTag, walk.bitsPerSample);

    if (! isDecodedFormat (formatTag, walk.bitsPerSample))
    {
        walk.verdict = WavChunkWalk::Verdict::unsupportedFormat;
        return walk;
    }

    walk.isFloat = formatTag == floatFormatTag;
    walk.verdict = WavChunkWalk::Verdict::usable;
    return walk;
}

juce::MemoryBlock makePlainWav (const void* data, const WavChunkWalk& walk)
{
    jassert (walk.verdict == WavChunkWalk::Verdict::usable);

    const auto* samples = static_cast<const juce::uint8*> (data) + walk.dataOffset;
    const auto fromDoubles = walk.isFloat && walk.bitsPerSample == 64;
    const auto bits = fromDoubles ? 32 : walk.bitsPerSample;
    const auto blockAlign = walk.numChannels * bits / 8;

    // Whole frames of doubles only; other formats keep their bytes as they are.
    const auto numDoubles = fromDoubles && walk.numChannels > 0 ? walk.dataLength / 8 / (size_t) walk.numChannels * (size_t) walk.numChannels : 0;
    // For example, 108 bytes of stereo doubles hold 13 values, cut to 6 frames or 12 values, which
    // become 48 bytes.
    const auto dataLength = fromDoubles ? numDoubles * 4 : walk.dataLength;

    juce::MemoryOutputStream out (44 + dataLength);
    out.write ("RIFF", 4);
    // 36 is the header without its first 8 bytes.
    out.writeInt ((int) (36 + dataLength));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) (walk.isFloat ? floatFormatTag : pcmFormatTag));
    out.writeShort ((short) walk.numChannels);
    out.writeInt ((int) walk.sampleRate);
    out.writeInt ((int) (walk.sampleRate * (juce::uint32) blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) dataLength);

    if (! fromDoubles)
    {
        out.write (samples, walk.dataLength);
    }
    else
    {
        for (size_t i = 0; i < numDoubles; ++i)
        {
            const auto bitPattern = juce::ByteOrder::littleEndianInt64 (samples + 8 * i);
            double value;
            std::memcpy (&value, &bitPattern, sizeof (value));

            // Beyond the float range stays beyond it (as an infinity), for the caller to refuse.
            const auto infinity = std::numeric_limits<float>::infinity();
            // Tested before the cast, since converting an out-of-range double to float is
            // undefined. 1e39 becomes infinity; a NaN fails the comparison and stays a NaN.
            const auto tooLarge = std::abs (value) > (double) std::numeric_limits<float>::max();
            out.writeFloat (tooLarge ? (value > 0 ? infinity : -infinity) : (float) value);
        }
    }

    return out.getMemoryBlock();
}
