/*
 * Reads a finished room file back, checks it and prints a report on it. The checks run from the
 * outside in: length, whole-file digest, signature and version, sample format, payload size, and
 * last the digest of the unscrambled samples. The payload key comes from the name in the header,
 * so the header must be read before the samples can be. Each response is then decoded to floating
 * point and its measured decay is printed under the design's predicted times, if the name is
 * known.
 */
#include "tools/room_generator/RoomFileSummary.h"

#include "tools/room_generator/DecayAnalysis.h"
#include "tools/room_generator/RoomDesigns.h"
#include "tools/room_generator/RoomFileWriter.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <vector>

namespace roomgen
{
namespace
{
    // Bytes are combined from the lowest upwards, so the result does not depend on the byte order
    // of the machine or on the alignment of the pointer.
    std::uint32_t get16 (const std::uint8_t* p)  { return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8; }
    std::uint32_t get32 (const std::uint8_t* p)  { return get16 (p) | get16 (p + 2) << 16; }

    float getFloat (const std::uint8_t* p)
    {
        const auto bits = get32 (p);
        float value;
        std::memcpy (&value, &bits, 4);
        return value;
    }

    std::string getText (const std::uint8_t* p, std::size_t width)
    {
        std::size_t length = 0;

        // The width is tested first, because a text that fills its field has no terminating zero.
        while (length < width && p[length] != 0)
            ++length;

        return std::string (reinterpret_cast<const char*> (p), length);
    }

