/*
 * Checks the texts shown for control values, the values read back from typed text, the output
 * panel's marker colours and levels, and the drawing of the note sign. A reverb time is stored
 * either as a fraction of the impulse response's length or as a number of beats, and a small
 * context built by `seconds` or `beats` tells the functions which. Formatting and parsing are
 * tested apart, each against tables of expected results. Blank text and missing context are
 * covered as well, since both must give a defined result.
 */
#include "editor/ControlValueText.h"
#include "editor/OutputPanel.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/KitPainting.h"

#include <gtest/gtest.h>

namespace text = ControlValueText;

namespace
{
    const juce::String note = juce::String::charToString (text::noteSign);

    // The first field chooses between beats and a fraction of the length. With a response of 2.5
    // s, a stored 0.2 means 0.5 s; the tempo of 0 has no part in it.
    text::ReverbTimeContext seconds (double irLength) { return { false, 0.0, irLength }; }
    text::ReverbTimeContext beats (double bpm)        { return { true, bpm, 2.5 }; }
}

TEST (ControlValueText, FrequencyAndFadeTimeTexts)
{
    EXPECT_EQ (text::formatFrequency (21.0), "21 Hz");
    EXPECT_EQ (text::formatFrequency (250.0), "250 Hz");
    EXPECT_EQ (text::formatFrequency (999.4), "999 Hz");
    EXPECT_EQ (text::formatFrequency (1000.0), "1.00 kHz");
    EXPECT_EQ (text::formatFrequency (2000.0), "2.00 kHz");
    // From 1000 Hz on, the value is divided by 1000 and shown with two decimals, so 19.999 rounds
    // up to 20.00.
    EXPECT_EQ (text::formatFrequency (19999.0), "20.00 kHz");
    EXPECT_EQ (text::frequencyEditText (250.4), "250");
    EXPECT_EQ (text::frequencyEditText (20.5), "20");    // ties go to even

    EXPECT_EQ (text::formatFadeTime (6.0), "6.0 ms");
    // The form is chosen before rounding: 99.95 is below 100, so it keeps one decimal and reads
    // 100.0, while 100 itself has none.
    EXPECT_EQ (text::formatFadeTime (99.95), "100.0 ms");
    EXPECT_EQ (text::formatFadeTime (100.0), "100 ms");
    EXPECT_EQ (text::formatFadeTime (250.0), "250 ms");
    EXPECT_EQ (text::formatFadeTime (1000.0), "1.00 s");
    EXPECT_EQ (text::fadeTimeEditText (6.0), "6.0");
}

TEST (ControlValueText, ReverbTimeTexts)
{
    const auto ir = seconds (2.5);
    EXPECT_EQ (text::formatReverbTime (0.2, ir), "500 ms");
    EXPECT_EQ (text::formatReverbTime (0.4, ir), "1.0 s");
    // 0.01 of 2.5 s would be 25 ms, which the floor raises to 80.
    EXPECT_EQ (text::formatReverbTime (0.01, ir), "80 ms");     // never shorter than 80 ms
    EXPECT_EQ (text::formatReverbTime (1.0, ir), "off");
    // Without a length there is no time to show, but the end of the range still reads "off", so
    // that test must come before the one for a length. The same holds below for beats without a
    // tempo.
    EXPECT_EQ (text::formatReverbTime (0.5, seconds (0.0)), "--");
    EXPECT_EQ (text::formatReverbTime (1.0, seconds (0.0)), "off");

    EXPECT_EQ (text::reverbTimeEditText (0.2, ir), "500");
    EXPECT_EQ (text::reverbTimeEditText (0.01, ir), "80");
    EXPECT_EQ (text::reverbTimeEditText (1.0, ir), "off");
    EXPECT_EQ (text::reverbTimeEditText (0.5, seconds (0.0)), "0");

    // The number is padded to five characters, so that 2.00 and 16.00 take the same width.
    EXPECT_EQ (text::formatReverbTime (2.0, beats (120.0)), " 2.00 x " + note);
    EXPECT_EQ (text::formatReverbTime (16.0, beats (120.0)), "16.00 x " + note);
    EXPECT_EQ (text::formatReverbTime (64.0, beats (120.0)), "off");
    EXPECT_EQ (text::formatReverbTime (2.0, beats (0.0)), "--");
    EXPECT_EQ (text::formatReverbTime (64.0, beats (0.0)), "off");
    EXPECT_EQ (text::reverbTimeEditText (8.0, beats (120.0)), "8.00");
    EXPECT_EQ (text::reverbTimeEditText (64.0, beats (120.0)), "off");
}

