#include "rooms/WavChunkCheck.h"

namespace
{
    int chunkName (const char* name) noexcept
    {
        return (int) juce::ByteOrder::littleEndianInt (name);
    }

    // Coding history, loops and cue points make these grow, but never to anything near this.
    constexpr juce::int64 maxRecordChunkSize = 1 << 20;

    bool isCopiedRecordChunk (int type) noexcept
    {
        return type == chunkName ("bext") || type == chunkName ("smpl") || type == chunkName ("inst")
            || type == chunkName ("INST") || type == chunkName ("cue ");
    }

    // The reader stops at an empty chunk only when it does not know its type; after an empty
    // chunk it knows, it reads the next header straight after this one.
    bool isChunkTheReaderKnows (int type) noexcept
    {
        for (auto* name : { "fmt ", "data", "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" })
            if (type == chunkName (name))
                return true;

        return false;
    }

    bool walkChunks (juce::InputStream& stream)
    {
        const auto totalLength = stream.getTotalLength();
        const auto firstChunk = stream.readInt();
        bool isRF64 = false;
        juce::uint64 end = 0;     // unsigned, as the reader has it, so a damaged size walks as far
        juce::int64 dataLength = 0;

        if (firstChunk == chunkName ("RF64"))
        {
            stream.skipNextBytes (4);
            isRF64 = true;
        }
        else if (firstChunk == chunkName ("RIFF"))
        {
            end = (juce::uint64) (juce::uint32) stream.readInt();
            end += (juce::uint64) stream.getPosition();
        }
        else
        {
            return true;
        }

        const auto startOfRiffChunk = stream.getPosition();

        if (stream.readInt() != chunkName ("WAVE"))
            return true;

        if (isRF64)
        {
            if (stream.readInt() != chunkName ("ds64"))
                return true;

            const auto length = (juce::uint32) stream.readInt();

            if (length < 28)
                return true;

            const auto chunkEnd = stream.getPosition() + length + (length & 1);
            end = (juce::uint64) stream.readInt64() + (juce::uint64) startOfRiffChunk;
            dataLength = stream.readInt64();
            stream.setPosition (chunkEnd);
        }

        while ((juce::uint64) stream.getPosition() < end && ! stream.isExhausted())
        {
            const auto type = stream.readInt();
            const auto length = (juce::uint32) stream.readInt();
            const auto position = stream.getPosition();
            auto chunkEnd = position + length + (length & 1);

            if (type == chunkName ("data"))
            {
                // Anything past the end of the stream ends the walk, as it ends the reader's.
                if (isRF64 && dataLength > 0)
                    chunkEnd = position + juce::jmin (dataLength, totalLength) + (dataLength & 1);
            }
            else if (isCopiedRecordChunk (type)
                      && (length > maxRecordChunkSize || position + length > totalLength))
            {
                return false;
            }

            if (chunkEnd <= position && ! isChunkTheReaderKnows (type))
                break;

            stream.setPosition (chunkEnd);
        }

        return true;
    }
}

bool wavMetadataChunksAreSafe (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    const auto safe = walkChunks (stream);
    stream.setPosition (start);
    return safe;
}
