/*
 * Checks how an audio frequency becomes a colour: the active map's points, or a log-linear
 * fallback, give a wavelength, the wavelength picks a row of a colour table, and the map's
 * brightness dims that row. The free functions work on one shared registry, in which loadFromJson
 * leaves the embedded map. Tests that need their own points, or no map at all, make a local
 * Registry, so they neither see nor change the shared one.
 */
#include "ui_kit/FrequencyColourMap.h"

#include <gtest/gtest.h>

namespace
{
    // The table has one row per nanometre from 380, so 780 nm is row 400. There is no range check
    // here: nm must stay within 380 to 780.
    juce::Colour row (int nm)
    {
        const auto& t = FrequencyColourMap::wavelengthColourTable();
        const auto i = nm - 380;
        return juce::Colour (t.red[i], t.green[i], t.blue[i]);
    }

    const char* twoPointMap = R"({"correspondencePoints":[{"audioHz":100,"wavelengthNm":700},{"audioHz":1000,"wavelengthNm":500}]})";
}

TEST (FrequencyColourMap, ReferenceRowsOfTheWavelengthTable)
{
    struct Case { int nm; juce::uint32 rgb; };
    const Case cases[] = {
        { 380, 0x510095 }, { 400, 0x7400d3 }, { 420, 0x8b00ff }, { 440, 0x7f00ff }, { 460, 0x4700ff },
        { 480, 0x00b2ff }, { 500, 0x00ffd7 }, { 520, 0x00ffa8 }, { 540, 0x00ff77 }, { 560, 0xa7ff00 },
        { 580, 0xffbb00 }, { 600, 0xff5400 }, { 620, 0xff0036 }, { 640, 0xff004d }, { 660, 0xff0053 },
        { 680, 0xff0055 }, { 700, 0xff0056 }, { 720, 0xea004e }, { 740, 0xd30045 }, { 760, 0xb7003b },
        { 780, 0x95002f },
    };

    // The rows carry no alpha and the colour is built opaque, hence the added 0xff.
    for (const auto& c : cases)
        EXPECT_EQ (row (c.nm).getARGB(), 0xff000000u | c.rgb) << c.nm << " nm";
}

TEST (FrequencyColourMap, ComputedRowsFollowTheSpectrum)
{
    // Between the reference rows the table is computed: green only in the middle of the
    // spectrum, no red exactly in the cyan-green band, no blue exactly in the yellow band.
    for (int nm = 380; nm <= 780; ++nm)
    {
        const auto c = row (nm);
        // Comparing two conditions checks both directions: green has to be present inside the band
        // and absent outside it.
        EXPECT_EQ (c.getGreen() > 0, nm >= 464 && nm <= 611) << nm << " nm green " << (int) c.getGreen();
        EXPECT_EQ (c.getRed() == 0, nm >= 464 && nm <= 549) << nm << " nm red " << (int) c.getRed();
        EXPECT_EQ (c.getBlue() == 0, nm >= 550 && nm <= 611) << nm << " nm blue " << (int) c.getBlue();
        if (nm >= 620)
            EXPECT_GT (c.getBlue(), 40) << nm;
    }

    // Neighbours of reference rows stay close to them.
    for (const auto nm : { 479, 481, 559, 561, 699, 701 })
    {
        const auto a = row (nm), b = row (nm - 1);
        // The channels are bytes but are subtracted as ints, so a negative difference does not
        // wrap round.
        EXPECT_LE (std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()), 48) << nm;
    }
}

TEST (FrequencyColourMap, RowOfAWavelength)
{
    struct Case { float nm; int row; };
    // Rounds to the nearest row, so 380.4 stays in row 0 and 380.6 goes to row 1, and holds
    // anything outside at the end rows.
    for (const auto& c : { Case { 379.6f, 0 }, Case { 380.0f, 0 }, Case { 380.4f, 0 }, Case { 380.6f, 1 },
                           Case { 549.0f, 169 }, Case { 779.6f, 400 }, Case { 781.0f, 400 } })
        EXPECT_EQ (FrequencyColourMap::rowForWavelength (c.nm), c.row) << c.nm;
}

