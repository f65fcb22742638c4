#include "core/EmbeddedIRText.h"

#include "rooms/LargeBlock.h"

#include <array>

namespace EmbeddedIRText
{
namespace
{
    constexpr size_t maxCountDigits = 12;

    /** Each character's six bits, -1 outside the alphabet of juce::MemoryBlock::toBase64Encoding. */
    const std::array<juce::int8, 256>& digitValues()
    {
        static const auto values = []
        {
            std::array<juce::int8, 256> table;
            table.fill (-1);
            const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

            for (int i = 0; i < 64; ++i)
                table[(size_t) (juce::uint8) alphabet[i]] = (juce::int8) i;

            return table;
        }();

        return values;
    }

    /** Turns the characters into bytes as they are asked for: bits accumulate least significant
        first, as JUCE's encoder wrote them. */
    class DigitReader
    {
    public:
        explicit DigitReader (const juce::uint8* digitsToRead) : digits (digitsToRead) {}

        /** `numBytes` bytes into `out`; false at a character outside the alphabet. */
        bool read (juce::uint8* out, size_t numBytes)
        {
            size_t i = 0;

            while (i < numBytes)
            {
                // Whole groups of four characters, three bytes, while the bits are aligned.
                if (pendingBits == 0 && numBytes - i >= 3)
                {
                    const auto a = values[digits[0]], b = values[digits[1]], c = values[digits[2]], d = values[digits[3]];

                    if ((a | b | c | d) < 0)
                        return false;

                    const auto group = (juce::uint32) a | ((juce::uint32) b << 6) | ((juce::uint32) c << 12) | ((juce::uint32) d << 18);
                    out[i] = (juce::uint8) group;
                    out[i + 1] = (juce::uint8) (group >> 8);
                    out[i + 2] = (juce::uint8) (group >> 16);
                    digits += 4;
                    i += 3;
                    continue;
                }

                while (pendingBits < 8)
                {
                    const auto value = values[*digits++];

                    if (value < 0)
                        return false;

                    bits |= (juce::uint32) value << pendingBits;
                    pendingBits += 6;
                }

                out[i++] = (juce::uint8) bits;
                bits >>= 8;
                pendingBits -= 8;
            }

            return true;
        }

        /** The characters read so far. */
        const juce::uint8* position() const noexcept    { return digits; }

    private:
        const std::array<juce::int8, 256>& values = digitValues();
        const juce::uint8* digits;
        juce::uint32 bits = 0;
        int pendingBits = 0;
    };
}

juce::String encode (const juce::AudioBuffer<float>& buffer)
{
    const auto channels = buffer.getNumChannels(), samples = buffer.getNumSamples();

    if (channels <= 0 || samples <= 0)
        return {};

    const auto channelBytes = (size_t) samples * sizeof (float);
    juce::MemoryBlock block ((size_t) channels * channelBytes);

    for (int ch = 0; ch < channels; ++ch)
        block.copyFrom (buffer.getReadPointer (ch), (size_t) ch * channelBytes, channelBytes);

    return block.toBase64Encoding();
}

bool decode (const char* text, size_t numBytes, int channels, int samples, juce::AudioBuffer<float>& destination)
{
    if (text == nullptr || numBytes == 0 || channels < 1 || channels > maxChannels || samples < 1 || samples > maxSamples)
        return false;

    // The byte count must be the shape's, and the characters after it exactly enough for it.
    size_t dot = 0;
    juce::int64 count = 0;

    for (; dot < numBytes && dot <= maxCountDigits && text[dot] >= '0' && text[dot] <= '9'; ++dot)
        count = count * 10 + (text[dot] - '0');

    if (dot < 1 || dot > maxCountDigits || dot >= numBytes || text[dot] != '.')
        return false;

    const auto channelBytes = (size_t) samples * sizeof (float);
    const auto expectedBytes = (juce::int64) channels * (juce::int64) channelBytes;
    const auto expectedCharacters = (expectedBytes * 8 + 5) / 6;

    if (count != expectedBytes || (juce::int64) (numBytes - dot - 1) != expectedCharacters)
        return false;

    auto decoded = LargeBlock::makeBuffer (channels, samples);
    const auto* digits = reinterpret_cast<const juce::uint8*> (text) + dot + 1;
    DigitReader reader (digits);

    for (int ch = 0; ch < channels; ++ch)
        if (! reader.read (reinterpret_cast<juce::uint8*> (decoded.getWritePointer (ch)), channelBytes))
            return false;

    // The last character may carry bits beyond the data: it must still be one of the alphabet.
    for (auto* p = reader.position(); p < digits + expectedCharacters; ++p)
        if (digitValues()[*p] < 0)
            return false;

    destination = std::move (decoded);
    return true;
}
}
