#include "core/XmlInputGuard.h"

#include <cstring>

namespace XmlInputGuard
{
namespace
{
    constexpr juce::uint32 maxCodePoint = 0x10ffff;

    bool isSpace (char c) noexcept        { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    bool isDigit (char c) noexcept        { return c >= '0' && c <= '9'; }

    // Names this plug-in writes are ASCII; the reader would end a name at some other characters.
    bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit (c)
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    /** True when the 16 bytes at `p` are ASCII without a zero byte (two words at a time). */
    bool isPlainAsciiBlock (const char* p) noexcept
    {
        constexpr juce::uint64 ones = 0x0101010101010101ull, highBits = 0x8080808080808080ull;
        juce::uint64 words[2];
        std::memcpy (words, p, sizeof (words));
        auto bad = (words[0] | words[1]) & highBits;

        for (auto w : words)
            bad |= (w - ones) & ~w & highBits;   // a zero byte

        return bad == 0;
    }

    int hexValue (char c) noexcept
    {
        if (isDigit (c))            return c - '0';
        if (c >= 'a' && c <= 'f')   return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')   return c - 'A' + 10;
        return -1;
    }

    class Scanner
    {
    public:
        Scanner (const char* textToScan, size_t numBytes, const Limits& l)
            : text (textToScan), end (numBytes), limits (l) {}

        juce::Result run()
        {
            if (end > limits.maxBytes)
                refuse ("the document is larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes");
            else if (! isWellFormedUtf8())
                refuse ("it is not well-formed UTF-8 text");
            else
                document();

            return problem.isEmpty() ? juce::Result::ok() : juce::Result::fail (problem);
        }

    private:
        /** JUCE's reader steps over a multi-byte character by its first byte alone, so a broken
            sequence hides the bytes after it (a '<', a zero byte) from a scan like this one:
            only well-formed UTF-8 without zero bytes is scanned further. */
        bool isWellFormedUtf8() const noexcept
        {
            for (size_t i = 0; i < end;)
            {
                // Long runs of ASCII (a stored impulse response is megabytes of it), a block at a time.
                if (end - i >= 16 && isPlainAsciiBlock (text + i))
                {
                    i += 16;
                    continue;
                }

                const auto lead = (unsigned char) text[i++];

                if (lead == 0)
                    return false;

                if (lead < 0x80)
                    continue;

                const auto extra = lead >= 0xc2 && lead <= 0xdf ? 1 : lead >= 0xe0 && lead <= 0xef ? 2 : lead >= 0xf0 && lead <= 0xf4 ? 3 : -1;

                if (extra < 0 || end - i < (size_t) extra)
                    return false;

                for (int k = 0; k < extra; ++k)
                    if (((unsigned char) text[i++] & 0xc0) != 0x80)
                        return false;
            }

            return true;
        }

        void refuse (const juce::String& what)
        {
            if (problem.isEmpty())
                problem = what;

            pos = end;
        }

        bool startsWith (const char* literal) const noexcept
        {
            const auto length = std::strlen (literal);
            return end - pos >= length && std::memcmp (text + pos, literal, length) == 0;
        }

        bool startsWithIgnoringCase (const char* literal) const noexcept
        {
            const auto length = std::strlen (literal);

            if (end - pos < length)
                return false;

            for (size_t i = 0; i < length; ++i)
                if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) text[pos + i]) != (juce::juce_wchar) literal[i])
                    return false;

            return true;
        }

        /** Position of the next `literal` at or after `from`, or `end`. */
        size_t find (const char* literal, size_t from) const noexcept
        {
            const auto length = std::strlen (literal);

            for (auto i = from; i + length <= end; ++i)
                if (std::memcmp (text + i, literal, length) == 0)
                    return i;

            return end;
        }

        /** The first '<' or '&' at or after `from`, or `end`: text between them needs no look. */
        size_t nextMarkupOrReference (size_t from) const noexcept
        {
            const auto* lessThan = static_cast<const char*> (std::memchr (text + from, '<', end - from));
            const auto until = lessThan != nullptr ? (size_t) (lessThan - text) : end;
            const auto* ampersand = static_cast<const char*> (std::memchr (text + from, '&', until - from));
            return ampersand != nullptr ? (size_t) (ampersand - text) : until;
        }

        void skipSpace() noexcept
        {
            while (pos < end && isSpace (text[pos]))
                ++pos;
        }

        bool skipName() noexcept
        {
            const auto start = pos;

            while (pos < end && isNameChar (text[pos]))
                ++pos;

            return pos > start;
        }

        /** The document up to the end of its root element. Running out of text anywhere is left
            to the reader, which refuses a cut document without harm. */
        void document()
        {
            skipSpace();

            if (startsWith ("<?xml"))
            {
                const auto close = find ("?>", pos + 5);
                pos = close == end ? end : close + 2;
            }

            while (pos < end && problem.isEmpty())
            {
                skipSpace();

                if (pos >= end)
                    return;

                if (text[pos] != '<')
                {
                    // Printable ASCII stops the reader as it stops this scan: no document. Other
                    // characters may be white space to the reader in the host's locale.
                    if (text[pos] <= ' ' || text[pos] > '~')
                        notOurXml();

                    return;
                }

                if (! markupOtherThanAnElement())
                    return element();
            }
        }

