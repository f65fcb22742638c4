/*
 * Pins down the base of the UI kit: panel scaling and painting, the palette, the embedded fonts
 * and the shared drawing helpers. Scaling is observed through a panel that counts its callbacks.
 * Drawing is checked by painting into an off-screen image and reading single pixels, at points
 * picked to lie inside one shape. The font and drawable tests also ask for missing or unusable
 * data, which must end in a fallback or a null result.
 */
#include "ui_kit/Fonts.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"
#include "ui_kit/TessvaneDSPPanel.h"

#include "tests/support/TypefaceNames.h"

#include <gtest/gtest.h>

using namespace TessvaneDSP;

namespace
{
    // Counts how often a panel is told of a new scale and how often it is laid out. The overrides
    // do not pass the calls on to the base class.
    struct CountingPanel : TessvaneDSPPanel
    {
        void scaleChanged() override { ++scaleChanges; }
        void resized() override { ++layouts; }
        int scaleChanges = 0, layouts = 0;
    };

    // A child without a scale, which scaling the children has to pass over.
    struct PlainChild : juce::Component {};

    juce::Image render (int w, int h, std::function<void (juce::Graphics&)> painter)
    {
        // The last argument clears the image, so whatever the painter leaves alone stays
        // transparent, with alpha 0.
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        painter (g);
        // Image handles share their pixels, so the returned one shows what was drawn through g.
        return image;
    }

    bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
    {
        // Alpha is compared as well, so with a small tolerance a transparent pixel does not pass
        // for an opaque colour. The channels are bytes, but their difference is taken as int and
        // cannot wrap round.
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
    }
}

TEST (UiKitScale, TheSameScaleTwiceChangesNothingTheSecondTime)
{
    CountingPanel panel;
    panel.setScale (1.25f);
    EXPECT_EQ (panel.scaleChanges, 1);
    // The panel's size has not changed, so this layout has to come from setScale itself.
    EXPECT_EQ (panel.layouts, 1);

    panel.setScale (1.25f);
    EXPECT_EQ (panel.scaleChanges, 1);
    EXPECT_EQ (panel.layouts, 1);
    EXPECT_FLOAT_EQ (panel.scale, 1.25f);
}

TEST (UiKitScale, ScalingIncludingChildrenVisitsOnlyDirectKitChildren)
{
    // The parent is declared first and so destroyed last; addChildComponent does not take
    // ownership, and each child leaves its parent when it is destroyed.
    TessvaneDSPPanel outer;
    CountingPanel kitChild, alreadyScaled, grandchild;
    PlainChild plain;
    alreadyScaled.setScale (2.0f);
    // Clears the count from the setup call, so that a count after the outer call can come from
    // that call alone.
    alreadyScaled.scaleChanges = 0;

    // addChildComponent leaves a child invisible, so the scale has to reach hidden children as
    // well.
    outer.addChildComponent (kitChild);
    outer.addChildComponent (alreadyScaled);
    outer.addChildComponent (plain);
    kitChild.addChildComponent (grandchild);

    outer.setScaleIncludingChildren (2.0f);

    EXPECT_FLOAT_EQ (outer.scale, 2.0f);
    EXPECT_EQ (kitChild.scaleChanges, 1);
    EXPECT_EQ (alreadyScaled.scaleChanges, 0);
    // The outer call sets the scale of kitChild but does not go on to the children of kitChild, so
    // the grandchild keeps the initial 1.0.
    EXPECT_EQ (grandchild.scaleChanges, 0);
    EXPECT_FLOAT_EQ (grandchild.scale, 1.0f);
}

TEST (UiKitScale, PanelContentBoundsAtEveryZoom)
{
    struct Case { float scale; int padding; };
    // The padding is 8 times the scale, rounded to whole pixels: 8 x 0.85 = 6.8 gives 7. At that
    // scale a 200 x 100 panel has 186 x 86 left for its content.
    const Case cases[] = { { 0.85f, 7 }, { 1.0f, 8 }, { 1.25f, 10 }, { 1.5f, 12 }, { 2.0f, 16 } };

    for (const auto& c : cases)
    {
        TessvaneDSPPanel panel;
        panel.setScale (c.scale);
        panel.setSize (200, 100);
        EXPECT_EQ (panel.getContentBounds(), juce::Rectangle<int> (c.padding, c.padding, 200 - 2 * c.padding, 100 - 2 * c.padding))
            << c.scale;

        // Smaller than twice the padding: empty, at (p, p), never negative.
        panel.setSize (c.padding, 3);
        // At 0.85 the plain sums would be 7 - 14 = -7 wide and 3 - 14 = -11 high; both are held at
        // zero while the position stays at (7, 7).
        EXPECT_EQ (panel.getContentBounds(), juce::Rectangle<int> (c.padding, c.padding, 0, 0)) << c.scale;
    }
}

