/*
 * Checks how rich text markup becomes coloured and bold runs, and how the component showing it
 * rebuilds, lays out and paints them. The parser cases go through parse, which turns the
 * attributed string into a list of StyledRun values, so one comparison covers text, weight and
 * colour. The component cases need no window: they set properties, read the rebuild count and
 * layout state, and paint into an image whose pixels are then examined.
 */
#include "ui_kit/Fonts.h"
#include "ui_kit/Palette.h"
#include "ui_kit/RichTextComponent.h"
#include "ui_kit/RichTextMarkup.h"

#include "tests/support/TypefaceNames.h"

#include <gtest/gtest.h>

using namespace TessvaneDSP;

namespace
{
    constexpr juce::uint32 plainArgb = 0xffe8eaed;   // the default colour the cases use

    struct StyledRun
    {
        juce::String text;
        bool bold;
        juce::uint32 argb;

        bool operator== (const StyledRun& other) const
        {
            return text == other.text && bold == other.bold && argb == other.argb;
        }
    };

    // Google Test finds this through the type's namespace and uses it in failure messages. Line
    // feeds are printed as an escape so a run stays on one line.
    std::ostream& operator<< (std::ostream& os, const StyledRun& r)
    {
        return os << "{\"" << r.text.replace ("\n", "\\n") << "\", " << (r.bold ? "bold" : "regular") << ", "
                  << juce::String::toHexString ((juce::int64) r.argb) << "}";
    }

    // The style flag alone is not enough: a separately embedded bold face can carry its weight in
    // the typeface name, as "Montserrat Bold" does.
    bool isBold (const juce::Font& font)
    {
        return font.isBold() || fullTypefaceName (font).containsIgnoreCase ("Bold");
    }

    // Neighbouring attributes are not merged, so the expected lists also fix where the parser
    // splits the text.
    std::vector<StyledRun> runsOf (const juce::AttributedString& text)
    {
        std::vector<StyledRun> runs;
        for (int i = 0; i < text.getNumAttributes(); ++i)
        {
            const auto& a = text.getAttribute (i);
            runs.push_back ({ text.getText().substring (a.range.getStart(), a.range.getEnd()), isBold (a.font),
                              a.colour.getARGB() });
        }
        return runs;
    }

    std::vector<StyledRun> parse (const juce::String& markup)
    {
        return runsOf (parseMarkup (markup, makeFont (18.0f), juce::Colour (plainArgb)));
    }

    // The literals go through fromUTF8 because some cases hold letters outside ASCII, such as the
    // last row of the table.
    StyledRun regular (const char* text, juce::uint32 argb = plainArgb) { return { juce::String::fromUTF8 (text), false, argb }; }
    StyledRun bold (const char* text, juce::uint32 argb = plainArgb)    { return { juce::String::fromUTF8 (text), true, argb }; }
}

