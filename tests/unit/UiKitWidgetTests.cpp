/*
 * Checks the drawing, geometry and state of the kit's buttons, knobs, meters, icons and
 * look-and-feel classes without opening a window. Most drawing cases set a size and state, render
 * the component through snapshot and sample single pixels, so their coordinates depend on the
 * sizes set just before. Components driven by a timer have it stopped first and are then advanced
 * by calling timerCallback directly, which makes tick counts exact. Several cases read public
 * fields such as heldPeak, angle or valueLabel, so renaming these or changing their units breaks
 * the tests.
 */
#include "BinaryData.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/FrequencyColourMap.h"
#include "ui_kit/HideIconComponent.h"
#include "ui_kit/LoadingSpinner.h"
#include "ui_kit/LockIcon.h"
#include "ui_kit/Palette.h"
#include "ui_kit/TessvaneDSPLogo.h"
#include "ui_kit/TessvaneDSPLookAndFeel.h"
#include "ui_kit/TessvaneDSPMeter.h"
#include "ui_kit/TessvaneDSPMeterScale.h"
#include "ui_kit/TessvaneDSPRadioButton.h"
#include "ui_kit/TessvaneDSPRotarySlider.h"
#include "ui_kit/TessvaneDSPToggleButton.h"
#include "ui_kit/TessvaneDSPTooltipLookAndFeel.h"

#include "tests/support/TypefaceNames.h"

#include <gtest/gtest.h>

using namespace TessvaneDSP;

namespace
{
    // Alpha is ignored, so a transparent pixel can match on its colour channels alone. The channel
    // values widen to int before the subtraction, so differences may be negative.
    bool nearRgb (juce::Colour a, juce::Colour b, int tolerance = 3)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // A scale of 1.0 keeps image pixels equal to component coordinates. For a component that is
    // not opaque, alpha 0 means nothing was painted there.
    juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

    // Keeps the indices in the order they arrive, so a test can compare the whole history and
    // notice an extra call as well as a missing one.
    struct RecordingListener : TessvaneDSPRadioButton::Listener
    {
        void radioButtonSelectionChanged (TessvaneDSPRadioButton* b, int index) override
        {
            calls.push_back (index);
            EXPECT_NE (b, nullptr);
        }
        std::vector<int> calls;
    };

    // A solid black square filling its view box: a sample anywhere inside the drawn icon hits ink,
    // and black shows that no recolouring took place.
    const char* squareSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10" fill="#000000"/></svg>)";
}

//==============================================================================
TEST (UiKitRadioButton, MapsWholePixelsToSegments)
{
    TessvaneDSPRadioButton radio;
    radio.setOptions ({ "A", "B", "C" });
    radio.setSize (100, 30);

    // Three options share 100 px, 33.33 each. Pixel 33 gives 33 * 3 / 100 = 0.99, still option 0,
    // and 34 gives 1.02, option 1. Positions outside the component clamp to the nearest end.
    struct Case { int x, option; };
    for (const auto& c : { Case { 0, 0 }, Case { 33, 0 }, Case { 34, 1 }, Case { 66, 1 }, Case { 67, 2 }, Case { 99, 2 },
                           Case { -5, 0 }, Case { 250, 2 } })
        EXPECT_EQ (radio.optionAtX (c.x), c.option) << c.x;

    // Without options there is nothing to clamp to, so the result is -1.
    radio.setOptions ({});
    EXPECT_EQ (radio.optionAtX (10), -1);
}

TEST (UiKitRadioButton, SelectionNotifiesListenersOnlyForARealChange)
{
    TessvaneDSPRadioButton radio;
    RecordingListener first, second;
    radio.addListener (&first);
    radio.addListener (&second);
    radio.setOptions ({ "Off", "Zero", "Input", "Dry" });

    // Six calls, two notifications. The silent move to 1 still changes the selection, which is why
    // the later move to 3 counts as a change.
    radio.setSelectedIndex (2, juce::sendNotification);
    radio.setSelectedIndex (2, juce::sendNotification);          // unchanged
    radio.setSelectedIndex (5, juce::sendNotification);          // out of range
    radio.setSelectedIndex (-1, juce::sendNotification);
    radio.setSelectedIndex (1, juce::dontSendNotification);
    radio.setSelectedIndex (3, juce::sendNotificationAsync);     // still called at once

    EXPECT_EQ (first.calls, (std::vector<int> { 2, 3 }));
    EXPECT_EQ (second.calls, (std::vector<int> { 2, 3 }));
    EXPECT_EQ (radio.getSelectedIndex(), 3);

    radio.removeListener (&second);
    // The old selection, 3, does not exist among two options, so it falls back to 0. That reset is
    // silent: the next call brings the first listener from two entries to three.
    radio.setOptions ({ "X", "Y" });
    EXPECT_EQ (radio.getSelectedIndex(), 0);
    radio.setSelectedIndex (1, juce::sendNotification);
    EXPECT_EQ (first.calls.size(), 3u);
    EXPECT_EQ (second.calls.size(), 2u);
    // The listeners are declared after the radio button and are destroyed before it, so they are
    // unregistered while still alive.
    radio.removeListener (&first);
}