TEST (UiKitScale, PanelPaintsFillAndBorderOnlyWhenAsked)
{
    TessvaneDSPPanel panel;
    panel.setSize (40, 20);
    panel.setBackgroundColour (juce::Colour (0xff102030u));
    panel.setBorderColour (juce::Colour (0xffff0000u));

    // The snapshot paints the panel without a window. No border has been asked for, so the top row
    // must show the same fill as the centre.
    const auto plain = panel.createComponentSnapshot (panel.getLocalBounds());
    EXPECT_EQ (plain.getPixelAt (20, 10), juce::Colour (0xff102030u));
    EXPECT_EQ (plain.getPixelAt (20, 0), juce::Colour (0xff102030u));

    panel.setDrawBorder (true);
    panel.setFillBackground (false);
    const auto bordered = panel.createComponentSnapshot (panel.getLocalBounds());
    // Alpha 0 also needs the panel not to count as opaque, because JUCE takes the snapshot of an
    // opaque component without an alpha channel.
    EXPECT_EQ (bordered.getPixelAt (20, 10).getAlpha(), 0);
    // The wide tolerance allows for a border line that covers the top row in part: at half cover,
    // alpha is about 128, which is 127 short of 255. The next check still asks for visible red.
    EXPECT_TRUE (near (bordered.getPixelAt (20, 0), juce::Colour (0xffff0000u), 140)) << bordered.getPixelAt (20, 0).toString();
    EXPECT_GT (bordered.getPixelAt (20, 0).getRed(), 100);
}

TEST (UiKitPalette, NamedColoursAndTheirAliases)
{
    // Several names share one value, such as leftChannel and controlActive; each is held to its
    // own literal, so a change to a shared colour shows up in every row that uses it. textMuted
    // has the RGB of textSecondary, at alpha 0x99.
    struct Case { juce::Colour colour; juce::uint32 argb; const char* name; };
    const Case cases[] = {
        { Palette::textPrimary, 0xffe8eaed, "textPrimary" },         { Palette::textSecondary, 0xffb0b3b8, "textSecondary" },
        { Palette::textDisabled, 0xff5a5d63, "textDisabled" },       { Palette::accentColour, 0xffcc731a, "accentColour" },
        { Palette::errorColour, 0xffcc3333, "errorColour" },         { Palette::controlActive, 0xff338ce6, "controlActive" },
        { Palette::controlInactive, 0xff3d4450, "controlInactive" }, { Palette::controlHover, 0xff1a8cff, "controlHover" },
        { Palette::altBright, 0xffe6f2e6, "altBright" },             { Palette::backgroundMain, 0xff03080d, "backgroundMain" },
        { Palette::betaBackground, 0xff0c1218, "betaBackground" },   { Palette::panelBackground, 0xff07111a, "panelBackground" },
        { Palette::panelOutline, 0xff0a1926, "panelOutline" },       { Palette::leftChannel, 0xff338ce6, "leftChannel" },
        { Palette::rightChannel, 0xffcc731a, "rightChannel" },       { Palette::hotColour, 0xffcc731a, "hotColour" },
        { Palette::coldColour, 0xff338ce6, "coldColour" },           { Palette::meterMinValue, 0xff1f2f61, "meterMinValue" },
        { Palette::meterLowMid, 0xff338ce6, "meterLowMid" },         { Palette::meterHighMid, 0xff3399ff, "meterHighMid" },
        { Palette::meterMaxValue, 0xffff6611, "meterMaxValue" },     { Palette::stereoLeft, 0xff338ce6, "stereoLeft" },
        { Palette::stereoCenter, 0xffffffff, "stereoCenter" },       { Palette::stereoRight, 0xffcc731a, "stereoRight" },
        { Palette::textMuted, 0x99b0b3b8, "textMuted" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.colour.getARGB(), c.argb) << c.name;
        // Must stop the test on failure, since the next line uses the optional's value.
        ASSERT_TRUE (Palette::findByName (c.name).has_value()) << c.name;
        // Looked up in lower case, so the search has to ignore case.
        EXPECT_EQ (Palette::findByName (juce::String (c.name).toLowerCase())->getARGB(), c.argb) << c.name;
    }

    EXPECT_FALSE (Palette::findByName ("noSuchColour").has_value());
    // JUCE moves each channel towards 255 by dividing its distance by 1.2: 0x33 is 51, 204 / 1.2 =
    // 170, and 255 - 170 = 85, which is 0x55.
    EXPECT_EQ (Palette::controlActive.brighter (0.2f).getARGB(), 0xff559feau);
    // 0.3 x 255 = 76.5 must come out as 76 (0x4c), not 77.
    EXPECT_EQ (Palette::controlInactive.withAlpha (0.3f).getAlpha(), 0x4c);
}

