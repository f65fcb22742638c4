#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

/** A point or size in a room file's distance unit, ordered (x, y, z). */
struct RoomCoordinates
{
    float x = 0.0f, y = 0.0f, z = 0.0f;

    bool operator== (const RoomCoordinates& other) const  { return x == other.x && y == other.y && z == other.z; }
    bool operator!= (const RoomCoordinates& other) const  { return ! operator== (other); }
};

/** One impulse response of a room file: where its source stood, and its stereo samples. */
struct RoomFileIR
{
    RoomCoordinates sourcePosition;
    juce::AudioBuffer<float> samples;
};

/** Reader and in-memory form of one ".lmcroom" room file.

    A file is a plain 566-byte header, a payload scrambled under a key made from the room's
    name (one 406-byte record per impulse response, then the samples as 24-bit stereo frames)
    and a 40-byte trailer: the first 8 bytes of the SHA-256 of the sample block, then the
    SHA-256 of everything before those 32 bytes. A load checks both digests before it accepts
    a sample. Every failure is a false result; the caller words the error.

    No lock: one thread at a time uses an object. */
class RoomFile
{
public:
    static constexpr size_t headerSize = 566;
    static constexpr size_t recordSize = 406;
    static constexpr size_t trailerSize = 40;
    static constexpr size_t minimumFileSize = headerSize + trailerSize;

    // Limits the header must keep; the coordinate and rate limits keep nonsense out of the
    // processor's geometry and resampling.
    static constexpr int maxImpulseResponses = 64;
    static constexpr std::uint32_t maxFramesPerImpulseResponse = 10000000;
    static constexpr int maxChannels = 8;
    static constexpr std::uint32_t minSampleRate = 8000, maxSampleRate = 192000;
    static constexpr float maxCoordinate = 10000.0f;
    static constexpr float maxDecaySeconds = 100.0f;

    using Key = std::array<std::uint8_t, 32>;

    //==========================================================================================
    juce::String name, displayName, description;
    RoomCoordinates roomSize;
    float decayTime = 0.0f;
    RoomCoordinates listenerPosition;
    std::uint16_t numImpulseResponses = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t framesPerImpulseResponse = 0;
    std::uint16_t numChannels = 0;
    std::uint16_t bytesPerFrame = 0;

    //==========================================================================================
    /** Reads the 566 header bytes at `data` (the caller guarantees that many) into the header
        fields; true when the header is valid. A wrong magic, version or header size changes
        no field; a field out of range leaves the fields read. */
    bool parseHeader (const void* data);

    /** Empties the IRs and names, then reads and parses the first 566 bytes of a file. */
    bool readHeader (const juce::File& file);

    /** Verifies, descrambles and decodes a whole room file held in memory. On success there
        is one decoded IR per header IR. */
    bool loadFromMemory (const void* data, size_t size);

    /** Source position of a decoded IR; (0, 0, 0) out of range. */
    RoomCoordinates getSourcePosition (int index) const;

    /** Samples of a decoded IR; an empty buffer out of range. */
    const juce::AudioBuffer<float>& getImpulseResponse (int index) const;

    /** The number of decoded IRs: the header's count after a successful load, else 0. */
    int getNumDecodedImpulseResponses() const  { return (int) impulseResponses.size(); }

    /** Releases the IRs (and their samples) and empties name and display name. */
    void clear();

    //==========================================================================================
    // The steps of loadFromMemory, each usable alone.

    /** SHA-256 of bytes 0 to size - 33 equals the last 32 bytes. */
    static bool verifyFileDigest (const void* data, size_t size);

    /** The payload key of the room named in the parsed header. */
    Key makePayloadKeystream() const;

    /** Sizes the IR list to the header's count and reads each record's source position;
        false when a position is not finite or beyond maxCoordinate. */
    bool parseIRRecords (const std::uint8_t* payload, size_t payloadSize);

    /** The first 8 bytes of the SHA-256 of the sample block equal `expected`. */
    static bool verifySampleDigest (const std::uint8_t* sampleBlock, size_t length, const std::uint8_t* expected);

    /** Decodes the sample block (which must hold count x frames x 6 bytes) into the IR
        buffers; false unless the header says 2 channels of 3-byte samples. */
    bool decodeSamples (const std::uint8_t* sampleBlock);

private:
    std::vector<RoomFileIR> impulseResponses;
    juce::AudioBuffer<float> emptyBuffer;
};