TEST (UiKitRadioButton, SelectedSegmentIsFilledAndIconsAreRecoloured)
{
    TessvaneDSPRadioButton radio;
    radio.setOptions ({ "", "", "" });
    std::vector<std::unique_ptr<juce::Drawable>> icons;
    for (int i = 0; i < 3; ++i)
        icons.push_back (juce::Drawable::createFromImageData (squareSvg, std::strlen (squareSvg)));
    // Ownership of the drawables moves into the button; the local vector is not used again.
    radio.setOptionIcons (std::move (icons));
    radio.setSelectedIndex (1, juce::dontSendNotification);
    // 90 px over three options makes each segment 30 px wide, with centres at x = 15, 45 and 75.
    radio.setSize (90, 30);

    const auto image = snapshot (radio);
    // Segment 1 spans 30..60; its icon box is reduced by 4 px, so (32, 15) is fill, not icon.
    EXPECT_TRUE (nearRgb (image.getPixelAt (45, 2), Palette::controlActive, 24)) << image.getPixelAt (45, 2).toString();
    EXPECT_GT (image.getPixelAt (45, 15).getBrightness(), 0.95f) << "selected icon drawn white";
    EXPECT_TRUE (nearRgb (image.getPixelAt (15, 15), Palette::textPrimary, 6)) << "other icons in textPrimary";
    // Unselected segments have no fill: only the drop shadow (black at 0.3) shows there.
    EXPECT_NEAR (image.getPixelAt (63, 27).getAlpha(), 0x4c, 3);
    // Brightness alone would also pass for an unpainted pixel, so the alpha check above is what
    // proves the shadow: 0.3 * 255 = 76.5, about 0x4c.
    EXPECT_LT (image.getPixelAt (63, 27).getBrightness(), 0.05f);
}

//==============================================================================
TEST (UiKitToggleButton, BodyFollowsTheStateAndGradientMode)
{
    TessvaneDSPToggleButton button;
    button.setSize (60, 30);

    auto image = snapshot (button);
    EXPECT_TRUE (nearRgb (image.getPixelAt (30, 26), Palette::backgroundMain, 4));

    button.setToggleState (true, juce::dontSendNotification);
    image = snapshot (button);
    EXPECT_TRUE (nearRgb (image.getPixelAt (30, 26), Palette::controlActive, 12)) << image.getPixelAt (30, 26).toString();

    // Mode 2 runs from the right channel's colour on the left through white to the left channel's.
    button.setGradientMode (2);
    image = snapshot (button);
    // Just the order of the channels is compared at the ends, so the exact stereo colours can
    // change as long as the left stays reddish and the right bluish.
    EXPECT_GT (image.getPixelAt (4, 26).getRed(), image.getPixelAt (4, 26).getBlue());
    EXPECT_GT (image.getPixelAt (56, 26).getBlue(), image.getPixelAt (56, 26).getRed());
    EXPECT_GT (image.getPixelAt (30, 26).getBrightness(), 0.9f);

    // The last argument turns the gradient vertical, so it runs from the top of the rectangle, y =
    // 0, to its bottom, y = 30, with white half way.
    const auto vertical = TessvaneDSPToggleButton::makeStereoGradient (3, { 0.0f, 0.0f, 60.0f, 30.0f }, true);
    ASSERT_TRUE (vertical.has_value());
    EXPECT_FLOAT_EQ (vertical->point1.y, 0.0f);
    EXPECT_FLOAT_EQ (vertical->point2.y, 30.0f);
    EXPECT_EQ (vertical->getColourAtPosition (0.5), juce::Colours::white);
    // Mode 0 means no gradient; the empty optional lets a caller tell that apart from a gradient
    // to fill with.
    EXPECT_FALSE (TessvaneDSPToggleButton::makeStereoGradient (0, {}, false).has_value());
}

TEST (UiKitToggleButton, AnOnlyIconIsShownInBothStatesInTheStateColour)
{
    TessvaneDSPToggleButton button;
    button.setIcons (juce::Drawable::createFromImageData (squareSvg, std::strlen (squareSvg)), nullptr);
    button.setSize (60, 34);   // content 44 x 26; the default 26 px icon box is centred in it

    // Takes a new snapshot on each call, so the same expression can be checked again after every
    // change of state.
    const auto centre = [&] { return snapshot (button).getPixelAt (30, 17); };
    EXPECT_TRUE (nearRgb (centre(), Palette::textSecondary)) << centre().toString();

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (nearRgb (centre(), Palette::textPrimary)) << centre().toString();

    // The button is still on here, so black instead of the state colour shows that this setting
    // wins over recolouring.
    button.setKeepIconColours (true);
    EXPECT_TRUE (nearRgb (centre(), juce::Colours::black)) << "kept colours: the icon stays black";
}

