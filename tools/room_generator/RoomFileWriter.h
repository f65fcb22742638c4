#pragma once

#include "tools/room_generator/Sha256.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/** Writes ".lmcroom" files: a plain 566-byte header, a payload scrambled under a key made from
    the room's name (IR records, then 24-bit stereo samples), and a trailer with a digest of
    the sample block and a digest of everything before it. The plug-in only reads them. */
namespace roomgen
{
    constexpr std::size_t roomHeaderSize = 566;
    constexpr std::size_t roomRecordSize = 406;
    constexpr std::size_t roomTrailerSize = 40;
    constexpr std::size_t roomBytesPerFrame = 6;

    struct RoomFileHeaderFields
    {
        std::string magic = "LMCR";
        std::uint16_t version = 1;
        std::uint32_t headerSize = (std::uint32_t) roomHeaderSize;
        std::string name, displayName, description;     // cut to 64, 64 and 256 bytes
        float roomSize[3] {};
        float decayTime = 0;
        float listenerPosition[3] {};
        std::uint16_t numImpulseResponses = 0;
        std::uint32_t sampleRate = 44100;
        std::uint32_t framesPerImpulseResponse = 0;
        std::uint16_t channels = 2;
        std::uint16_t bytesPerFrame = (std::uint16_t) roomBytesPerFrame;
        std::uint16_t reservedWord = 1;
        std::string reservedText;                        // cut to 128 bytes
    };

    struct RoomFileImpulseResponse
    {
        float sourcePosition[3] {};
        std::vector<double> left, right;
    };

    std::vector<std::uint8_t> encodeRoomFileHeader (const RoomFileHeaderFields& fields);
    std::vector<std::uint8_t> encodeRoomFileRecord (const float position[3]);

    /** Appends one sample as three little-endian bytes of value * 2^23, rounded and clipped. */
    void appendSample24 (std::vector<std::uint8_t>& bytes, double value);

    /** The 32-byte key that scrambles the payload of the room with this name. */
    Sha256Digest makeRoomPayloadKey (const std::string& name);

    /** The name in a header's name field: its bytes up to the first NUL (all 64 without one). */
    std::string readRoomHeaderName (const std::uint8_t* header);

    /** Builds a whole file from a header and a plain payload: the sample digest covers the
        block the header describes (as much of it as the payload holds), the payload is
        scrambled under the header's name, and the trailer is appended. */
    std::vector<std::uint8_t> assembleRoomFile (const std::vector<std::uint8_t>& header,
                                                const std::vector<std::uint8_t>& plainPayload);

    /** Recomputes the whole-file digest after bytes of a file were changed. */
    void resealRoomFile (std::vector<std::uint8_t>& file);

    /** A complete room file: the header's IR count and frame count are taken from the
        responses (all of one length); `extraPayload` follows the sample block. */
    std::vector<std::uint8_t> writeRoomFile (RoomFileHeaderFields header,
                                             const std::vector<RoomFileImpulseResponse>& impulseResponses,
                                             const std::vector<std::uint8_t>& extraPayload = {});
}
