#include "core/StateChunkReader.h"

#include "core/XmlInputGuard.h"

#include <cstring>
#include <optional>

namespace StateChunkReader
{
namespace
{
    constexpr juce::uint32 chunkMagic = 0x21324356;   // "VC2!"

    // ASCII white space, as JUCE's reader and juce::String::trim see it.
    bool isSpace (char c) noexcept        { return c == ' ' || (c >= 9 && c <= 13); }

    bool isNameEnd (char c) noexcept      { return isSpace (c) || c == '/' || c == '>'; }

    /** No reference, carriage return or byte outside ASCII: text JUCE's reader copies unchanged.
        Eight bytes at a time (a stored impulse response is megabytes of it). */
    bool isPlainRun (const char* begin, const char* end) noexcept
    {
        constexpr juce::uint64 ones = 0x0101010101010101ull, highBits = 0x8080808080808080ull;
        const auto hasZeroByte = [] (juce::uint64 w) { return (w - ones) & ~w & highBits; };
        juce::uint64 found = 0;
        auto* p = begin;

        for (; end - p >= 8; p += 8)
        {
            juce::uint64 w;
            std::memcpy (&w, p, sizeof (w));
            found |= (w & highBits) | hasZeroByte (w ^ (ones * '&')) | hasZeroByte (w ^ (ones * '\r'));
        }

        for (; p < end; ++p)
            found |= (juce::uint64) (*p == '&' || *p == '\r' || (unsigned char) *p >= 0x80);

        return found == 0;
    }

    /** Where the root's first "IR_DATA" child keeps its text, in text the guard accepted, when
        that text is one run JUCE's reader would copy unchanged: ASCII without references or
        carriage returns, ended by the element's end tag. Nothing otherwise, or when an element
        name before it is not ASCII (JUCE might match it to "IR_DATA" ignoring case). */
    std::optional<std::pair<size_t, size_t>> findPlainSampleText (const char* text, size_t size)
    {
        const auto startsWith = [&] (size_t pos, const char* literal)
        {
            const auto length = std::strlen (literal);
            return size - pos >= length && std::memcmp (text + pos, literal, length) == 0;
        };

        const auto after = [&] (size_t pos, const char* literal) -> size_t
        {
            const auto length = std::strlen (literal);

            for (auto i = pos; i + length <= size; ++i)
                if (std::memcmp (text + i, literal, length) == 0)
                    return i + length;

            return size;
        };

        int depth = 0;

        for (size_t pos = 0; pos < size;)
        {
            const auto* open = static_cast<const char*> (std::memchr (text + pos, '<', size - pos));

            if (open == nullptr)
                return std::nullopt;

            pos = (size_t) (open - text);

            if (startsWith (pos, "<?"))         { pos = after (pos + 2, "?>");  continue; }
            if (startsWith (pos, "<!--"))       { pos = after (pos + 4, "-->"); continue; }

            if (startsWith (pos, "</"))
            {
                if (--depth <= 0)
                    return std::nullopt;   // the root is closed

                pos = after (pos + 2, ">");
                continue;
            }

            // A start tag: its name, then its attributes, whose quoted values may hold '>'.
            const auto nameStart = pos + 1;
            auto nameEnd = nameStart;

            while (nameEnd < size && ! isNameEnd (text[nameEnd]))
                ++nameEnd;

            auto end = nameEnd;

            for (char quote = 0; end < size && (quote != 0 || text[end] != '>'); ++end)
                if (quote != 0 ? text[end] == quote : (text[end] == '"' || text[end] == '\''))
                    quote = quote != 0 ? 0 : text[end];

            if (end >= size)
                return std::nullopt;

            const auto selfClosing = text[end - 1] == '/';
            pos = end + 1;

            if (depth == 1)
            {
                for (auto i = nameStart; i < nameEnd; ++i)
                    if ((unsigned char) text[i] >= 0x80)
                        return std::nullopt;

                if (nameEnd - nameStart == 7 && juce::String (text + nameStart, 7).equalsIgnoreCase ("IR_DATA"))
                {
                    if (selfClosing)
                        return std::nullopt;

                    const auto* lessThan = static_cast<const char*> (std::memchr (text + pos, '<', size - pos));
                    const auto textEnd = lessThan != nullptr ? (size_t) (lessThan - text) : size;

                    if (! isPlainRun (text + pos, text + textEnd) || ! startsWith (textEnd, "</"))
                        return std::nullopt;

                    return std::make_pair (pos, textEnd);
                }
            }

            if (! selfClosing)
                ++depth;
        }

        return std::nullopt;
    }

    std::unique_ptr<juce::XmlElement> parse (const char* text, size_t size)
    {
        return juce::parseXML (juce::String::fromUTF8 (text, (int) size));
    }
}

TextSpan TextSpan::trimmed() const noexcept
{
    auto span = *this;

    while (span.begin < span.end && isSpace (*span.begin))
        ++span.begin;

    while (span.end > span.begin && isSpace (span.end[-1]))
        --span.end;

    return span;
}

juce::String TextSpan::toString() const
{
    return trimmed().isEmpty() ? juce::String() : juce::String::fromUTF8 (begin, (int) size());
}

Document read (const void* data, int sizeInBytes)
{
    Document document;
    const auto* bytes = static_cast<const char*> (data);

    // The tests of juce::AudioProcessor::getXmlFromBinary: nothing else is a chunk.
    if (bytes == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (bytes) != chunkMagic)
        return document;

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return document;

    const auto* text = bytes + 8;
    auto size = (size_t) juce::jmin (length, sizeInBytes - 8);

    // JUCE's XML reader can be made to hang or overflow its stack: the text is scanned first.
    const auto guard = XmlInputGuard::check (text, size, XmlInputGuard::forHostState());

    if (guard.failed())
    {
        document.refusal = guard.getErrorMessage();
        return document;
    }

    // The chunk's terminating zero ends the text, as it ends JUCE's string.
    while (size > 0 && text[size - 1] == 0)
        --size;

    const auto sample = findPlainSampleText (text, size);

    if (! sample.has_value())
    {
        document.xml = parse (text, size);
        return document;
    }

    juce::MemoryOutputStream rest (size - (sample->second - sample->first));
    rest.write (text, sample->first);
    rest.write (text + sample->second, size - sample->second);
    document.xml = parse (static_cast<const char*> (rest.getData()), rest.getDataSize());

    if (document.xml != nullptr)
        document.sampleText = { text + sample->first, text + sample->second };

    return document;
}
}
