/*
 * Turns the bytes of a room file into header fields, source positions and stereo float impulse
 * responses. A full load runs in a fixed order: the digest of the whole file, the header, the
 * descrambling of a copied payload, the records, the sample digest and the decoding. The header
 * has to come before the payload, because its name yields the key and its counts give the sizes of
 * the records and the sample block. readHeader stops after the header and so checks neither
 * digest. The parsed fields and the list of impulse responses are the state these steps share.
 */
#include "rooms/RoomFile.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cmath>
#include <cstring>

namespace
{
    // The payload key is the SHA-256 of salt, separator and room name.
    constexpr const char* payloadKeySalt = "QRWZ-plumb";
    constexpr const char* payloadKeySeparator = "#";

    // Assembled byte by byte, so neither the host's byte order nor the alignment of p matters: the
    // bytes 34 12 give 0x1234.
    std::uint32_t readU16 (const std::uint8_t* p)  { return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8; }
    std::uint32_t readU32 (const std::uint8_t* p)  { return readU16 (p) | readU16 (p + 2) << 16; }

    float readFloat (const std::uint8_t* p)
    {
        const auto bits = readU32 (p);
        float value;
        // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0f. The
        // result can be NaN or infinite, so the parsers test it before they accept it.
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    RoomCoordinates readCoordinates (const std::uint8_t* p)
    {
        return { readFloat (p), readFloat (p + 4), readFloat (p + 8) };
    }

    /** A text field: its bytes up to the first NUL, or all of them. A field that is not valid
        UTF-8 (a damaged file) is taken byte by byte rather than decoded past its end. */
    juce::String readText (const std::uint8_t* p, size_t width)
    {
        const auto* chars = reinterpret_cast<const char*> (p);
        // A text that fills its whole field has no NUL, so the search has to stop at width.
        const auto length = (size_t) ::strnlen (chars, width);

        if (juce::CharPointer_UTF8::isValidString (chars, (int) length))
            return juce::String::fromUTF8 (chars, (int) length);

        juce::String text;

        // Each byte becomes the character of the same number, so 0xE9 turns into U+00E9.
        for (size_t i = 0; i < length; ++i)
            text += (juce::juce_wchar) p[i];

        return text;
    }

    bool isCoordinate (float v)                 { return std::isfinite (v) && std::abs (v) <= RoomFile::maxCoordinate; }
    bool isSize (float v)                       { return std::isfinite (v) && v >= 0.0f && v <= RoomFile::maxCoordinate; }

    bool isCoordinate (const RoomCoordinates& c)  { return isCoordinate (c.x) && isCoordinate (c.y) && isCoordinate (c.z); }
    bool isSize (const RoomCoordinates& c)        { return isSize (c.x) && isSize (c.y) && isSize (c.z); }

    juce::MemoryBlock sha256 (const void* data, size_t size)
    {
        return juce::SHA256 (data, size).getRawData();
    }
}

//==============================================================================================
bool RoomFile::parseHeader (const void* data)
{
    const auto* h = static_cast<const std::uint8_t*> (data);

    if (std::memcmp (h, "LMCR", 4) != 0 || readU16 (h + 4) != 1 || readU32 (h + 6) != headerSize)
        return false;

    // The fields are packed at fixed offsets without padding: roomSize, for one, starts at 394,
    // which is not a multiple of 4. Bytes 436 to 565 are not read.
    name             = readText (h + 10, 64);
    displayName      = readText (h + 74, 64);
    description      = readText (h + 138, 256);
    roomSize         = readCoordinates (h + 394);
    decayTime        = readFloat (h + 406);
    listenerPosition = readCoordinates (h + 410);
    numImpulseResponses      = (std::uint16_t) readU16 (h + 422);
    sampleRate               = readU32 (h + 424);
    framesPerImpulseResponse = readU32 (h + 428);
    numChannels              = (std::uint16_t) readU16 (h + 432);
    bytesPerFrame            = (std::uint16_t) readU16 (h + 434);

    // The limits also bound the size arithmetic in loadFromMemory and let the frame count fit the
    // int used by decodeSamples. A valid header does not promise a load: other channel counts and
    // frame sizes pass here, but decodeSamples takes only stereo frames of 6 bytes.
    return numImpulseResponses >= 1 && numImpulseResponses <= maxImpulseResponses
        && framesPerImpulseResponse >= 1 && framesPerImpulseResponse <= maxFramesPerImpulseResponse
        && numChannels >= 1 && numChannels <= maxChannels
        && bytesPerFrame != 0
        // A rate outside a user WAV's range would make resampling absurdly large or small,
        // and a non-finite or huge size or position would reach the processor's geometry.
        && sampleRate >= minSampleRate && sampleRate <= maxSampleRate
        && isSize (roomSize)
        && isCoordinate (listenerPosition)
        && std::isfinite (decayTime) && decayTime >= 0.0f && decayTime <= maxDecaySeconds;
}

bool RoomFile::readHeader (const juce::File& file)
{
    clear();

    juce::FileInputStream stream (file);

    if (! stream.openedOk() || stream.getTotalLength() < (juce::int64) headerSize)
        return false;

    std::uint8_t header[headerSize];

    // parseHeader cannot check a length, and a short read would leave part of the array
    // uninitialised.
    if (stream.read (header, (int) headerSize) != (int) headerSize)
        return false;

    return parseHeader (header);
}

void RoomFile::clear()
{
    // Swapping with an empty temporary frees the storage at the end of the statement;
    // vector::clear() would keep the capacity.
    std::vector<RoomFileIR>().swap (impulseResponses);
    name = {};
    displayName = {};
}

//==============================================================================================
bool RoomFile::verifyFileDigest (const void* data, size_t size)
{
    // Keeps size - 32 from wrapping around below.
    if (data == nullptr || size < 32)
        return false;

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    const auto digest = sha256 (bytes, size - 32);
    return std::memcmp (digest.getData(), bytes + size - 32, 32) == 0;
}

RoomFile::Key RoomFile::makePayloadKeystream() const
{
    // The name goes in as parseHeader decoded it, neither trimmed nor case-folded, so names that
    // differ only in case give different keys.
    const auto text = juce::String (payloadKeySalt) + payloadKeySeparator + name;
    // utf8 points into text, which therefore has to outlive the hash. The byte count leaves out
    // the terminating NUL.
    const auto utf8 = text.toRawUTF8();
    const auto digest = sha256 (utf8, text.getNumBytesAsUTF8());

    Key key {};
    std::memcpy (key.data(), digest.getData(), key.size());
    return key;
}

bool RoomFile::parseIRRecords (const std::uint8_t* payload, size_t payloadSize)
{
    if (payloadSize < (size_t) numImpulseResponses * recordSize)
        return false;

    impulseResponses.resize (numImpulseResponses);

    for (size_t i = 0; i < impulseResponses.size(); ++i)
    {
        // The position is the first 12 bytes of a record and the other 394 are skipped. The record
        // at index 2 starts at byte 812.
        const auto position = readCoordinates (payload + i * recordSize);

        if (! isCoordinate (position))
            return false;

        impulseResponses[i].sourcePosition = position;
    }

    return true;
}

bool RoomFile::verifySampleDigest (const std::uint8_t* sampleBlock, size_t length, const std::uint8_t* expected)
{
    const auto digest = sha256 (sampleBlock, length);
    return std::memcmp (digest.getData(), expected, 8) == 0;
}

bool RoomFile::decodeSamples (const std::uint8_t* sampleBlock)
{
    if (numChannels != 2 || bytesPerFrame != 6)
        return false;

    impulseResponses.resize (numImpulseResponses);

    const auto frames = (int) framesPerImpulseResponse;

    for (size_t i = 0; i < impulseResponses.size(); ++i)
    {
        auto& buffer = impulseResponses[i].samples;
        buffer.setSize (2, frames);
        const auto* frame = sampleBlock + i * (size_t) frames * 6;

        for (int channel = 0; channel < 2; ++channel)
        {
            auto* out = buffer.getWritePointer (channel);
            // Samples are interleaved: channel 0 starts at byte 0 of a frame, channel 1 at byte 3,
            // and a step of 6 reaches the same channel in the next frame.
            const auto* s = frame + channel * 3;

            for (int j = 0; j < frames; ++j, s += 6)
            {
                auto value = (std::int32_t) (s[0] | s[1] << 8 | s[2] << 16);

                // Restores the sign of a 24-bit value. FF FF FF reads as 16777215 and becomes -1;
                // 00 00 80 reads as 8388608, becomes -8388608 and gives exactly -1.0f.
                if (value >= 8388608)
                    value -= 16777216;

                out[j] = (float) value * (1.0f / 8388608.0f);
            }
        }
    }

    return true;
}

//==============================================================================================
bool RoomFile::loadFromMemory (const void* data, size_t size)
{
    clear();

    // The size test comes first: it guarantees parseHeader its 566 bytes and keeps payloadSize
    // from wrapping around.
    if (data == nullptr || size < minimumFileSize || ! verifyFileDigest (data, size))
        return false;

    const auto* bytes = static_cast<const std::uint8_t*> (data);

    if (! parseHeader (bytes))
        return false;

    const auto key = makePayloadKeystream();
    const auto payloadSize = size - minimumFileSize;
    std::vector<std::uint8_t> payload (bytes + headerSize, bytes + headerSize + payloadSize);

    // The 32 key bytes repeat from the start of the payload, so payload byte 32 meets key byte 0
    // again.
    for (size_t i = 0; i < payloadSize; ++i)
        payload[i] ^= key[i % key.size()];

    const auto recordsSize = (std::uint64_t) numImpulseResponses * recordSize;

    if (payloadSize < recordsSize || ! parseIRRecords (payload.data(), payloadSize))
        return false;

    // Needs 64 bits: the header limits allow 64 x 10000000 x 65535, about 4.2e16 bytes.
    const auto blockSize = (std::uint64_t) numImpulseResponses * framesPerImpulseResponse * bytesPerFrame;

    // Payload bytes beyond the sample block are accepted; only the file digest covers them.
    if ((std::uint64_t) payloadSize < recordsSize + blockSize)
        return false;

    const auto* sampleBlock = payload.data() + recordsSize;

    return verifySampleDigest (sampleBlock, (size_t) blockSize, bytes + size - trailerSize)
        && decodeSamples (sampleBlock);
}

//==============================================================================================
RoomCoordinates RoomFile::getSourcePosition (int index) const
{
    if (index < 0 || index >= (int) impulseResponses.size())
        return {};

    return impulseResponses[(size_t) index].sourcePosition;
}

const juce::AudioBuffer<float>& RoomFile::getImpulseResponse (int index) const
{
    // The reference points into the list or at a member, so a later clear() or load ends the life
    // of a response obtained here.
    if (index < 0 || index >= (int) impulseResponses.size())
        return emptyBuffer;

    return impulseResponses[(size_t) index].samples;
}
