/*
 * Builds the bytes of a room file from header fields, impulse responses and optional extra data.
 * The header is encoded at fixed offsets, the payload is laid out as position records, samples and
 * extras, and the assembly step scrambles the payload and adds two digests. The sample digest is
 * taken before scrambling and the file digest afterwards, over the finished bytes.
 */
#include "tools/room_generator/RoomFileWriter.h"

#include <cmath>
#include <cstring>

namespace roomgen
{
namespace
{
    // Both constants go into the payload key, so changing either one makes existing files
    // undecodable.
    constexpr const char* payloadKeySalt = "QRWZ-plumb";
    constexpr char payloadKeySeparator = '#';

    // The put functions overwrite bytes in place and do not grow the buffer, so it must already
    // have its full size.
    void put16 (std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
    {
        b[at] = (std::uint8_t) v;
        b[at + 1] = (std::uint8_t) (v >> 8);
    }

    void put32 (std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + (std::size_t) i] = (std::uint8_t) (v >> (8 * i));
    }

    void putFloat (std::vector<std::uint8_t>& b, std::size_t at, float v)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &v, 4);
        put32 (b, at, bits);
    }

    void putText (std::vector<std::uint8_t>& b, std::size_t at, std::size_t width, const std::string& text)
    {
        // Text longer than the field is cut, and then no terminating zero is stored. Shorter text
        // relies on the buffer having been filled with zeros.
        for (std::size_t i = 0; i < width && i < text.size(); ++i)
            b[at + i] = (std::uint8_t) text[i];
    }

    // The 64-bit result lets the size products in assembleRoomFile run without overflow.
    std::uint64_t get16 (const std::uint8_t* p)  { return (std::uint64_t) p[0] | (std::uint64_t) p[1] << 8; }
    std::uint64_t get32 (const std::uint8_t* p)  { return get16 (p) | get16 (p + 2) << 16; }
}

std::vector<std::uint8_t> encodeRoomFileHeader (const RoomFileHeaderFields& f)
{
    std::vector<std::uint8_t> h (roomHeaderSize, 0);
    putText (h, 0, 4, f.magic);
    put16 (h, 4, f.version);
    put32 (h, 6, f.headerSize);
    putText (h, 10, 64, f.name);
    putText (h, 74, 64, f.displayName);
    putText (h, 138, 256, f.description);

    for (std::size_t i = 0; i < 3; ++i)
        putFloat (h, 394 + 4 * i, f.roomSize[i]);

    putFloat (h, 406, f.decayTime);

    for (std::size_t i = 0; i < 3; ++i)
        putFloat (h, 410 + 4 * i, f.listenerPosition[i]);

    put16 (h, 422, f.numImpulseResponses);
    put32 (h, 424, f.sampleRate);
    put32 (h, 428, f.framesPerImpulseResponse);
    put16 (h, 432, f.channels);
    put16 (h, 434, f.bytesPerFrame);
    put16 (h, 436, f.reservedWord);
    putText (h, 438, 128, f.reservedText);
    return h;
}

std::vector<std::uint8_t> encodeRoomFileRecord (const float position[3])
{
    std::vector<std::uint8_t> record (roomRecordSize, 0);

    for (std::size_t i = 0; i < 3; ++i)
        putFloat (record, 4 * i, position[i]);

    return record;
}

void appendSample24 (std::vector<std::uint8_t>& bytes, double value)
{
    // Rounds to the nearest step and then clamps, since 1.0 would give 8388608, one more than 24
    // bits can hold. A NaN ends up at the lower limit through fmax.
    auto scaled = std::floor (value * 8388608.0 + 0.5);
    scaled = std::fmin (8388607.0, std::fmax (-8388608.0, scaled));
    // The step through a signed integer keeps the two's complement bits: -1 is stored as three
    // bytes of 255.
    const auto word = (std::uint32_t) (std::int32_t) scaled;
    bytes.push_back ((std::uint8_t) word);
    bytes.push_back ((std::uint8_t) (word >> 8));
    bytes.push_back ((std::uint8_t) (word >> 16));
}