TEST (UiKitToggleButton, OnOffTextsAndIconBoxSizes)
{
    TessvaneDSPToggleButton button;
    button.setIcons (juce::Drawable::createFromImageData (squareSvg, std::strlen (squareSvg)), nullptr);
    button.setOnOffTexts ("Mono", "Pass");
    EXPECT_TRUE (button.useOnOffTexts);
    button.setIconSize (24.0f, 16.0f);
    button.setScale (2.0f);
    button.setSize (240, 68);

    // Where columns x0..x1 hold ink: pixels far from the body's colour in their row (left of
    // the content, at x = 8).
    const auto inkBounds = [] (const juce::Image& image, int x0, int x1)
    {
        // Sum of the three channel differences, from 0 to 765. The threshold of 120 below skips
        // light shading and faint antialiased edges.
        const auto distance = [] (juce::Colour a, juce::Colour b) {
            return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
        };
        juce::Rectangle<int> ink;
        // Four rows at the top and bottom are left out to keep the button's edge from counting as
        // ink. Column x1 itself is not scanned.
        for (int x = x0; x < x1; ++x)
            for (int y = 4; y < image.getHeight() - 4; ++y)
                if (distance (image.getPixelAt (x, y), image.getPixelAt (8, y)) > 120)
                    ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
        // Stays empty when no ink is found, and its zero width then fails the width checks.
        return ink;
    };

    // Content inset 16 x 8; the icon box is (24 + 10) x (16 + 10) times the scale: 68 x 52, so
    // the square icon is 52 x 52 centred in a 68 wide slot; the text follows 8 px after the slot.
    const auto font = makeFont (36.0f);
    // Starts at x = 92 and is 240 - 16 - 92 = 132 wide, ending at 224, the right inset. Its centre
    // is x = 158.
    const juce::Rectangle<int> textArea (16 + 68 + 8, 8, 240 - 16 - 92, 52);

    for (const auto on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);
        const auto image = snapshot (button);
        // The first argument of setOnOffTexts belongs to the on state, the second to the off
        // state.
        const juce::String text = on ? "Mono" : "Pass";

        const auto icon = inkBounds (image, 4, textArea.getX());
        // The 52 px icon has (68 - 52) / 2 = 8 px free on each side of its slot, which itself
        // starts at the inset of 16.
        EXPECT_NEAR (icon.getX(), 16 + 8, 1) << text;
        EXPECT_NEAR (icon.getWidth(), 52, 2) << text;
        EXPECT_NEAR (icon.getY(), 8, 1) << text;
        EXPECT_NEAR (icon.getHeight(), 52, 2) << text;

        // The state's text, centred in what the icon leaves: its ink spans about the text's
        // width in the button's font (side bearings trim a little). The font's metrics are the
        // system's (Windows sizes a font by its Windows line height, so text there is narrower).
        const auto width = font.getStringWidthFloat (text);
        const auto ink = inkBounds (image, textArea.getX(), 236);
        EXPECT_NEAR ((float) ink.getX() + (float) ink.getWidth() / 2.0f, (float) textArea.getCentreX(), 2.5f) << text;
        EXPECT_LE ((float) ink.getWidth(), width + 1.0f) << text;
        EXPECT_GE ((float) ink.getWidth(), width * 0.85f) << text;
    }
}