    bool fail (std::ostream& out, const std::string& reason)
    {
        out << "error: " << reason << "\n";
        return false;
    }
}

bool inspectRoomFile (const std::string& path, std::ostream& out)
{
    std::ifstream stream (path, std::ios::binary);

    if (! stream)
        return fail (out, "cannot open " + path);

    const std::vector<std::uint8_t> file ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
    const auto size = file.size();

    // This check comes first because the digest below subtracts 32 from the size and the header is
    // read at fixed offsets.
    if (size < roomHeaderSize + roomTrailerSize)
        return fail (out, "file too short");

    // The last 32 bytes hold the digest of everything before them, so damage anywhere in the file
    // is noticed before a field is used.
    if (std::memcmp (sha256 (file.data(), size - 32).data(), file.data() + size - 32, 32) != 0)
        return fail (out, "file digest mismatch");

    const auto* h = file.data();

    if (std::memcmp (h, "LMCR", 4) != 0 || get16 (h + 4) != 1 || get32 (h + 6) != roomHeaderSize)
        return fail (out, "not a room file of version 1");

    const auto count = get16 (h + 422);
    const auto sampleRate = get32 (h + 424);
    const auto frames = get32 (h + 428);
    const auto channels = get16 (h + 432);
    const auto bytesPerFrame = get16 (h + 434);
    const auto decay = getFloat (h + 406);

    // The header is printed before the format is judged, so a file rejected below still shows what
    // it declares.
    out << "name:          " << getText (h + 10, 64) << "\n"
        << "display name:  " << getText (h + 74, 64) << "\n"
        << "description:   " << getText (h + 138, 256) << "\n"
        << std::fixed << std::setprecision (2)
        << "room size:     " << getFloat (h + 394) << " x " << getFloat (h + 398) << " x " << getFloat (h + 402) << " m\n"
        << std::setprecision (3)
        << "decay time:    " << decay << " s\n"
        << std::setprecision (2)
        << "listener:      (" << getFloat (h + 410) << ", " << getFloat (h + 414) << ", " << getFloat (h + 418) << ")\n"
        << "format:        " << count << " IRs, " << sampleRate << " Hz, " << frames << " frames ("
        << std::setprecision (3) << (double) frames / sampleRate << " s), " << channels << " channels, "
        << bytesPerFrame << " bytes per frame\n"
        << "file size:     " << size << " bytes\n";

    if (channels != 2 || bytesPerFrame != roomBytesPerFrame || count == 0 || sampleRate == 0)
        return fail (out, "unsupported sample format");

    // The length check above keeps this subtraction from wrapping round.
    const auto payloadSize = size - roomHeaderSize - roomTrailerSize;
    const auto blockStart = (std::uint64_t) count * roomRecordSize;
    // The product is formed in 64 bits. Four responses of 48000 frames at six bytes a frame take
    // 1152000 bytes.
    const auto blockLength = (std::uint64_t) count * frames * roomBytesPerFrame;

    if (blockStart + blockLength > payloadSize)
        return fail (out, "payload too short");

    const auto key = makeRoomPayloadKey (getText (h + 10, 64));
    std::vector<std::uint8_t> payload (file.begin() + (long) roomHeaderSize, file.begin() + (long) (roomHeaderSize + payloadSize));

    // XOR with the same repeating 32-byte key undoes the scrambling done by the writer.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] ^= key[i % 32];

    // The eight bytes before the file digest are the start of the digest of the plain samples.
    // They match only if the key was right, and they cover neither the position records nor the
    // bytes after the samples.
    if (std::memcmp (sha256 (payload.data() + blockStart, (std::size_t) blockLength).data(), file.data() + size - 40, 8) != 0)
        return fail (out, "sample digest mismatch");

    out << "after samples: " << payloadSize - blockStart - blockLength << " bytes\n\n";

    const char* roles[] = { "front centre", "back centre", "front left", "back left" };
    out << "T30 per octave band in seconds (Schroeder, -5 to -35 dB):\n"
        << "IR  role          position (x, y, z)         peak  ";

    for (auto centre : bandCentresHz)
        out << std::setw (7) << (centre < 1000 ? std::to_string ((int) centre) : std::to_string ((int) centre / 1000) + "k");

    out << "    mid\n";

    if (const auto* design = findRoomDesign (getText (h + 10, 64)))
    {
        const auto times = designReverbTimes (*design);
        // 51 is the width of the index, role, position and peak columns together, so the predicted
        // times line up with the measured ones below.
        out << std::setw (51) << std::left << "    design (Eyring, air absorption)" << std::right << std::setprecision (3);

        for (auto t : times)
            out << std::setw (7) << t;

        out << std::setw (7) << midBandT30 (times) << "\n";
    }

    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto* record = payload.data() + i * roomRecordSize;
        std::vector<double> left (frames), right (frames);
        double peak = 0;

        for (std::uint32_t n = 0; n < frames; ++n)
            for (int channel = 0; channel < 2; ++channel)
            {
                // Samples are interleaved, three bytes per channel. With 48000 frames, response 1,
                // frame 2, right channel starts at (48000 + 2) * 6 + 3 = 288015.
                const auto* s = payload.data() + blockStart + ((std::uint64_t) i * frames + n) * 6 + (std::uint64_t) channel * 3;
                auto value = (std::int32_t) (s[0] | s[1] << 8 | s[2] << 16);

                // Restores the sign of a 24-bit value: 16777215 becomes -1. The division below
                // then gives a range from -1 to just under 1.
                if (value >= 8388608)
                    value -= 16777216;

                const auto sample = value / 8388608.0;
                (channel == 0 ? left : right)[n] = sample;
                peak = std::max (peak, std::fabs (sample));
            }

        const auto t30 = measureBandT30s (left, right, sampleRate);
        // Only the first four responses have a role name; later ones leave the column blank.
        out << std::setw (2) << i << "  " << std::left << std::setw (13) << (i < 4 ? roles[i] : "") << std::right
            << " (" << std::setprecision (2) << std::setw (6) << getFloat (record) << ", " << std::setw (6) << getFloat (record + 4)
            << ", " << std::setw (5) << getFloat (record + 8) << ")  " << std::setprecision (3) << std::setw (6) << peak
            << "  ";

        for (auto t : t30)
            out << std::setw (7) << t;

        out << std::setw (7) << midBandT30 (t30) << (i == 0 ? "  (header " : "") ;

        // The header holds one decay time for the room, so it is shown only beside the first
        // response's mid-band value.
        if (i == 0)
            out << decay << ")";

        out << "\n";
    }

    return true;
}
}