        /** Comments are stepped over; true when the '<' at pos starts something other than an
            element or an end tag (refused unless it is a comment). */
        bool markupOtherThanAnElement()
        {
            if (startsWith ("<?"))
            {
                refuse ("it holds a processing instruction");
                return true;
            }

            if (startsWith ("<!--"))
            {
                const auto close = find ("-->", pos + 4);
                pos = close == end ? end : close + 3;
                return true;
            }

            if (startsWith ("<!"))
            {
                refuse (startsWith ("<!DOCTYPE") ? "it holds a document type declaration"
                                                 : "it holds markup this plug-in never writes");
                return true;
            }

            return false;
        }

        /** An element and everything in it, with an explicit stack: depth costs no recursion here. */
        void element()
        {
            int depth = 0;

            while (pos < end && problem.isEmpty())
            {
                if (text[pos] == '&')
                {
                    reference();
                    continue;
                }

                if (text[pos] != '<')
                {
                    pos = nextMarkupOrReference (pos);
                    continue;
                }

                if (markupOtherThanAnElement())
                    continue;

                if (pos + 1 < end && text[pos + 1] == '/')
                {
                    pos += 2;

                    if (! skipName())
                        return notOurXml();

                    skipSpace();

                    if (pos < end && text[pos] != '>')
                        return notOurXml();

                    ++pos;

                    if (--depth <= 0)
                        return;     // the root is closed: the reader reads no further

                    continue;
                }

                const auto opens = startTag();

                if (opens && ++depth > limits.maxDepth)
                    return refuse ("elements are nested deeper than " + juce::String (limits.maxDepth));

                if (! opens && depth == 0)
                    return;
            }
        }

        /** A start tag with its attributes; true when it opens an element (ends with '>'). */
        bool startTag()
        {
            if (++elements > limits.maxElements)
            {
                refuse ("it has more than " + juce::String (limits.maxElements) + " elements");
                return false;
            }

            ++pos;

            if (! skipName())
            {
                notOurXml();
                return false;
            }

            for (int attributesHere = 0; pos < end && problem.isEmpty();)
            {
                const auto hadSpace = pos < end && isSpace (text[pos]);
                skipSpace();

                if (startsWith ("/>"))
                {
                    pos += 2;
                    return false;
                }

                if (startsWith (">"))
                {
                    ++pos;
                    return true;
                }

                const auto nameStart = pos;

                if (! hadSpace || ! skipName())
                    break;

                const auto isBinary = pos - nameStart >= 7 && std::memcmp (text + nameStart, "base64:", 7) == 0;
                skipSpace();

                if (pos >= end || text[pos] != '=')
                    break;

                ++pos;
                skipSpace();

                if (pos >= end || (text[pos] != '"' && text[pos] != '\''))
                    break;

                if (isBinary)
                    refuse ("it holds a binary attribute");
                else if (++attributesHere > limits.maxAttributesPerElement)
                    refuse ("an element has more than " + juce::String (limits.maxAttributesPerElement) + " attributes");
                else if (++attributes > limits.maxAttributes)
                    refuse ("it has more than " + juce::String (limits.maxAttributes) + " attributes");
                else
                    attributeValue (text[pos]);
            }

            if (pos < end)
                notOurXml();

            return false;
        }

        void notOurXml()
        {
            refuse ("it is not XML as this plug-in writes it");
        }

        void attributeValue (char quote)
        {
            ++pos;
            int referencesHere = 0;

            while (pos < end && text[pos] != quote && problem.isEmpty())
            {
                if (text[pos] != '&')
                {
                    ++pos;
                    continue;
                }

                // The reader re-copies the value for every reference in it: keep the count small.
                if (++referencesHere > limits.maxReferencesPerAttributeValue
                     || ++attributeValueReferences > limits.maxAttributeValueReferences)
                    return refuse ("an attribute value holds too many character references");

                reference();
            }

            if (pos < end)
                ++pos;
        }

        void reference()
        {
            static const char* const predefined[] = { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" };

            for (auto* name : predefined)
            {
                if (startsWithIgnoringCase (name))
                {
                    pos += std::strlen (name);
                    return;
                }
            }

            auto i = pos + 1;

            if (i < end && text[i] == '#')
            {
                ++i;
                const auto hex = i < end && (text[i] == 'x' || text[i] == 'X');

                if (hex)
                    ++i;

                const auto maxDigits = hex ? 8 : 12;
                juce::uint64 value = 0;
                int digits = 0;

                for (; i < end && text[i] != ';'; ++i, ++digits)
                {
                    const auto digit = hex ? hexValue (text[i]) : (isDigit (text[i]) ? text[i] - '0' : -1);

                    if (digit < 0 || digits >= maxDigits)
                        return refuse ("it holds a malformed character reference");

                    value = value * (hex ? 16u : 10u) + (juce::uint64) digit;
                }

                if (i < end && digits > 0 && value <= maxCodePoint)
                {
                    pos = i + 1;
                    return;
                }

                return refuse ("it holds a malformed character reference");
            }

            refuse ("it holds an entity reference");
        }

        const char* text;
        const size_t end;
        const Limits& limits;
        size_t pos = 0;
        int elements = 0, attributes = 0, attributeValueReferences = 0;
        juce::String problem;
    };
}

Limits forHostState() noexcept
{
    Limits limits;
    limits.maxBytes = (size_t) 24 << 20;
    return limits;
}

Limits forPresetFile() noexcept
{
    Limits limits;
    limits.maxBytes = (size_t) 1 << 20;
    return limits;
}

juce::Result check (const char* text, size_t numBytes, const Limits& limits)
{
    if (text == nullptr)
        return juce::Result::ok();

    // Zero bytes at the end (a host chunk's terminator) end the text as they end a C string.
    while (numBytes > 0 && text[numBytes - 1] == 0)
        --numBytes;

    return Scanner (text, numBytes, limits).run();
}
}