TEST (UiKitFonts, TheThreeTypefacesLoadFromTheEmbeddedFonts)
{
    ASSERT_NE (getDefaultTypeface(), nullptr);
    ASSERT_NE (getMediumTypeface(), nullptr);
    ASSERT_NE (getTooltipTypeface(), nullptr);
    // The style is part of the name, so a face of the right family but the wrong weight fails.
    EXPECT_EQ (fullTypefaceName (getDefaultTypeface()), "Montserrat Regular");
    EXPECT_EQ (fullTypefaceName (getMediumTypeface()), "Montserrat Medium");
    EXPECT_EQ (fullTypefaceName (getTooltipTypeface()), "Roboto Mono Medium");

    // Made once and shared.
    EXPECT_EQ (getDefaultTypeface().get(), getDefaultTypeface().get());
}

TEST (UiKitFonts, FactoriesDrawInTheEmbeddedTypefaces)
{
    for (const auto& font : { makeFont (18.0f), makeNumericFont (14.0f), makeMediumFont (12.0f) })
        EXPECT_TRUE (fullTypefaceName (font).startsWith ("Montserrat ")) << fullTypefaceName (font);

    // Compares pointers, not names: the font must use the shared typeface object and not a second
    // face of the same name.
    EXPECT_EQ (makeMediumFont (12.0f).getTypefacePtr().get(), getMediumTypeface().get());
    EXPECT_FLOAT_EQ (makeFont (18.0f).getHeight(), 18.0f);
    EXPECT_FLOAT_EQ (makeNumericFont (20.0f).getHeight(), 20.0f);

    // Numbers stay in the embedded face (a feature-style name would make JUCE 7 drop it).
    EXPECT_EQ (makeNumericFont (14.0f).getTypefacePtr().get(), getDefaultTypeface().get());

    // JUCE keeps font heights between 0.1 and 10000, so zero and oversized requests end at those
    // limits.
    EXPECT_FLOAT_EQ (makeNumericFont (0.0f).getHeight(), 0.1f);
    EXPECT_FLOAT_EQ (makeNumericFont (50000.0f).getHeight(), 10000.0f);
    EXPECT_TRUE (makeFont (18.0f, juce::Font::underlined).isUnderlined());
    // Underlining is a property of the font, not another face, so asking for it must not lose the
    // embedded typeface.
    EXPECT_EQ (fullTypefaceName (makeFont (18.0f, juce::Font::underlined)), "Montserrat Regular");
}