TEST (ControlValueText, TypedTextBecomesAValue)
{
    struct Case { const char* typed; text::ReverbTimeContext context; double expected; };
    // The knob's present value, expected back when the text is blank or there is no length to
    // measure against.
    const auto current = 0.3;
    // Seconds are divided by the length: 1 / 2.5 = 0.4. A bare number is milliseconds: 0.5 / 2.5 =
    // 0.2. For 10 ms the floor applies first: 0.08 / 2.5 = 0.032.
    const Case reverb[] =
    {
        { "1 s",    seconds (2.5), 0.4 },
        { "1S",     seconds (2.5), 0.4 },
        { "500",    seconds (2.5), 0.2 },
        { "500ms",  seconds (2.5), 0.2 },
        { "10 ms",  seconds (2.5), 0.032 },      // the 80 ms floor
        { "OFF",    seconds (2.5), 1.0 },
        { " off ",  beats (120.0), 64.0 },
        { "   ",    seconds (2.5), current },
        { "",       beats (120.0), current },
        { "500",    seconds (0.0), current },    // no impulse response: nothing to measure against
        { "8",      beats (120.0), 8.0 },
        { "abc",    beats (120.0), 0.0 },        // no digits read as 0; the knob clamps it
    };

    for (const auto& c : reverb)
        EXPECT_NEAR (text::parseReverbTime (c.typed, current, c.context), c.expected, 1e-9) << c.typed;

    // A bare number is milliseconds and an "s" in either case multiplies by 1000. Blank text
    // returns the current 42, and -3 passes through unclamped.
    const std::pair<const char*, double> fade[] = { { "0.5 s", 500.0 }, { "2 S", 2000.0 }, { "20ms", 20.0 }, { "20", 20.0 },
                                                    { "  ", 42.0 }, { "-3", -3.0 } };
    for (const auto& [typed, expected] : fade)
        EXPECT_NEAR (text::parseFadeTime (typed, 42.0), expected, 1e-9) << typed;

    // What reaches the parser once the knob has cut its "Hz" suffix; "off" is each knob's own end.
    struct FrequencyCase { const char* typed; double offHz; double expected; };
    // A "k" in either case multiplies by 1000, with or without "hz" after it. "off" returns the
    // end that the caller passes, 20000 or 20, and blank text keeps the current 440.
    const FrequencyCase frequency[] = { { "1.5 k", 20000.0, 1500.0 }, { "2K", 20.0, 2000.0 }, { "2 khz", 20.0, 2000.0 },
                                        { "800", 20.0, 800.0 }, { "off", 20000.0, 20000.0 }, { " OFF ", 20.0, 20.0 },
                                        { "", 20000.0, 440.0 } };
    for (const auto& c : frequency)
        EXPECT_NEAR (text::parseFrequency (c.typed, 440.0, c.offHz), c.expected, 1e-9) << c.typed;
}

TEST (OutputPanelMarkers, GreenMarksTheTwoLevelsAGainMatchModeCompares)
{
    const juce::Colour green (0xff008000), grey (0xff3d4450);
    using Colours = std::array<juce::Colour, 3>;   // input, direct, output

    // Modes 0 and 1 compare nothing, and a mode outside the known ones, such as 7, must also leave
    // the markers grey.
    EXPECT_EQ (OutputPanel::markerColoursFor (0), (Colours { grey, grey, grey }));
    EXPECT_EQ (OutputPanel::markerColoursFor (1), (Colours { grey, grey, grey }));
    EXPECT_EQ (OutputPanel::markerColoursFor (2), (Colours { green, grey, green }));
    EXPECT_EQ (OutputPanel::markerColoursFor (3), (Colours { green, green, grey }));
    EXPECT_EQ (OutputPanel::markerColoursFor (7), (Colours { grey, grey, grey }));

    EXPECT_EQ (OutputPanel::toDb (1.0f), 0.0f);
    EXPECT_NEAR (OutputPanel::toDb (0.5f), -6.0206f, 1e-3);
    // Zero, negative values and NaN have no usable logarithm and give the floor. 1e-9 would be
    // -180 dB and is raised to the same -120.
    EXPECT_EQ (OutputPanel::toDb (0.0f), -120.0f);
    EXPECT_EQ (OutputPanel::toDb (-1.0f), -120.0f);
    EXPECT_EQ (OutputPanel::toDb (std::nanf ("")), -120.0f);
    EXPECT_EQ (OutputPanel::toDb (1e-9f), -120.0f);
}

TEST (ControlValueText, TheNoteSignIsDrawnWhateverTheFonts)
{
    // The embedded typefaces have no eighth note; the kit draws it as a path.
    juce::Image image (juce::Image::RGB, 80, 30, true);
    {
        // The inner scope ends the Graphics object before the pixels are read.
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (TessvaneDSP::makeNumericFont (20.0f));
        TessvaneDSP::drawTextWithNoteSigns (g, note, image.getBounds());
    }

    int lit = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            lit += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;

    // A missing glyph would leave few or no bright pixels on the black image, so counting them is
    // enough and the shape itself is not compared.
    EXPECT_GT (lit, 25);
    EXPECT_FALSE (TessvaneDSP::makeEighthNotePath ({ 0.0f, 0.0f, 10.0f, 16.0f }).isEmpty());
}