TEST (FrequencyColourMap, WithoutAnActiveMapTheFallbackIsLogLinear)
{
    FrequencyColourMap::Registry registry;

    // 632.456 is the square root of 20 x 20000, half-way on a log scale, and 580 is half-way
    // between 780 and 380. Low frequencies get the long wavelengths.
    EXPECT_NEAR (registry.wavelengthForFrequency (632.456f, 20.0f, 20000.0f), 580.0f, 0.01f);
    // Frequencies outside the given range are held at its ends.
    EXPECT_FLOAT_EQ (registry.wavelengthForFrequency (5.0f, 20.0f, 20000.0f), 780.0f);
    EXPECT_FLOAT_EQ (registry.wavelengthForFrequency (40000.0f, 20.0f, 20000.0f), 380.0f);
    EXPECT_FLOAT_EQ (registry.brightnessForFrequency (1000.0f), 1.0f);
    EXPECT_EQ (registry.colourForFrequency (632.456f, 20.0f, 20000.0f), row (580));
}

TEST (FrequencyColourMap, TheEmbeddedSmoothMapGivesTheReferenceColours)
{
    ASSERT_TRUE (FrequencyColourMap::loadFromJson ("Lumisca Smooth"));
    EXPECT_EQ (FrequencyColourMap::getRegistry().activeMapName, "Lumisca Smooth");

    EXPECT_NEAR (FrequencyColourMap::wavelengthForFrequency (1000.0f, 20.0f, 20000.0f), 549.0f, 1e-3f);
    EXPECT_NEAR (FrequencyColourMap::brightnessForFrequency (1000.0f), 0.8202f, 1e-4f);
    // Brightness scales the encoded channel values directly: 255 x 0.8202 = 209, which is 0xd1.
    EXPECT_EQ (FrequencyColourMap::colourForFrequency (1000.0f, 20.0f, 20000.0f).getARGB(), 0xff00d102u);
    EXPECT_EQ (FrequencyColourMap::colourForFrequency (2000.0f, 20.0f, 20000.0f).getARGB(), 0xff00c6bcu);

    // Beyond the end points: the end wavelengths at brightness 0, so black.
    for (const auto hz : { 10.0f, 15.0f, 22000.0f, 30000.0f })
        EXPECT_EQ (FrequencyColourMap::colourForFrequency (hz, 20.0f, 20000.0f).getARGB(), 0xff000000u) << hz;
    // The map's own end points decide here: the upper end is 420 nm, where the fallback would give
    // 380.
    EXPECT_FLOAT_EQ (FrequencyColourMap::wavelengthForFrequency (15.0f, 20.0f, 20000.0f), 780.0f);
    EXPECT_FLOAT_EQ (FrequencyColourMap::wavelengthForFrequency (30000.0f, 20.0f, 20000.0f), 420.0f);

    // Loading again (each editor does) overwrites the entry with the same content.
    EXPECT_TRUE (FrequencyColourMap::loadFromJson ("Lumisca Smooth"));
    // Appending instead of replacing would leave 22 points.
    EXPECT_EQ (FrequencyColourMap::getRegistry().maps.at ("Lumisca Smooth").points.size(), 11u);
}

TEST (FrequencyColourMap, SpectrumColourMixesInLinearLight)
{
    ASSERT_TRUE (FrequencyColourMap::loadFromJson ("Lumisca Smooth"));

    const float oneMagnitude[] = { 2.0f };
    const float oneFrequency[] = { 1000.0f };
    // The green is 0xe9 (233) and not the 0xd1 (209) of the single-frequency call: 0.82 of the
    // light, encoded again, comes to about 0.91 of full scale. A lone magnitude of 2 makes it no
    // brighter, since magnitudes only weigh components against each other.
    EXPECT_EQ (FrequencyColourMap::spectrumColour (oneMagnitude, oneFrequency, 1, 20.0f, 20000.0f).getARGB(), 0xff00e902u);

    const float silent[] = { 0.0f, -1.0f };
    const float frequencies[] = { 100.0f, 1000.0f };
    // Zero and negative magnitudes add no weight, and a total of zero has to give black, not a
    // division by zero.
    EXPECT_EQ (FrequencyColourMap::spectrumColour (silent, frequencies, 2, 20.0f, 20000.0f).getARGB(), 0xff000000u);
    // With a count of 0 the null arrays must not be read.
    EXPECT_EQ (FrequencyColourMap::spectrumColour (nullptr, nullptr, 0, 20.0f, 20000.0f).getARGB(), 0xff000000u);
}