Sha256Digest makeRoomPayloadKey (const std::string& name)
{
    return sha256 (std::string (payloadKeySalt) + payloadKeySeparator + name);
}

std::string readRoomHeaderName (const std::uint8_t* header)
{
    const auto* field = reinterpret_cast<const char*> (header + 10);
    std::size_t length = 0;

    while (length < 64 && field[length] != 0)
        ++length;

    return std::string (field, length);
}

std::vector<std::uint8_t> assembleRoomFile (const std::vector<std::uint8_t>& header,
                                            const std::vector<std::uint8_t>& plainPayload)
{
    const auto count = get16 (header.data() + 422);
    const auto frames = get32 (header.data() + 428);
    const auto bytesPerFrame = get16 (header.data() + 434);

    // Both ends are limited to the payload, so a header that declares more samples than are
    // present gives a digest of what is there.
    const auto blockStart = std::min<std::uint64_t> (count * roomRecordSize, plainPayload.size());
    const auto blockEnd = std::min<std::uint64_t> (blockStart + count * frames * bytesPerFrame, plainPayload.size());
    const auto sampleDigest = sha256 (plainPayload.data() + blockStart, (std::size_t) (blockEnd - blockStart));

    std::vector<std::uint8_t> file (header);
    // The key uses the name as stored in the header, after any cut to 64 bytes, because a reader
    // has only that form.
    const auto key = makeRoomPayloadKey (readRoomHeaderName (header.data()));

    for (std::size_t i = 0; i < plainPayload.size(); ++i)
        file.push_back (plainPayload[i] ^ key[i % 32]);

    file.insert (file.end(), sampleDigest.begin(), sampleDigest.begin() + 8);
    // Makes room for the file digest, which resealRoomFile writes over these zeros.
    file.resize (file.size() + 32, 0);
    resealRoomFile (file);
    return file;
}

// Must be called again after any change to the bytes, or the digest no longer matches. A buffer
// under 32 bytes has no room for a digest and is left as it is.
void resealRoomFile (std::vector<std::uint8_t>& file)
{
    if (file.size() < 32)
        return;

    const auto digest = sha256 (file.data(), file.size() - 32);
    std::memcpy (file.data() + file.size() - 32, digest.data(), 32);
}

std::vector<std::uint8_t> writeRoomFile (RoomFileHeaderFields header,
                                         const std::vector<RoomFileImpulseResponse>& impulseResponses,
                                         const std::vector<std::uint8_t>& extraPayload)
{
    // The left channel of the first response sets the length for the whole file. Other channels
    // are padded with silence or cut to fit.
    const auto frames = impulseResponses.empty() ? 0 : impulseResponses.front().left.size();
    header.numImpulseResponses = (std::uint16_t) impulseResponses.size();
    header.framesPerImpulseResponse = (std::uint32_t) frames;
    header.channels = 2;
    header.bytesPerFrame = (std::uint16_t) roomBytesPerFrame;

    std::vector<std::uint8_t> payload;
    payload.reserve (impulseResponses.size() * (roomRecordSize + frames * roomBytesPerFrame) + extraPayload.size());

    // The records must all come before the first sample, because the sample block is located by
    // skipping count * roomRecordSize bytes.
    for (auto& ir : impulseResponses)
    {
        const auto record = encodeRoomFileRecord (ir.sourcePosition);
        payload.insert (payload.end(), record.begin(), record.end());
    }

    for (auto& ir : impulseResponses)
        for (std::size_t n = 0; n < frames; ++n)
        {
            appendSample24 (payload, n < ir.left.size()  ? ir.left[n]  : 0.0);
            appendSample24 (payload, n < ir.right.size() ? ir.right[n] : 0.0);
        }

    // Extra bytes follow the samples, so they are scrambled and covered by the file digest but not
    // by the sample digest.
    payload.insert (payload.end(), extraPayload.begin(), extraPayload.end());
    return assembleRoomFile (encodeRoomFileHeader (header), payload);
}
}
