/*
 * Parses help-text markup into styled runs in one forward walk. Plain bytes collect in a pending
 * run, which is appended whenever the style is about to change. At a colour tag the parser looks
 * ahead for the end of the span: a properly closed span is parsed by a recursive call with the new
 * colour, and any other is appended as written. Both levels share one MarkupParseState, so bold
 * switched inside a span carries on after it.
 */
#include "ui_kit/RichTextMarkup.h"

#include "ui_kit/Fonts.h"
#include "ui_kit/Palette.h"

namespace TessvaneDSP
{
namespace
{
    bool isHexDigit (juce::juce_wchar c) noexcept
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    /** First index i >= from where the pair cc starts, or npos. */
    size_t findPair (const MarkupBytes& bytes, size_t from, char c)
    {
        // The search runs to the end of the whole text, not of the caller's range, so callers must
        // compare the result with their own end.
        for (auto i = from; i + 1 < bytes.size; ++i)
            if (bytes.data[i] == c && bytes.data[i + 1] == c)
                return i;

        return std::string::npos;
    }

    juce::String innerText (const MarkupBytes& bytes, const MarkupTag& tag)
    {
        return bytes.slice (tag.innerStart, tag.innerEnd);
    }
}

const MarkupColourTable& getMarkupColourTable()
{
    // Keys must be lower case, because parseMarkupColour looks up lower-cased text.
    static const MarkupColourTable table {
        { "textprimary", Palette::textPrimary },         { "textsecondary", Palette::textSecondary },
        { "textdisabled", Palette::textDisabled },       { "accentcolour", Palette::accentColour },
        { "errorcolour", Palette::errorColour },         { "controlactive", Palette::controlActive },
        { "controlinactive", Palette::controlInactive }, { "controlhover", Palette::controlHover },
        { "altbright", Palette::altBright },             { "backgroundmain", Palette::backgroundMain },
        { "betabackground", Palette::betaBackground },   { "panelbackground", Palette::panelBackground },
        { "paneloutline", Palette::panelOutline },       { "leftchannel", Palette::leftChannel },
        { "rightchannel", Palette::rightChannel },       { "hotcolour", Palette::hotColour },
        { "coldcolour", Palette::coldColour },           { "meterminvalue", Palette::meterMinValue },
        { "meterlowmid", Palette::meterLowMid },         { "meterhighmid", Palette::meterHighMid },
        { "metermaxvalue", Palette::meterMaxValue },     { "stereoleft", Palette::stereoLeft },
        { "stereocenter", Palette::stereoCenter },       { "stereoright", Palette::stereoRight },
    };

    return table;
}

std::optional<juce::Colour> parseMarkupColour (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    auto lower = trimmed.toLowerCase();
    const auto& table = getMarkupColourTable();
    // Names are tried before the "#" is removed, so "#hotcolour" is not a colour.
    if (const auto found = table.find (lower); found != table.end())
        return found->second;

    if (lower.startsWithChar ('#'))
        lower = lower.substring (1);

    const auto length = lower.length();
    if (length != 6 && length != 8)
        return std::nullopt;

    // Without this check a six-letter word such as "orange" would go on to be converted as a
    // number.
    for (auto p = lower.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isHexDigit (*p))
            return std::nullopt;

    // Six digits mean an opaque colour: "cc731a" becomes "ffcc731a". Eight digits bring their own
    // alpha first.
    if (length == 6)
        lower = "ff" + lower;

    return juce::Colour ((juce::uint32) lower.getHexValue64());
}

juce::Font makeMarkupBoldFont (const juce::Font& base)
{
    static const juce::Typeface::Ptr boldFace = loadEmbeddedTypeface ("MontserratBold_ttf");
    const auto regularFace = getDefaultTypeface();

    // Any other typeface, or a failed load, gets JUCE's own bold form.
    if (boldFace == nullptr || regularFace == nullptr || base.getTypefaceName() != regularFace->getName())
        return base.boldened();

    // A font made from a typeface starts with default settings, so the base font's size, spacing
    // and underline are copied over.
    juce::Font bold (boldFace);
    bold.setHeight (base.getHeight());
    bold.setHorizontalScale (base.getHorizontalScale());
    bold.setExtraKerningFactor (base.getExtraKerningFactor());
    bold.setUnderline (base.isUnderlined());
    return bold;
}

MarkupParseState::MarkupParseState (juce::Font font, juce::Colour colour)
    : baseFont (std::move (font)), defaultColour (colour)
{
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);
    text.setLineSpacing (0.0f);
}

void MarkupParseState::appendRun (const MarkupBytes& bytes, size_t from, size_t to)
{
    if (to <= from)
        return;

    // The style is read at the moment of appending, so callers must append pending text before
    // they change bold or colour.
    text.append (bytes.slice (from, to), bold ? makeMarkupBoldFont (baseFont) : baseFont,
                 hasSpanColour ? spanColour : defaultColour);
}

std::optional<MarkupTag> readMarkupTag (const MarkupBytes& bytes, size_t p, size_t e)
{
    if (p + 1 >= e || ! bytes.pairAt (p, '[') || bytes.size - p < 4)
        return std::nullopt;

    const auto close = findPair (bytes, p + 2, ']');
    // A closing pair that ends beyond the range does not count. "[[]]" at 0 does form a tag, with
    // empty inner text [2, 2) and end 4.
    if (close == std::string::npos || close + 2 > e)
        return std::nullopt;

    return MarkupTag { p + 2, close, close + 2 };
}