TEST (UiKitFonts, MissingFontDataFallsBackToUsableFonts)
{
    EXPECT_EQ (loadEmbeddedTypeface ("NoSuchFont_ttf"), nullptr);
    // This resource has to exist for the check to mean more than the one before it: its bytes are
    // found but cannot be made into a typeface.
    EXPECT_EQ (loadEmbeddedTypeface ("uistrings_json"), nullptr) << "bytes that are no font";

    // The null typeface stands for a failed load. The requested height must survive the fallback.
    const auto text = makeFontOn (nullptr, 18.0f, juce::Font::plain);
    const auto numbers = makeNumericFontOn (nullptr, 14.0f);
    EXPECT_FLOAT_EQ (text.getHeight(), 18.0f);
    EXPECT_FLOAT_EQ (numbers.getHeight(), 14.0f);
    // Numbers fall back to a monospaced face, so that digits keep one width.
    EXPECT_EQ (numbers.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_NE (text.getTypefacePtr(), nullptr);
    EXPECT_GT (text.getStringWidthFloat ("Lumisca"), 0.0f);
}

TEST (UiKitPainting, DropdownFieldChevronDimsWhenDisabled)
{
    const auto paintField = [] (bool enabled) {
        return render (100, 30, [enabled] (juce::Graphics& g) {
            drawDropdownField (g, { 0.0f, 0.0f, 100.0f, 30.0f }, 3.0f, 20.0f, false, enabled);
        });
    };

    // Chevron centre: x = w - a + 0.4 a = 88, just above the vertical centre.
    const auto bright = paintField (true).getPixelAt (88, 14);
    // The same pixel in the same geometry, so the enabled flag alone makes the difference. With w
    // = 100 and a = 20, x is 100 - 20 + 8 = 88.
    const auto dim = paintField (false).getPixelAt (88, 14);
    EXPECT_GT (bright.getBrightness(), dim.getBrightness() + 0.2f);
    // Well to the left of the chevron, where just the field's fill shows.
    EXPECT_TRUE (near (paintField (true).getPixelAt (40, 15), Palette::backgroundMain));
}

TEST (UiKitPainting, TickBoxColoursFollowTheState)
{
    struct Case { bool ticked, enabled, highlighted; juce::Colour fill; };
    // The fill depends on the tick first: an unticked box shows the background. A ticked one takes
    // the active colour, the hover colour when highlighted, or the disabled text colour when not
    // enabled.
    const Case cases[] = {
        { true, true, false, Palette::controlActive },
        { true, true, true, Palette::controlHover },
        { true, false, false, Palette::textDisabled },
        { false, true, false, Palette::backgroundMain },
    };

    for (const auto& c : cases)
    {
        const auto image = render (40, 40, [&] (juce::Graphics& g) {
            paintTickBox (g, { 0.0f, 0.0f, 40.0f, 40.0f }, c.ticked, c.enabled, c.highlighted, 1.0f);
        });
        // A point of the box that neither the outline nor the tick covers.
        EXPECT_TRUE (near (image.getPixelAt (30, 32), c.fill)) << c.ticked << c.enabled << c.highlighted;
    }

    // The tick passes through (0.42, 0.86) of the inner box: (2 + 0.42 x 36, 2 + 0.86 x 36).
    const auto ticked = render (40, 40, [] (juce::Graphics& g) {
        paintTickBox (g, { 0.0f, 0.0f, 40.0f, 40.0f }, true, true, false, 1.0f);
    });
    EXPECT_GT (ticked.getPixelAt (17, 32).getBrightness(), 0.8f);
}

TEST (UiKitPainting, RecolouringReplacesOnlyBlack)
{
    // Two squares side by side, black on the left and the accent colour on the right.
    const char* svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 2"><rect width="2" height="2" fill="#000000"/><rect x="2" width="2" height="2" fill="#cc731a"/></svg>)";
    auto drawable = drawableFromData (svg, std::strlen (svg));
    ASSERT_NE (drawable, nullptr);
    auto copy = recolouredCopy (drawable.get(), juce::Colours::black, Palette::textPrimary);

    // Stretched tenfold, the squares meet at x = 20. The pixels read at x = 10 and x = 30 are far
    // from any smoothed edge, so the colours can be compared exactly.
    const auto image = render (40, 20, [&] (juce::Graphics& g) {
        copy->drawWithin (g, { 0.0f, 0.0f, 40.0f, 20.0f }, juce::RectanglePlacement::stretchToFit, 1.0f);
    });
    EXPECT_EQ (image.getPixelAt (10, 10), Palette::textPrimary);
    EXPECT_EQ (image.getPixelAt (30, 10), Palette::accentColour);

    // Null in gives null out, so a drawable that failed to load can be passed on unchecked; the
    // caller must then test the copy.
    EXPECT_EQ (recolouredCopy (nullptr, juce::Colours::black, juce::Colours::white), nullptr);
    EXPECT_EQ (drawableFromData (nullptr, 10), nullptr);
    EXPECT_EQ (loadEmbeddedDrawable ("no_such_svg"), nullptr);
}