TEST (UiKitLockIcon, AlphaBecomesOpacityAndTheRecolouredCopyIsReused)
{
    // Each call draws into a fresh transparent image. The two draws below share one green and
    // differ in alpha, so anything kept from the first must not carry its opacity into the second.
    const auto draw = [] (juce::Colour colour) {
        juce::Image image (juce::Image::ARGB, 32, 32, true);
        juce::Graphics g (image);
        drawLockIcon (g, { 0.0f, 0.0f, 32.0f, 32.0f }, colour);
        return image;
    };

    // The padlock body fills the lower half of its 16 x 16 grid.
    const auto solid = draw (juce::Colour (0xff00ff00u)).getPixelAt (10, 26);
    // The 32 px area doubles the 16 x 16 grid, so pixel (10, 26) is grid point (5, 13), inside the
    // body.
    const auto half = draw (juce::Colour (0x8000ff00u)).getPixelAt (10, 26);
    EXPECT_EQ (solid.getAlpha(), 255);
    EXPECT_NEAR (half.getAlpha(), 128, 2);
    // getPixelAt undoes the premultiplied alpha, so a half transparent green still reads 255.
    EXPECT_EQ (half.getGreen(), 255);

    // A tiny area still draws (grown to 2 x 2).
    juce::Image tiny (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (tiny);
    drawLockIcon (g, { 2.0f, 2.0f, 0.0f, 0.0f }, juce::Colours::white);
    // Summing the alphas lets the ink land in any of the three sampled pixels.
    EXPECT_GT (tiny.getPixelAt (2, 2).getAlpha() + tiny.getPixelAt (1, 1).getAlpha() + tiny.getPixelAt (2, 1).getAlpha(), 0);
}

//==============================================================================
TEST (UiKitLookAndFeel, ColoursAndFontsFollowTheScale)
{
    TessvaneDSPLookAndFeel laf;
    EXPECT_EQ (laf.findColour (juce::ResizableWindow::backgroundColourId), Palette::backgroundMain);
    EXPECT_EQ (laf.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0x26338ce6u);
    EXPECT_EQ (laf.findColour (juce::Slider::rotarySliderOutlineColourId), Palette::controlInactive);

    juce::Label label ("l", "text");
    // The label's own height of 40 must not come through: the look-and-feel answers with 18 * 1.5
    // = 27.
    label.setFont (juce::Font (40.0f));
    laf.scale = 1.5f;
    EXPECT_FLOAT_EQ (laf.getLabelFont (label).getHeight(), 27.0f);
    EXPECT_EQ (fullTypefaceName (laf.getLabelFont (label)), "Montserrat Regular");

    int w = 0, h = 0;
    // The suggested height of 17 has no influence. At scale 1.5 an item is 32 * 1.5 = 48 high and
    // its text gets 50 * 1.5 = 75 px of extra width; a separator is 10 * 1.5 = 15 high.
    laf.getIdealPopupMenuItemSize ("Room", false, 17, w, h);
    EXPECT_EQ (h, 48);
    EXPECT_EQ (w, (int) std::ceil (laf.getPopupMenuFont().getStringWidthFloat ("Room")) + 75);
    laf.getIdealPopupMenuItemSize ({}, true, 17, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 15);
}

TEST (UiKitLookAndFeel, MenuSeparatorIsOneLineNearTheMiddle)
{
    TessvaneDSPLookAndFeel laf;
    juce::Image image (juce::Image::ARGB, 60, 10, true);
    juce::Graphics g (image);
    laf.drawPopupMenuItem (g, { 0, 0, 60, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr);

    // Checks all ten rows, so a line two pixels thick or blurred over neighbouring rows fails as
    // well as a misplaced one.
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ (image.getPixelAt (30, y).getAlpha() > 0, y == 4) << y;
    EXPECT_EQ (image.getPixelAt (2, 4).getAlpha(), 0) << "4 px clear at each side";
}

TEST (UiKitLookAndFeel, InactiveHighlightedItemHasNoHighlight)
{
    TessvaneDSPLookAndFeel laf;
    juce::Image image (juce::Image::ARGB, 120, 32, true);
    juce::Graphics g (image);
    // This call and the one below differ just in the active flag; both ask for a highlight. The
    // sample near the top right corner is away from the item's text.
    laf.drawPopupMenuItem (g, { 0, 0, 120, 32 }, false, false, true, false, false, "Item", {}, nullptr, nullptr);
    EXPECT_EQ (image.getPixelAt (110, 2).getAlpha(), 0);

    juce::Image active (juce::Image::ARGB, 120, 32, true);
    juce::Graphics g2 (active);
    laf.drawPopupMenuItem (g2, { 0, 0, 120, 32 }, false, true, true, false, false, "Item", {}, nullptr, nullptr);
    EXPECT_GT (active.getPixelAt (110, 2).getAlpha(), 0);
}

TEST (UiKitLookAndFeel, TickBoxDrawableSizes)
{
    // The side is 12 px times the scale, 15 at 1.25. At 0.01 that would be 0.12 px, so a minimum
    // of 1 keeps the image from being empty.
    for (const auto& [s, n] : { std::pair (0.01f, 1), std::pair (1.0f, 12), std::pair (1.25f, 15), std::pair (2.0f, 24) })
    {
        auto drawable = createTickBoxDrawable (true, s);
        auto* image = dynamic_cast<juce::DrawableImage*> (drawable.get());
        ASSERT_NE (image, nullptr);
        EXPECT_EQ (image->getImage().getWidth(), n) << s;
        EXPECT_EQ (image->getImage().getHeight(), n) << s;
    }
}

TEST (UiKitTooltip, BoundsStayInsideTheParentArea)
{
    TessvaneDSPTooltipLookAndFeel laf;
    const juce::Rectangle<int> parent (0, 0, 1000, 800);

    const auto shortTip = laf.getTooltipBounds ("Help", { 500, 400 }, parent);
    juce::AttributedString text;
    text.append ("Help", laf.getTooltipFont(), juce::Colours::black);
    juce::TextLayout layout;
    // Repeats the tooltip's own layout: 300 px maximum width less 8 px of padding leaves 292 for
    // text. The huge height means no limit.
    layout.createLayout (text, 292.0f, 10000000.0f);
    EXPECT_EQ (shortTip.getWidth(), 8 + (int) std::ceil (layout.getWidth()));
    EXPECT_EQ (shortTip.getX(), 500 - shortTip.getWidth() / 2);
    // Normally the tip sits 10 px above the pointer position and is centred on it.
    EXPECT_EQ (shortTip.getY(), 400 - shortTip.getHeight() - 10);

    // Centring would push these tips over the side, so they are held 5 px inside the parent: left
    // edge at 5, right edge at 1000 - 5 = 995.
    const auto nearLeft = laf.getTooltipBounds ("Help text", { 2, 400 }, parent);
    EXPECT_EQ (nearLeft.getX(), 5);
    const auto nearRight = laf.getTooltipBounds ("Help text", { 998, 400 }, parent);
    EXPECT_EQ (nearRight.getRight(), 995);
    // With 3 px above the pointer there is no room, so the tip goes 20 px below it instead: 3 + 20
    // = 23.
    const auto nearTop = laf.getTooltipBounds ("Help text", { 500, 3 }, parent);
    EXPECT_EQ (nearTop.getY(), 23);

    const auto longTip = laf.getTooltipBounds (juce::String::repeatedString ("word ", 80), { 500, 400 }, parent);
    EXPECT_LE (longTip.getWidth(), 300);
    EXPECT_GT (longTip.getHeight(), 3 * shortTip.getHeight());

    laf.scale = 2.0f;
    EXPECT_FLOAT_EQ (laf.getTooltipFont().getHeight(), 22.0f);
    EXPECT_EQ (fullTypefaceName (laf.getTooltipFont()), "Roboto Mono Medium");
}

//==============================================================================
TEST (UiKitRotarySlider, ValueTextTakesOverrideSpecialFunctionAndNumberInTurn)
{
    TessvaneDSPRotarySlider knob;
    knob.setRange (0.0, 100.0);
    knob.setValue (12.345, juce::dontSendNotification);
    knob.updateValueText();
    EXPECT_EQ (knob.valueLabel.getText(), "") << "nothing until the value row is shown";

    // From here on each setter must refresh the label by itself; the test makes no further call to
    // updateValueText.
    knob.showValueLabel();
    EXPECT_EQ (knob.valueLabel.getText(), "12.35");
    knob.setUnitSuffix ("ms");
    EXPECT_EQ (knob.valueLabel.getText(), "12.35 ms");
    knob.setDecimalPlaces (0);
    EXPECT_EQ (knob.valueLabel.getText(), "12 ms");
    // The function replaces the whole text, so neither the decimal places nor the suffix set
    // earlier are applied.
    knob.setDisplayTextFunction ([] (double v) { return "<" + juce::String (v, 1) + ">"; });
    EXPECT_EQ (knob.valueLabel.getText(), "<12.3>");
    // A special value outranks the function, but just while the knob stands on it: at 20.0 the
    // function's text returns.
    knob.setSpecialValueText (12.345, "off");
    EXPECT_EQ (knob.valueLabel.getText(), "off");
    knob.setValue (20.0, juce::sendNotificationSync);
    EXPECT_EQ (knob.valueLabel.getText(), "<20.0>");
    knob.setTextOverride (true, "--");
    EXPECT_EQ (knob.valueLabel.getText(), "--");
    // The value is 20.0 and not the special 12.345, so the off state here comes from the override.
    EXPECT_TRUE (knob.isOffState());
}

TEST (UiKitRotarySlider, TypedTextIsCutAtTheSuffixParsedAndClamped)
{
    TessvaneDSPRotarySlider knob;
    knob.setRange (1.0, 100.0);
    knob.setUnitSuffix ("ms");
    knob.showValueLabel();

    // Text without a number reads as 0 and is raised to the minimum of 1. In the last three rows
    // the expected value differs from the one before, so input that was merely ignored would be
    // noticed.
    struct Case { const char* typed; double value; };
    for (const auto& c : { Case { "12 ms", 12.0 }, Case { "12ms", 12.0 }, Case { " 40 ", 40.0 }, Case { "abc", 1.0 },
                           Case { "500 ms", 100.0 }, Case { "-3", 1.0 } })
    {
        // The synchronous notification stands in for the user finishing an edit, so the knob has
        // its new value before the next line.
        knob.valueLabel.setText (c.typed, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (knob.getValue(), c.value) << c.typed;
    }

    // A custom parser takes over the conversion from text: 7 becomes 14.
    knob.setTextParser ([] (const juce::String& t) { return t.getDoubleValue() * 2.0; });
    knob.valueLabel.setText ("7", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (knob.getValue(), 14.0);
}

TEST (UiKitRotarySlider, LowCutOffStateAndFrequencyColours)
{
    // The knobs and the expected colours below both read this map, so the test stops if it cannot
    // be loaded.
    ASSERT_TRUE (FrequencyColourMap::loadFromJson ("Lumisca Smooth"));

    TessvaneDSPRotarySlider knob;
    knob.setRange (20.0, 2000.0);
    knob.setFrequencyColours (20.0f, 2000.0f);
    knob.setSpecialValueText (20.0, "off");
    knob.setDecimalPlaces (0);
    knob.setUnitSuffix ("Hz");
    knob.showValueLabel();

    knob.setValue (20.0, juce::sendNotificationSync);
    EXPECT_EQ (knob.valueLabel.getText(), "off");
    // On its special value the knob is off and shows the inactive colour instead of the one mapped
    // to 20 Hz.
    EXPECT_EQ (knob.getFillColour(), Palette::controlInactive);
    EXPECT_EQ (knob.getHotFillColour(), Palette::controlInactive.brighter (0.15f));

    knob.setValue (30.0, juce::sendNotificationSync);
    EXPECT_EQ (knob.valueLabel.getText(), "30 Hz");
    const auto mapped = FrequencyColourMap::colourForFrequency (30.0f, 20.0f, 2000.0f);
    const auto fill = knob.getFillColour();
    // Brightness is lifted for dark colours, so the fill cannot be compared with the mapped colour
    // directly and just the hue is. The limit of 0.749 allows for 8-bit channels: 0.75 * 255
    // rounds to 191, and 191 / 255 is 0.74902.
    EXPECT_NEAR (fill.getHue(), mapped.getHue(), 0.01f);
    EXPECT_GE (fill.getBrightness(), 0.749f);
    EXPECT_EQ (fill.getAlpha(), 255);
    EXPECT_EQ (knob.getHotFillColour(), fill.brighter (0.3f));

    // Without the special value: 20 Hz is coloured (the map's 20 Hz, lifted to brightness 0.75).
    TessvaneDSPRotarySlider plain;
    plain.setRange (20.0, 2000.0);
    plain.setFrequencyColours (20.0f, 2000.0f);
    plain.setValue (20.0, juce::dontSendNotification);
    EXPECT_GE (plain.getFillColour().getBrightness(), 0.749f);
    EXPECT_NEAR (plain.getFillColour().getHue(), FrequencyColourMap::colourForFrequency (20.0f, 20.0f, 2000.0f).getHue(), 0.01f);
}

TEST (UiKitRotarySlider, ValueArcIsDrawnFromTheChosenEnd)
{
    // Builds a new knob on each call, so the fill direction of one check cannot leak into the
    // next.
    const auto arcPixelAtStart = [] (bool fromEnd, double value) {
        TessvaneDSPRotarySlider knob;
        knob.setRange (0.0, 1.0);
        knob.setValue (value, juce::dontSendNotification);
        if (fromEnd)
            knob.setFillFromEnd();
        knob.setSize (100, 100);
        const auto& geo = knob.getGeometry();
        EXPECT_FLOAT_EQ (geo.knobRadius, 0.0f) << "no value row: the paint fallback lays out";
        // Fallback: R = 100/2 - 8 = 42 about (50, 50); sample just past the start (225 degrees).
        const auto a = 3.926991f + 0.15f;
        const auto image = snapshot (knob);
        // Angles run clockwise from the top, hence plus sine for x and minus cosine for y. With a
        // = 4.077 this is pixel (16, 75), at the lower left.
        return image.getPixelAt (juce::roundToInt (50.0f + 42.0f * std::sin (a)), juce::roundToInt (50.0f - 42.0f * std::cos (a)));
    };

    // Half way, the arc covers the start of the track. When filling from the end, the ends swap
    // roles: a value of 0 gives the full arc and 1 gives none.
    EXPECT_TRUE (nearRgb (arcPixelAtStart (false, 0.5), Palette::controlActive, 30));
    EXPECT_LT (arcPixelAtStart (false, 0.0).getBlue(), 100) << "no arc at the minimum";
    EXPECT_LT (arcPixelAtStart (true, 1.0).getBlue(), 100) << "from the end: no arc at the maximum";
    EXPECT_TRUE (nearRgb (arcPixelAtStart (true, 0.0), Palette::controlActive, 30));
}

TEST (UiKitRotarySlider, LayoutAtEveryZoom)
{
    for (const auto s : { 0.85f, 1.0f, 1.25f, 1.5f, 2.0f })
    {
        TessvaneDSPRotarySlider knob;
        knob.setScale (s);
        knob.showValueLabel();
        knob.setBounds (0, 0, juce::roundToInt (100 * s), juce::roundToInt (120 * s));

        const auto& geo = knob.getGeometry();
        // Height left for the knob after the 4 px gap and the value row. At scale 1 that is 120 -
        // 28 = 92, less than the width of 100, so the knob radius is 92 / 2 - 14 = 32 and the arc
        // radius 38.
        const auto a = std::max (0.0f, 120.0f * s - (4.0f * s + (float) juce::roundToInt (24.0f * s)));
        // Rounding the component size moves the knob by less than a pixel.
        EXPECT_NEAR (geo.knobRadius, std::min (a, 100.0f * s) / 2.0f - 14.0f * s, 1.0f) << s;
        // These checks build on the radius the knob reports, so the rounding of the component size
        // does not affect them.
        EXPECT_FLOAT_EQ (geo.arcRadius, geo.knobRadius + 6.0f * s) << s;
        EXPECT_FLOAT_EQ (geo.trackWidth, 3.0f * s);
        EXPECT_EQ (knob.valueLabel.getHeight(), juce::roundToInt (24.0f * s)) << s;
        EXPECT_EQ (knob.valueLabel.getY(), juce::roundToInt (4.0f * s + geo.cy + geo.arcRadius)) << s;
        EXPECT_EQ (knob.valueLabel.getWidth(), juce::roundToInt (2.4f * geo.arcRadius)) << s;
    }

    TessvaneDSPRotarySlider limited;
    // A plain field, so it is set before setBounds runs the layout. The limit grows with the
    // scale: 60 * 2 = 120 across, a radius of 60, where the 400 px area alone would allow 144.
    limited.maxKnobDiameter = 60.0f;
    limited.setScale (2.0f);
    limited.showValueLabel();
    limited.setBounds (0, 0, 400, 400);
    EXPECT_FLOAT_EQ (limited.getGeometry().knobRadius, 60.0f);
}

TEST (UiKitRotarySlider, AccessoryIconOccupiesTheRingsTopRightQuadrant)
{
    int size = 0;
    // The call fills in size, so it has to come before size is used.
    const auto* bpm = BinaryData::getNamedResource ("bpm_svg", size);
    TessvaneDSPRotarySlider knob;
    knob.setAccessoryIcon (bpm, (size_t) size, 24.0f);
    EXPECT_TRUE (knob.hasAccessory);
    knob.showValueLabel();
    knob.setSize (110, 118);

    const auto& geo = knob.getGeometry();
    // The icon's square has its lower left corner on the knob's centre and reaches 16 px beyond
    // the arc. The centre is moved down to make room, leaving 2 px above the square.
    const auto v = 16.0f + geo.arcRadius;
    EXPECT_EQ (geo.accessoryBounds, juce::Rectangle<float> (geo.cx, geo.cy - v, v, v));
    EXPECT_FLOAT_EQ (geo.cy, 2.0f + 16.0f + geo.arcRadius);

    knob.setAccessoryIconColour (Palette::controlActive);
    EXPECT_EQ (knob.accessoryIconColour, Palette::controlActive);
    // Passing null removes the accessory: both the flag and the icon are cleared.
    knob.setAccessoryIcon (nullptr, 0, 24.0f);
    EXPECT_FALSE (knob.hasAccessory);
    EXPECT_EQ (knob.accessoryIcon, nullptr);
}

//==============================================================================
TEST (UiKitMeter, ClipsFromMinusHalfADecibel)
{
    float peak = -0.5f;
    // The first source gives the level and the second the peak. Capturing peak by reference lets
    // the test change it between ticks.
    TessvaneDSPMeter meter ([] { return -20.0f; }, [&] { return peak; });
    meter.stopTimer();

    meter.timerCallback();
    EXPECT_TRUE (meter.clipping);
    peak = -0.51f;
    meter.timerCallback();
    // Clipping is not latched; a single tick under the limit clears it.
    EXPECT_FALSE (meter.clipping);
}

TEST (UiKitMeter, HeldPeakWaitsSixtyTicksThenFallsOneDecibelPerTick)
{
    float peak = -6.0f;
    TessvaneDSPMeter meter ([] { return -120.0f; }, [&] { return peak; });
    meter.stopTimer();

    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.heldPeak, -6.0f);

    peak = -120.0f;
    for (int tick = 1; tick <= 60; ++tick)
    {
        meter.timerCallback();
        ASSERT_FLOAT_EQ (meter.heldPeak, -6.0f) << tick;
    }

    // From -6 to -60 takes 54 steps of one decibel. The tick after them must not go below -60, the
    // bottom of the meter.
    for (int step = 1; step <= 54; ++step)
    {
        meter.timerCallback();
        ASSERT_FLOAT_EQ (meter.heldPeak, -6.0f - (float) step) << step;
    }

    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.heldPeak, -60.0f);

    // A new peak within half a decibel below the held line raises it again and resets the hold.
    peak = -10.0f;
    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.heldPeak, -10.0f);
    EXPECT_EQ (meter.holdCounter, 0);
}

TEST (UiKitMeter, RepaintsOnlyWhenWhatItShowsMoves)
{
    float level = -20.0f;
    TessvaneDSPMeter meter ([&] { return level; }, [] { return -30.0f; });
    meter.stopTimer();

    meter.timerCallback();
    const auto afterFirst = meter.repaintRequests;
    EXPECT_EQ (afterFirst, 1);
    // Well inside the 60 tick hold, so the held peak does not start to fall and nothing on show
    // changes.
    for (int i = 0; i < 10; ++i)
        meter.timerCallback();
    EXPECT_EQ (meter.repaintRequests, afterFirst);

    level = -20.2f;
    meter.timerCallback();
    EXPECT_EQ (meter.repaintRequests, afterFirst) << "0.2 dB is below the threshold";
    // Now 0.6 dB away from the level at the last repaint, reached in two small steps.
    level = -20.6f;
    meter.timerCallback();
    EXPECT_EQ (meter.repaintRequests, afterFirst + 1);
}

TEST (UiKitMeter, ComparisonOverlayNeedsMoreThanHalfADecibel)
{
    // Bar: x 8..20, top 8, height 120 (2 px per dB). Reference -30 dB is at y = 68.
    const auto overlayColourAt = [] (float level, bool withReference, bool flagged) {
        // An empty LevelSource means there is no reference to compare with.
        TessvaneDSPMeter meter ([level] { return level; }, [] { return -40.0f; },
                                withReference ? TessvaneDSPMeter::LevelSource ([] { return -30.0f; }) : TessvaneDSPMeter::LevelSource());
        meter.stopTimer();
        if (flagged)
            meter.setFlagSource ([] { return true; });
        meter.setSize (20, 128);
        // The tick fetches the source values; the snapshot must come after it to show them.
        meter.timerCallback();
        return snapshot (meter).getPixelAt (14, 67);   // just above the reference line
    };

    EXPECT_LT (overlayColourAt (-29.6f, true, false).getGreen(), 200) << "0.4 dB above: no overlay";
    EXPECT_GT (overlayColourAt (-29.4f, true, false).getGreen(), 200) << "0.6 dB above: green";
    EXPECT_GT (overlayColourAt (-25.0f, true, false).getGreen(), 200);
    // Low red separates the green overlay from the yellow one, which is also high in green.
    EXPECT_LT (overlayColourAt (-25.0f, true, false).getRed(), 80);
    EXPECT_GT (overlayColourAt (-25.0f, true, true).getRed(), 200) << "flag turns it yellow";
    EXPECT_LT (overlayColourAt (-25.0f, false, false).getGreen(), 200) << "no reference, no overlay";

    // Clean style: one flat colour.
    TessvaneDSPMeter clean ([] { return -10.0f; }, [] { return -40.0f; });
    clean.stopTimer();
    clean.cleanStyle = true;
    clean.setSize (20, 128);
    // At -10 dB the fill reaches from y = 28 down to 128, so y = 120 is well inside it.
    clean.timerCallback();
    EXPECT_EQ (snapshot (clean).getPixelAt (14, 120), Palette::controlActive);
}

TEST (UiKitMeter, ClipStripOnlyAboveTheFill)
{
    TessvaneDSPMeter full ([] { return 0.0f; }, [] { return 0.0f; });
    full.stopTimer();
    full.setSize (20, 128);
    full.timerCallback();
    // If the meter were not clipping, the missing strip would prove nothing.
    ASSERT_TRUE (full.clipping);
    // Full bar: the top pixel is the gradient's hot end, not the clip strip's pure red.
    const auto top = snapshot (full).getPixelAt (14, 9);
    // Pure red has no green, so this much green shows that the fill and not the strip is on top.
    EXPECT_GT (top.getGreen(), 60);

    // The level leaves the bar empty above y = 68 while the peak of 0 dB still sets clipping, so
    // the strip shows near the top.
    TessvaneDSPMeter low ([] { return -30.0f; }, [] { return 0.0f; });
    low.stopTimer();
    low.setSize (20, 128);
    low.timerCallback();
    EXPECT_EQ (snapshot (low).getPixelAt (14, 10), juce::Colour (0xffff0000u));
}

TEST (UiKitMeterScale, MarksLineUpWithTheMeters)
{
    TessvaneDSPMeterScale scaleMarks;
    scaleMarks.setSize (48, 188);
    // 60 dB cover 160 - 8 = 152 px, so 6 dB take 15.2. At scale 2 all positions double.
    EXPECT_FLOAT_EQ (scaleMarks.yForDb (0.0f), 8.0f);
    EXPECT_FLOAT_EQ (scaleMarks.yForDb (-60.0f), 160.0f);
    EXPECT_FLOAT_EQ (scaleMarks.yForDb (-6.0f), 8.0f + 15.2f);

    scaleMarks.setScale (2.0f);
    scaleMarks.setSize (96, 376);
    EXPECT_FLOAT_EQ (scaleMarks.yForDb (0.0f), 16.0f);
    EXPECT_FLOAT_EQ (scaleMarks.yForDb (-60.0f), 320.0f);

    const auto image = snapshot (scaleMarks);
    EXPECT_GT (image.getPixelAt (8, 16).getAlpha(), 0) << "tick at 0 dB";
    EXPECT_EQ (scaleMarks.marks.size(), 6u);
    EXPECT_EQ (scaleMarks.marks[1].label, " -6");
}

//==============================================================================
TEST (UiKitSpinner, TwelveTicksMakeOneTurnAndTinySpinnersDrawNothing)
{
    LoadingSpinner spinner;
    EXPECT_FALSE (spinner.isVisible());
    // Both start out true, so a false afterwards must have been written by the spinner.
    bool clicks = true, childClicks = true;
    spinner.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);

    // start shows the spinner and runs its timer; stopping the timer leaves the angle to the calls
    // below.
    spinner.start();
    spinner.stopTimer();
    EXPECT_TRUE (spinner.isVisible());
    // 12 * 30 = 360 degrees must wrap to exactly 0, and the 13th tick gives 30 again.
    for (int i = 0; i < 12; ++i)
        spinner.timerCallback();
    EXPECT_FLOAT_EQ (spinner.angle, 0.0f);
    spinner.timerCallback();
    EXPECT_FLOAT_EQ (spinner.angle, 30.0f);

    spinner.setScale (2.0f);
    spinner.setSize (8, 8);   // 4 s: nothing is left inside the stroke margin
    const auto image = snapshot (spinner);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);

    spinner.setSize (36, 36);
    const auto drawn = snapshot (spinner);
    auto ink = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 36; ++x)
            ink += drawn.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    // Of 1296 pixels, 40 are enough to show that something is drawn, without fixing its exact
    // shape.
    EXPECT_GT (ink, 40);
}