// Walks tag by tag from q. Empty tags and unknown names are skipped as text; the first closing tag
// with a name, or the first valid colour, decides the result. Running out of tags gives
// Kind::none.
MarkupSpanEnd findMarkupSpanEnd (const MarkupBytes& bytes, size_t q, size_t e, const juce::String& key)
{
    for (;;)
    {
        if (q >= e)
            return {};

        const auto open = findPair (bytes, q, '[');
        if (open == std::string::npos || open >= e)
            return {};

        const auto tag = readMarkupTag (bytes, open, e);
        if (! tag)
            return {};

        q = tag->end;
        const auto inner = innerText (bytes, *tag);

        if (inner.isEmpty())
            continue;

        if (! inner.startsWithChar ('/'))
        {
            // Spans do not nest, so another colour tag before the closing one breaks the span.
            if (parseMarkupColour (inner))
                return { MarkupSpanEnd::Kind::broken, 0, tag->end };

            continue;
        }

        const auto name = inner.substring (1).trim().toLowerCase();
        if (name.isEmpty())
            continue;

        // The written names are compared, not the colours: "[[leftchannel]]" is not closed by
        // "[[/controlactive]]", though both show the same colour.
        if (name == key)
            return { MarkupSpanEnd::Kind::closed, open, tag->end };

        return { MarkupSpanEnd::Kind::broken, 0, tag->end };
    }
}

void parseMarkupRange (const MarkupBytes& bytes, size_t start, size_t end, MarkupParseState& state, bool spansAllowed)
{
    // The pending run is always the bytes from pendingStart up to p.
    auto p = start;
    auto pendingStart = start;

    // Must run while p still stands at the marker, or the marker itself would be shown.
    const auto flush = [&] {
        state.appendRun (bytes, pendingStart, p);
        pendingStart = p;
    };

    while (p < end)
    {
        if (p + 1 >= end)
        {
            ++p;
            continue;
        }

        if (bytes.pairAt (p, '*'))
        {
            // A closing marker is required just when bold starts; while bold is on, the next "**"
            // ends it.
            if (! state.bold)
            {
                // pairAt has ensured that p + 2 is at most bytes.size, so the unsigned subtraction
                // cannot wrap.
                const auto closing = bytes.size - (p + 2) >= 2 ? findPair (bytes, p + 2, '*') : std::string::npos;
                if (closing == std::string::npos || closing >= end)
                {
                    p = end;   // no closing marker: the rest of the range is plain text
                    break;
                }
            }

            // In "a**b**c" this appends "a" before bold goes on and "b" before it goes off.
            flush();
            state.bold = ! state.bold;
            p += 2;
            pendingStart = p;
            continue;
        }

        if (bytes.pairAt (p, '['))
        {
            const auto tag = readMarkupTag (bytes, p, end);
            if (! tag)
            {
                p = end;
                break;
            }

            const auto inner = innerText (bytes, *tag);
            if (! spansAllowed || inner.isEmpty() || inner.startsWithChar ('/'))
            {
                // Moving p but not pendingStart keeps the tag in the pending run, so it appears as
                // written.
                p = tag->end;
                continue;
            }

            const auto colour = parseMarkupColour (inner);
            if (! colour)
            {
                p = tag->end;
                continue;
            }

            // Text before the tag keeps the outer colour, and pendingStart now stands at the tag.
            flush();
            const auto spanEnd = findMarkupSpanEnd (bytes, tag->end, end, inner.trim().toLowerCase());

            switch (spanEnd.kind)
            {
                case MarkupSpanEnd::Kind::closed:
                {
                    const auto savedColour = state.spanColour;
                    const auto savedHasColour = state.hasSpanColour;
                    state.spanColour = *colour;
                    state.hasSpanColour = true;
                    // Passing false stops colour tags from opening a span in here, so the
                    // recursion goes one level deep.
                    parseMarkupRange (bytes, tag->end, spanEnd.closeStart, state, false);
                    state.spanColour = savedColour;
                    state.hasSpanColour = savedHasColour;
                    p = spanEnd.resumeAt;
                    break;
                }

                case MarkupSpanEnd::Kind::none:
                    // The rest is one plain run, with any "**" in it shown as written; nothing is
                    // left to flush.
                    state.appendRun (bytes, p, end);
                    return;

                case MarkupSpanEnd::Kind::broken:
                    // The opening tag, the text and the tag that broke the span are appended as
                    // written, and normal parsing resumes just past them.
                    state.appendRun (bytes, p, spanEnd.resumeAt);
                    p = spanEnd.resumeAt;
                    break;
            }

            pendingStart = p;
            continue;
        }

        ++p;
    }

    flush();
}

juce::AttributedString parseMarkup (const juce::String& markup, const juce::Font& font, juce::Colour colour)
{
    MarkupParseState state (font, colour);
    // These bytes point into markup, which must stay unchanged and alive during the parse.
    const MarkupBytes bytes (markup);
    parseMarkupRange (bytes, 0, bytes.size, state, true);
    return state.text;
}
} // namespace TessvaneDSP