TEST (FrequencyColourMap, RejectsDescriptionsWithoutTwoValidPoints)
{
    FrequencyColourMap::Registry registry;

    // In order: broken JSON, wavelengths outside 380 to 780 nm, a single point, frequencies
    // without a logarithm, and a missing point list.
    const char* rejected[] = {
        "not json {",
        R"({"correspondencePoints":[{"audioHz":100,"wavelengthNm":300},{"audioHz":1000,"wavelengthNm":800}]})",
        R"({"correspondencePoints":[{"audioHz":100,"wavelengthNm":600}]})",
        R"({"correspondencePoints":[{"audioHz":0,"wavelengthNm":600},{"audioHz":-5,"wavelengthNm":500}]})",
        R"({"points":[]})",
    };

    for (const auto* text : rejected)
        EXPECT_FALSE (registry.registerDescription ("test", text)) << text;

    // A refusal must leave neither an empty entry nor an active name behind.
    EXPECT_TRUE (registry.maps.empty());
    EXPECT_TRUE (registry.activeMapName.isEmpty());
}

TEST (FrequencyColourMap, ASecondRegistrationReplacesPointsButNotTheActiveMap)
{
    FrequencyColourMap::Registry registry;
    ASSERT_TRUE (registry.registerDescription ("first", twoPointMap));
    ASSERT_TRUE (registry.registerDescription ("second", R"({"name":"Other","correspondencePoints":[{"audioHz":50,"wavelengthNm":600},{"audioHz":5000,"wavelengthNm":400}]})"));
    // The first map registered becomes active and later ones do not take over. A description
    // without a name is given its key as the name.
    EXPECT_EQ (registry.activeMapName, "first");
    EXPECT_EQ (registry.maps.at ("first").name, "first");
    EXPECT_EQ (registry.maps.at ("second").name, "Other");

    // The points come in descending order and with a brightness of 3, to exercise the sorting and
    // the clamp to 1.
    ASSERT_TRUE (registry.registerDescription ("first", R"({"correspondencePoints":[{"audioHz":2000,"wavelengthNm":450},{"audioHz":20,"wavelengthNm":750,"brightness":3}]})"));
    EXPECT_EQ (registry.activeMapName, "first");

    // Points are sorted by frequency and brightness is clamped.
    const auto& points = registry.maps.at ("first").points;
    ASSERT_EQ (points.size(), 2u);
    EXPECT_FLOAT_EQ (points[0].audioHz, 20.0f);
    EXPECT_FLOAT_EQ (points[0].brightness, 1.0f);
    EXPECT_TRUE (points[0].hasBrightness);
    // The flag keeps a point without a brightness apart from one that states it, which the
    // interpolation needs in order to skip it.
    EXPECT_FALSE (points[1].hasBrightness);
}

TEST (FrequencyColourMap, InterpolatesWavelengthAndBrightnessInLogFrequency)
{
    FrequencyColourMap::Registry registry;
    ASSERT_TRUE (registry.registerDescription ("m", R"({"correspondencePoints":[
        {"audioHz":100,"wavelengthNm":700,"brightness":0.2},
        {"audioHz":1000,"wavelengthNm":500},
        {"audioHz":10000,"wavelengthNm":400,"brightness":0.8}]})"));

    // sqrt (100 x 1000) lies half-way between the first two points.
    EXPECT_NEAR (registry.wavelengthForFrequency (316.2278f, 20.0f, 20000.0f), 600.0f, 0.01f);
    // Brightness skips the point without one: half-way in ln Hz between 100 and 10000 Hz.
    EXPECT_NEAR (registry.brightnessForFrequency (1000.0f), 0.5f, 1e-4f);
    // Outside the points that have a brightness, the nearest one's value holds. 0 Hz has no
    // logarithm and must take the lower end as well.
    EXPECT_FLOAT_EQ (registry.brightnessForFrequency (50.0f), 0.2f);
    EXPECT_FLOAT_EQ (registry.brightnessForFrequency (50000.0f), 0.8f);
    EXPECT_FLOAT_EQ (registry.brightnessForFrequency (0.0f), 0.2f);
}
