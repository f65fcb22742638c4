#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <optional>

namespace TessvaneDSP
{
/** The help-text markup: "**" toggles bold, "[[name]]...[[/name]]" colours a span, where the name
    is a palette colour (any letter case) or six or eight hexadecimal digits with an optional "#".
    Colour spans do not nest; anything that does not form valid markup is shown as written.

    The parser walks the text's UTF-8 bytes; positions are byte offsets. Every delimiter is ASCII,
    so runs never split a multi-byte character. */

/** Palette colours by lower-case name; built once on first use, never changed. */
using MarkupColourTable = std::map<juce::String, juce::Colour>;
const MarkupColourTable& getMarkupColourTable();

/** A colour name or hexadecimal colour; nothing when the text is neither. */
std::optional<juce::Colour> parseMarkupColour (const juce::String& text);

/** The bold form of a run's font. On the kit's embedded typeface this is the embedded bold
    face: JUCE 7 would otherwise go looking for a system font of that family. */
juce::Font makeMarkupBoldFont (const juce::Font& base);

/** The source text's bytes. */
struct MarkupBytes
{
    explicit MarkupBytes (const juce::String& text)
        : data (text.toRawUTF8()), size (text.getNumBytesAsUTF8()) {}

    const char* data;
    size_t size;

    bool pairAt (size_t p, char c) const noexcept { return p + 1 < size && data[p] == c && data[p + 1] == c; }
    juce::String slice (size_t from, size_t to) const { return juce::String::fromUTF8 (data + from, (int) (to - from)); }
};

/** One parse: the attributed string being built and the style in force. */
struct MarkupParseState
{
    MarkupParseState (juce::Font font, juce::Colour colour);

    juce::AttributedString text;
    juce::Font baseFont;
    juce::Colour defaultColour;
    bool bold = false;
    juce::Colour spanColour;
    bool hasSpanColour = false;

    /** Appends bytes [from, to) in the current style; an empty run adds nothing. */
    void appendRun (const MarkupBytes& bytes, size_t from, size_t to);
};

/** A "[[...]]" tag: its inner text [innerStart, innerEnd) and the position just past it. */
struct MarkupTag
{
    size_t innerStart = 0, innerEnd = 0, end = 0;
};

/** The tag at p inside a range ending at e, if one is there. */
std::optional<MarkupTag> readMarkupTag (const MarkupBytes& bytes, size_t p, size_t e);

/** How a colour span that opened before q ends, searching up to e. */
struct MarkupSpanEnd
{
    enum class Kind { none, closed, broken };

    Kind kind = Kind::none;
    size_t closeStart = 0;   // closed: where the closing tag starts
    size_t resumeAt = 0;     // closed: just past the closing tag; broken: just past the tag that broke it
};

MarkupSpanEnd findMarkupSpanEnd (const MarkupBytes& bytes, size_t q, size_t e, const juce::String& key);

/** Parses bytes [start, end) into the state's attributed string. */
void parseMarkupRange (const MarkupBytes& bytes, size_t start, size_t end, MarkupParseState& state, bool spansAllowed);

/** The whole text parsed with the given base font and colour (top-left, word-wrapped). */
juce::AttributedString parseMarkup (const juce::String& markup, const juce::Font& font, juce::Colour colour);
} // namespace TessvaneDSP