TEST (UiKitRichTextMarkup, ParsesBoldAndColourSpansAndShowsBrokenMarkupAsWritten)
{
    constexpr juce::uint32 accent = 0xffcc731a, error = 0xffcc3333;

    struct Case
    {
        const char* markup;
        std::vector<StyledRun> runs;
    };

    // Six hex digits get full alpha, so 112233 becomes 0xff112233, while eight bring their own, as
    // in 0x80112233. Tag names match whatever their case or surrounding spaces. Outside a span, a
    // ** without its partner stays in the text and leaves the colour tags after it as written too.
    const Case cases[] = {
        { "", {} },
        { "no markup at all", { regular ("no markup at all") } },
        { "a*b * c", { regular ("a*b * c") } },
        { "a **bold** word", { regular ("a "), bold ("bold"), regular (" word") } },
        { "line one\nline **two**\r\nthree", { regular ("line one\nline "), bold ("two"), regular ("\r\nthree") } },
        { "a **open and [[accentColour]]x[[/accentColour]]", { regular ("a **open and [[accentColour]]x[[/accentColour]]") } },
        { "x [[errorColour]]red[[/errorColour]] y", { regular ("x "), regular ("red", error), regular (" y") } },
        { "[[#80112233]]c[[/#80112233]]", { regular ("c", 0x80112233) } },
        { "[[112233]]c[[/112233]]", { regular ("c", 0xff112233) } },
        { "[[ accentColour ]]c[[/ ACCENTCOLOUR ]]!", { regular ("c", accent), regular ("!") } },
        { "[[nocolour]]t[[/nocolour]]", { regular ("[[nocolour]]t[[/nocolour]]") } },
        { "[[12345]]t[[/12345]]", { regular ("[[12345]]t[[/12345]]") } },
        // Spans do not nest: a second colour tag breaks the first, and what follows is plain.
        { "[[accentColour]]a [[errorColour]]b[[/errorColour]] c[[/accentColour]]",
          { regular ("[[accentColour]]a [[errorColour]]b[[/errorColour]] c[[/accentColour]]") } },
        { "[[accentColour]]a[[/errorColour]]b", { regular ("[[accentColour]]a[[/errorColour]]b") } },
        { "[[accentColour]]open to the end", { regular ("[[accentColour]]open to the end") } },
        { "a [[accent b", { regular ("a [[accent b") } },
        { "[[]] [[/]] [[/errorColour]] stray", { regular ("[[]] [[/]] [[/errorColour]] stray") } },
        // Tags that are not colours are skipped while a span looks for its end.
        { "[[accentColour]]a[[note]]b[[/]]c[[/accentColour]]", { regular ("a[[note]]b[[/]]c", accent) } },
        // Bold is not saved around a span.
        { "**bold [[accentColour]]in** span[[/accentColour]] after",
          { bold ("bold "), bold ("in", accent), regular (" span", accent), regular (" after") } },
        // Bold opened inside a span must close inside it.
        { "[[accentColour]]**x[[/accentColour]]**", { regular ("**x", accent), regular ("**") } },
        { "über **fett** ñ", { regular ("über "), bold ("fett"), regular (" ñ") } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parse (juce::String::fromUTF8 (c.markup)), c.runs) << c.markup;
}

TEST (UiKitRichTextMarkup, ColourNamesAnyCaseAndSixOrEightHexDigits)
{
    struct Case
    {
        const char* text;
        // Optional, because 0 is a valid result: 00000000 is fully transparent black, not a
        // failure.
        std::optional<juce::uint32> argb;
    };

    // Refused are seven digits, a second #, a letter beyond F and the 0x prefix, whose x is no hex
    // digit even though the text is eight characters long.
    const Case cases[] = {
        { "accentColour", 0xffcc731a },   { " ERRORCOLOUR ", 0xffcc3333 }, { "stereoCenter", 0xffffffff },
        { "hotColour", 0xffcc731a },      { "coldcolour", 0xff338ce6 },    { "#cc3333", 0xffcc3333 },
        { "CC3333", 0xffcc3333 },         { "#80112233", 0x80112233 },     { "00000000", 0x00000000 },
        { "", std::nullopt },             { "   ", std::nullopt },          { "12345", std::nullopt },
        { "#1234567", std::nullopt },     { "##112233", std::nullopt },    { "gg1122", std::nullopt },
        { "textMuted", std::nullopt },    { "0x112233", std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto colour = parseMarkupColour (c.text);
        // Stops the test on a mismatch, so the expected value below is read only when it exists.
        ASSERT_EQ (colour.has_value(), c.argb.has_value()) << c.text;
        if (colour)
            EXPECT_EQ (colour->getARGB(), *c.argb) << c.text;
    }

    EXPECT_EQ (getMarkupColourTable().size(), 24u);
}

TEST (UiKitRichTextMarkup, BoldRunsUseTheEmbeddedBoldFace)
{
    const auto base = makeFont (18.0f);
    const auto boldFont = makeMarkupBoldFont (base);
    EXPECT_EQ (fullTypefaceName (boldFont), "Montserrat Bold");
    EXPECT_EQ (boldFont.getHeight(), 18.0f);
    // At equal height the bold glyphs are wider, so text has to be measured with the bold font and
    // not with its base.
    EXPECT_GT (boldFont.getStringWidthFloat ("library rooms"), base.getStringWidthFloat ("library rooms"));

    // A font that is not the kit's own is made bold the ordinary way.
    EXPECT_TRUE (makeMarkupBoldFont (juce::Font (14.0f)).isBold());
}

TEST (UiKitRichTextComponent, RebuildsOnlyOnChangeAndLaysOutAgainAfterAResize)
{
    RichTextComponent text;
    EXPECT_EQ (text.getRebuildCount(), 0);

    // Of these four calls just one may rebuild: repeating the text, or setting a font and colour
    // the component is expected to hold already, must not count. The three attributes are "A ",
    // "help" and " text".
    text.setText ("A **help** text");
    text.setText ("A **help** text");
    text.setFont (juce::Font (14.0f));
    text.setTextColour (juce::Colours::white);
    EXPECT_EQ (text.getRebuildCount(), 1);
    EXPECT_EQ (text.getAttributedText().getNumAttributes(), 3);

    text.setTextColour (Palette::textPrimary);
    EXPECT_EQ (text.getRebuildCount(), 2);

    text.setSize (200, 100);
    text.layoutForWidth (200);
    EXPECT_FALSE (text.isLayoutStale());
    const auto oneLine = text.getLayout().getHeight();
    EXPECT_GT (oneLine, 0.0f);

    // Narrower: more lines, so a taller layout the owner sizes the component by.
    text.layoutForWidth (40);
    EXPECT_GT (text.getLayout().getHeight(), oneLine);

    // Resizing marks the layout stale without redoing it; the paint below brings it to width 300.
    text.setSize (300, 100);
    EXPECT_TRUE (text.isLayoutStale());

    juce::Image image (juce::Image::ARGB, 300, 100, true);
    juce::Graphics g (image);
    text.paint (g);
    EXPECT_EQ (text.getLayoutWidth(), 300);
    EXPECT_FALSE (text.isLayoutStale());

    // A zero-width component lays its text out at width 1.
    text.setSize (0, 100);
    text.paint (g);
    EXPECT_EQ (text.getLayoutWidth(), 1);
}

TEST (UiKitRichTextComponent, PaintsASpanInExactlyItsColour)
{
    RichTextComponent text;
    // Tall glyphs have stems wide enough for fully covered pixels. Edge pixels are blended with
    // the black background and would not equal the span's colour.
    text.setFont (makeFont (48.0f));
    text.setTextColour (juce::Colours::white);
    text.setText ("[[errorColour]]IIII[[/errorColour]] **IIII**");
    text.setSize (400, 80);

    juce::Image image (juce::Image::ARGB, 400, 80, true);
    {
        // The inner scope ends the Graphics object before the pixels are read, so the drawing is
        // finished by then.
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        text.paint (g);
    }

    // The first glyph stem of the span starts a few pixels in; a row through the middle of the
    // text crosses solid stems in the span's colour, and white ones after it.
    const auto y = juce::roundToInt (text.getLayout().getLine (0).ascent * 0.6f);
    auto sawError = false, sawWhite = false, sawErrorAfterWhite = false;
    for (int x = 0; x < 400; ++x)
    {
        const auto argb = image.getPixelAt (x, y).getARGB();
        // Scanning left to right, white marks the start of the bold part; an error-coloured pixel
        // after it would mean the span's colour ran on past its end tag.
        sawErrorAfterWhite = sawErrorAfterWhite || (sawWhite && argb == 0xffcc3333);
        sawError = sawError || argb == 0xffcc3333;
        sawWhite = sawWhite || argb == 0xffffffff;
    }

    EXPECT_TRUE (sawError);
    EXPECT_TRUE (sawWhite);
    EXPECT_FALSE (sawErrorAfterWhite);
}