TEST (UiKitLogo, FillsTheHeightAndCentresOnWholePixels)
{
    const char* wide = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10"><rect width="20" height="10" fill="#000000"/></svg>)";
    TessvaneDSPLogo logo (231, 40);
    logo.setLogo (wide, std::strlen (wide));
    logo.setSize (300, 41);

    // The 20 x 10 drawing grows four times to 80 x 40. Horizontally (300 - 80) / 2 = 110;
    // vertically (41 - 40) / 2 leaves half a pixel, which is dropped so that edges stay sharp.
    const auto drawnArea = juce::Rectangle<float> (0.0f, 0.0f, 20.0f, 10.0f).transformedBy (logo.getLogoTransform());
    EXPECT_FLOAT_EQ (drawnArea.getWidth(), 80.0f);
    EXPECT_FLOAT_EQ (drawnArea.getHeight(), 40.0f);
    EXPECT_FLOAT_EQ (drawnArea.getX(), 110.0f);
    EXPECT_FLOAT_EQ (drawnArea.getY(), 0.0f);

    const auto image = snapshot (logo);
    // The source is black, so white shows that the default recolouring ran. The second sample, x =
    // 100, lies left of the logo's edge at 110.
    EXPECT_EQ (image.getPixelAt (150, 20), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (100, 20).getAlpha(), 0);

    logo.setLogoColour (Palette::accentColour);
    EXPECT_EQ (snapshot (logo).getPixelAt (150, 20), Palette::accentColour);

    TessvaneDSPLogo fallback;
    fallback.setSize (80, 30);
    EXPECT_GT (snapshot (fallback).getPixelAt (40, 2).getAlpha(), 0) << "placeholder box";
}

TEST (UiKitHideIcon, StartsClosedAndSwapsItsEye)
{
    HideIconComponent hide;
    EXPECT_EQ (hide.getName(), "hide");
    EXPECT_EQ (hide.getTooltip(), "Show/hide instance bar");
    EXPECT_TRUE (hide.closedEye);
    ASSERT_NE (hide.closedEyeIcon, nullptr);
    ASSERT_NE (hide.openEyeIcon, nullptr);
    hide.setSize (24, 24);

    // Taken before the switch, so the two images show the two states at the same size.
    const auto closed = snapshot (hide);
    hide.setClosedEye (false);
    const auto open = snapshot (hide);
    // The open eye has a pupil at the centre; the closed one does not.
    EXPECT_EQ (closed.getPixelAt (12, 12).getAlpha(), 0);
    EXPECT_TRUE (nearRgb (open.getPixelAt (12, 12), Palette::textSecondary, 10));
}
