/*
 * Turns audio frequencies into display colours in two steps: a frequency becomes a light
 * wavelength, by the active map's points or by a log-linear fallback, and the wavelength picks a
 * row in a table of sRGB bytes. The table is computed once from the observer data below and then
 * partly overwritten with fixed rows. A registry holds the parsed maps, and the static query
 * functions pass their calls to one shared registry, so a map must be registered before they
 * follow its curve. Single frequencies are darkened on the stored bytes, while whole spectra are
 * mixed in linear light.
 */
#include "ui_kit/FrequencyColourMap.h"

#include "BinaryData.h"

#include <algorithm>
#include <cmath>

namespace
{
    // CIE 1931 2-degree standard observer colour-matching functions (x, y, z), 380 to 780 nm in
    // 5 nm steps; 1 nm rows are interpolated linearly between them.
    constexpr double cie1931Observer[81][3] = {
        { 0.001368, 0.000039, 0.006450001 },  // 380
        { 0.002236, 0.000064, 0.01054999 },  // 385
        { 0.004243, 0.00012, 0.02005001 },  // 390
        { 0.00765, 0.000217, 0.03621 },  // 395
        { 0.01431, 0.000396, 0.06785001 },  // 400
        { 0.02319, 0.00064, 0.1102 },  // 405
        { 0.04351, 0.00121, 0.2074 },  // 410
        { 0.07763, 0.00218, 0.3713 },  // 415
        { 0.13438, 0.004, 0.6456 },  // 420
        { 0.21477, 0.0073, 1.0390501 },  // 425
        { 0.2839, 0.0116, 1.3856 },  // 430
        { 0.3285, 0.01684, 1.62296 },  // 435
        { 0.34828, 0.023, 1.74706 },  // 440
        { 0.34806, 0.0298, 1.7826 },  // 445
        { 0.3362, 0.038, 1.77211 },  // 450
        { 0.3187, 0.048, 1.7441 },  // 455
        { 0.2908, 0.06, 1.6692 },  // 460
        { 0.2511, 0.0739, 1.5281 },  // 465
        { 0.19536, 0.09098, 1.28764 },  // 470
        { 0.1421, 0.1126, 1.0419 },  // 475
        { 0.09564, 0.13902, 0.8129501 },  // 480
        { 0.05795001, 0.1693, 0.6162 },  // 485
        { 0.03201, 0.20802, 0.46518 },  // 490
        { 0.0147, 0.2586, 0.3533 },  // 495
        { 0.0049, 0.323, 0.272 },  // 500
        { 0.0024, 0.4073, 0.2123 },  // 505
        { 0.0093, 0.503, 0.1582 },  // 510
        { 0.0291, 0.6082, 0.1117 },  // 515
        { 0.06327, 0.71, 0.07824999 },  // 520
        { 0.1096, 0.7932, 0.05725001 },  // 525
        { 0.1655, 0.862, 0.04216 },  // 530
        { 0.2257499, 0.9148501, 0.02984 },  // 535
        { 0.2904, 0.954, 0.0203 },  // 540
        { 0.3597, 0.9803, 0.0134 },  // 545
        { 0.4334499, 0.9949501, 0.008749999 },  // 550
        { 0.5120501, 1.0, 0.005749999 },  // 555
        { 0.5945, 0.995, 0.0039 },  // 560
        { 0.6784, 0.9786, 0.002749999 },  // 565
        { 0.7621, 0.952, 0.0021 },  // 570
        { 0.8425, 0.9154, 0.0018 },  // 575
        { 0.9163, 0.87, 0.001650001 },  // 580
        { 0.9786, 0.8163, 0.0014 },  // 585
        { 1.0263, 0.757, 0.0011 },  // 590
        { 1.0567, 0.6949, 0.001 },  // 595
        { 1.0622, 0.631, 0.0008 },  // 600
        { 1.0456, 0.5668, 0.0006 },  // 605
        { 1.0026, 0.503, 0.00034 },  // 610
        { 0.9384, 0.4412, 0.00024 },  // 615
        { 0.8544499, 0.381, 0.00019 },  // 620
        { 0.7514, 0.321, 0.0001 },  // 625
        { 0.6424, 0.265, 0.00004999999 },  // 630
        { 0.5419, 0.217, 0.00003 },  // 635
        { 0.4479, 0.175, 0.00002 },  // 640
        { 0.3608, 0.1382, 0.00001 },  // 645
        { 0.2835, 0.107, 0.0 },  // 650
        { 0.2187, 0.0816, 0.0 },  // 655
        { 0.1649, 0.061, 0.0 },  // 660
        { 0.1212, 0.04458, 0.0 },  // 665
        { 0.0874, 0.032, 0.0 },  // 670
        { 0.0636, 0.0232, 0.0 },  // 675
        { 0.04677, 0.017, 0.0 },  // 680
        { 0.0329, 0.01192, 0.0 },  // 685
        { 0.0227, 0.00821, 0.0 },  // 690
        { 0.01584, 0.005723, 0.0 },  // 695
        { 0.01135916, 0.004102, 0.0 },  // 700
        { 0.008110916, 0.002929, 0.0 },  // 705
        { 0.005790346, 0.002091, 0.0 },  // 710
        { 0.004109457, 0.001484, 0.0 },  // 715
        { 0.002899327, 0.001047, 0.0 },  // 720
        { 0.00204919, 0.00074, 0.0 },  // 725
        { 0.001439971, 0.00052, 0.0 },  // 730
        { 0.0009999493, 0.0003611, 0.0 },  // 735
        { 0.0006900786, 0.0002492, 0.0 },  // 740
        { 0.0004760213, 0.0001719, 0.0 },  // 745
        { 0.0003323011, 0.00012, 0.0 },  // 750
        { 0.0002348261, 0.0000848, 0.0 },  // 755
        { 0.0001661505, 0.00006, 0.0 },  // 760
        { 0.000117413, 0.0000424, 0.0 },  // 765
        { 0.00008307527, 0.00003, 0.0 },  // 770
        { 0.00005870652, 0.0000212, 0.0 },  // 775
        { 0.00004150994, 0.00001499, 0.0 },  // 780
    };

    // Each nm must lie in 380 to 780, because buildTable uses nm - 380 as a table index without a
    // check.
    struct PinnedRow
    {
        int nm;
        juce::uint8 r, g, b;
    };

    // Reference rows of the table. Near the ends of the spectrum and where a channel crosses zero
    // the byte depends on the observer data set, so these rows are fixed to our reference values;
    // 494 and 549 nm are the rows of the reference colours of 1 and 2 kHz. Red is zero from
    // 464 nm in the 1 nm observer data, while the 5 nm interpolation crosses zero only at
    // 464.25 nm: that row takes the interpolated colour of 464.5 nm, just past the crossing.
    constexpr PinnedRow pinnedRows[] = {
        { 380, 81, 0, 149 },   { 400, 116, 0, 211 }, { 420, 139, 0, 255 }, { 440, 127, 0, 255 },
        { 460, 71, 0, 255 },   { 464, 0, 13, 255 },  { 480, 0, 178, 255 }, { 494, 0, 255, 242 },
        { 500, 0, 255, 215 },  { 520, 0, 255, 168 }, { 540, 0, 255, 119 }, { 549, 0, 255, 3 },
        { 560, 167, 255, 0 },  { 580, 255, 187, 0 }, { 600, 255, 84, 0 },  { 620, 255, 0, 54 },
        { 640, 255, 0, 77 },   { 660, 255, 0, 83 },  { 680, 255, 0, 85 },  { 700, 255, 0, 86 },
        { 720, 234, 0, 78 },   { 740, 211, 0, 69 },  { 760, 183, 0, 59 },  { 780, 149, 0, 47 },
    };

    // Linear light 0..1 to the sRGB curve, also 0..1, with a straight segment near black where the
    // power curve would be too steep. A linear 0.5 becomes about 0.735.
    double encodeSrgb (double c)
    {
        return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow (c, 1.0 / 2.4) - 0.055;
    }

    // Inverse of encodeSrgb, so that spectrumColour can add light instead of encoded bytes: 0.735
    // gives back about 0.5.
    double decodeSrgb (double c)
    {
        return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
    }

    // Expects nm in 380 to 780. All steps up to the final encoding work on linear values, so the
    // normalising and the dimming at the ends scale light, not bytes.
    void computeRow (int nm, juce::uint8& red, juce::uint8& green, juce::uint8& blue)
    {
        const auto offset = nm - 380;
        // Capped at 79 so that i + 1 stays within the 81 rows: 780 nm gives offset 400, i = 79 and
        // f = 1, which is the last row alone. For 494 nm, offset 114 gives i = 22 and f = 0.8,
        // between the rows of 490 and 495 nm.
        const auto i = juce::jmin (offset / 5, 79);
        const auto f = (double) (offset - 5 * i) / 5.0;

        double xyz[3];
        for (int k = 0; k < 3; ++k)
            xyz[k] = cie1931Observer[i][k] * (1.0 - f) + cie1931Observer[i + 1][k] * f;

        const auto [x, y, z] = xyz;
        // XYZ to linear sRGB with the D65 white point. Pure spectral colours mostly lie outside
        // this gamut, which shows as a negative channel.
        double rgb[3] = { 3.2406 * x - 1.5372 * y - 0.4986 * z,
                          -0.9689 * x + 1.8758 * y + 0.0415 * z,
                          0.0557 * x - 0.2040 * y + 1.0570 * z };

        // Out-of-gamut spectral colours: desaturate towards white until no channel is negative.
        const auto lowest = std::min ({ rgb[0], rgb[1], rgb[2] });
        // The same amount goes to all three channels, so the lowest ends at exactly zero: -0.2,
        // 0.5, 0.3 becomes 0, 0.7, 0.5.
        const auto white = lowest < 0.0 ? -lowest : 0.0;
        for (auto& c : rgb)
            c += white;

        const auto highest = std::max ({ rgb[0], rgb[1], rgb[2] });

        // The eye's sensitivity fades at both ends of the visible range.
        double edge = 1.0;
        // The factor runs from 0.3 at 380 and 780 nm up to 1 at 420 and 700 nm; 400 and 740 nm
        // both get 0.65. For 740 nm the strongest channel is then 0.65, which encodes to byte 211.
        if (nm < 420)
            edge = 0.3 + 0.7 * (nm - 380) / 40.0;
        else if (nm > 700)
            edge = 0.3 + 0.7 * (780 - nm) / 80.0;

        juce::uint8* out[3] = { &red, &green, &blue };
        for (int k = 0; k < 3; ++k)
        {
            // Dividing by the highest channel gives every row the same peak before dimming; the
            // test avoids a division by zero and yields black instead.
            const auto c = highest > 0.0 ? rgb[k] / highest * edge : 0.0;
            *out[k] = (juce::uint8) juce::jlimit (0L, 255L, std::lround (255.0 * encodeSrgb (c)));
        }
    }

    FrequencyColourMap::WavelengthColourTable buildTable()
    {
        FrequencyColourMap::WavelengthColourTable table {};

        for (int row = 0; row < FrequencyColourMap::tableSize; ++row)
            computeRow (380 + row, table.red[row], table.green[row], table.blue[row]);

        // This must follow the computed rows, since it replaces some of them: the entry for 494 nm
        // overwrites row 114.
        for (const auto& pinned : pinnedRows)
        {
            const auto row = pinned.nm - 380;
            table.red[row] = pinned.r;
            table.green[row] = pinned.g;
            table.blue[row] = pinned.b;
        }

        return table;
    }
}

//==============================================================================
const FrequencyColourMap::WavelengthColourTable& FrequencyColourMap::wavelengthColourTable()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const WavelengthColourTable table = buildTable();
    return table;
}

int FrequencyColourMap::rowForWavelength (float wavelengthNm)
{
    if (wavelengthNm <= 380.0f)
        return 0;
    if (wavelengthNm >= 780.0f)
        return tableSize - 1;
    // Adding 0.5 before the cast rounds to the nearest row: 494.4 nm gives 114 and 494.5 nm gives
    // 115.
    return juce::jmin (tableSize - 1, (int) (wavelengthNm - 380.0f + 0.5f));
}

//==============================================================================
bool FrequencyColourMap::Registry::registerDescription (const juce::String& registrationName,
                                                        const juce::String& jsonText)
{
    juce::var parsed;
    if (juce::JSON::parse (jsonText, parsed).failed())
        return false;

    // The map is assembled locally and moved into the registry only after the last check, so a
    // rejected description leaves an earlier map of the same name in place.
    ColourMap map;
    map.name = parsed.hasProperty ("name") ? parsed["name"].toString() : registrationName;
    map.description = parsed.hasProperty ("description") ? parsed["description"].toString() : juce::String();

    if (const auto* points = parsed["correspondencePoints"].getArray())
    {
        for (const auto& element : *points)
        {
            ColourMapPoint point;
            point.audioHz = (float) (double) element["audioHz"];
            point.wavelengthNm = (float) (double) element["wavelengthNm"];

            // Written as a negated condition so that NaN fails it too. A bad point is skipped
            // without rejecting the rest; a missing audioHz reads as 0 and is dropped here.
            if (! (point.audioHz > 0.0f && point.wavelengthNm >= 380.0f && point.wavelengthNm <= 780.0f))
                continue;

            point.logHz = std::log (point.audioHz);

            const auto& brightness = element["brightness"];
            // A JSON null counts as no brightness, just like a missing property, so the point is
            // left out of the brightness interpolation.
            if (element.hasProperty ("brightness") && ! brightness.isVoid() && ! brightness.isUndefined())
            {
                point.brightness = juce::jlimit (0.0f, 1.0f, (float) (double) brightness);
                point.hasBrightness = true;
            }

            map.points.push_back (point);
        }
    }

    // The lookups rely on ascending order: they take front and back as the limits and search
    // upwards. The description may list its points in any order.
    std::sort (map.points.begin(), map.points.end(),
               [] (const ColourMapPoint& a, const ColourMapPoint& b) { return a.audioHz < b.audioHz; });

    if (map.points.size() < 2)
        return false;

    // Registering a name again replaces its map, and if that map is active, later lookups use the
    // new points.
    maps[registrationName] = std::move (map);

    if (activeMapName.isEmpty())
        activeMapName = registrationName;

    return true;
}

// Null until a map is active. The pointer refers to the entry inside maps, so it must not outlive
// that entry.
const ColourMap* FrequencyColourMap::Registry::getActiveMap() const
{
    if (activeMapName.isEmpty())
        return nullptr;

    const auto found = maps.find (activeMapName);
    return found != maps.end() ? &found->second : nullptr;
}

float FrequencyColourMap::Registry::wavelengthForFrequency (float hz, float loHz, float hiHz) const
{
    const auto* map = getActiveMap();

    if (map == nullptr)
    {
        // The fallback needs loHz above 0 and hiHz above loHz. From 20 to 20000 Hz, 200 Hz lies a
        // third of the way up in log terms and gives about 647 nm. With an active map the range is
        // ignored.
        const auto clamped = juce::jlimit (loHz, hiHz, hz);
        return 780.0f - 400.0f * std::log (clamped / loHz) / std::log (hiHz / loHz);
    }

    const auto& points = map->points;

    // Beyond the outer points the wavelength holds steady instead of being extrapolated, which
    // keeps it within 380 to 780 nm.
    if (hz <= points.front().audioHz)
        return points.front().wavelengthNm;
    if (hz >= points.back().audioHz)
        return points.back().wavelengthNm;

    for (size_t i = 1; i < points.size(); ++i)
    {
        // The first point at or above hz ends the search, so the one before it is strictly below
        // and two points of equal frequency never form the pair. Between 100 Hz at 700 nm and
        // 10000 Hz at 400 nm, 1000 Hz gives t = 0.5 and 550 nm.
        if (points[i].audioHz >= hz)
        {
            const auto& a = points[i - 1];
            const auto& b = points[i];
            const auto t = (std::log (hz) - a.logHz) / (b.logHz - a.logHz);
            return a.wavelengthNm + t * (b.wavelengthNm - a.wavelengthNm);
        }
    }

    // An ordinary hz has returned by now; a NaN, which fails every comparison above, ends here.
    return points.back().wavelengthNm;
}

float FrequencyColourMap::Registry::brightnessForFrequency (float hz) const
{
    const auto* map = getActiveMap();
    if (map == nullptr)
        return 1.0f;

    // The floor of 1 Hz keeps zero and negative frequencies out of the logarithm.
    const auto l = std::log (juce::jmax (1.0f, hz));
    const ColourMapPoint* lower = nullptr;
    const ColourMapPoint* upper = nullptr;

    for (const auto& point : map->points)
    {
        if (! point.hasBrightness)
            continue;

        // As points ascend, lower ends as the last one at or below the frequency and upper stays
        // the first one above it. Points without brightness are passed over, so the pair may span
        // several of them.
        if (point.logHz <= l)
            lower = &point;
        else if (upper == nullptr)
            upper = &point;
    }

    if (lower != nullptr && upper != nullptr)
    {
        // The upper log is strictly greater than the lower one, so the divisor is positive. With
        // 0.4 at 100 Hz and 0.8 at 10000 Hz, 1000 Hz gives 0.6.
        const auto t = (l - lower->logHz) / (upper->logHz - lower->logHz);
        return lower->brightness + t * (upper->brightness - lower->brightness);
    }

    if (lower != nullptr)
        return lower->brightness;
    if (upper != nullptr)
        return upper->brightness;
    return 1.0f;
}

juce::Colour FrequencyColourMap::Registry::colourForFrequency (float hz, float loHz, float hiHz) const
{
    // The casts below truncate: a byte of 255 at brightness 0.5 becomes 127. The colour is opaque.
    const auto row = rowForWavelength (wavelengthForFrequency (hz, loHz, hiHz));
    const auto b = juce::jlimit (0.0f, 1.0f, brightnessForFrequency (hz));
    const auto& table = wavelengthColourTable();

    // The brightness scales the stored sRGB bytes directly, not linear light.
    return juce::Colour ((juce::uint8) (int) ((float) table.red[row] * b),
                         (juce::uint8) (int) ((float) table.green[row] * b),
                         (juce::uint8) (int) ((float) table.blue[row] * b));
}

// Average of the bins' colours weighted by magnitude, so scaling all magnitudes alike leaves the
// colour unchanged. Null arrays, a count of zero or no positive magnitude give opaque black.
juce::Colour FrequencyColourMap::Registry::spectrumColour (const float* magnitudes, const float* frequencies,
                                                           int count, float loHz, float hiHz) const
{
    const auto& table = wavelengthColourTable();
    double r = 0.0, g = 0.0, b = 0.0, weight = 0.0;

    for (int i = 0; i < count && magnitudes != nullptr && frequencies != nullptr; ++i)
    {
        const auto m = (double) magnitudes[i];
        // Skips zero, negative and NaN magnitudes, so none of them can spoil the sums.
        if (! (m > 0.0))
            continue;

        const auto row = rowForWavelength (wavelengthForFrequency (frequencies[i], loHz, hiHz));
        const auto brightness = (double) brightnessForFrequency (frequencies[i]);

        r += decodeSrgb (table.red[row] / 255.0) * brightness * m;
        g += decodeSrgb (table.green[row] / 255.0) * brightness * m;
        b += decodeSrgb (table.blue[row] / 255.0) * brightness * m;
        weight += m;   // brightness darkens the mix rather than reweighting it
    }

    if (weight > 0.0)
    {
        r /= weight;
        g /= weight;
        b /= weight;
    }

    const auto toByte = [] (double linear) {
        // Two equally strong bins, one pure red and one pure blue at full brightness, average to
        // 0.5 in each channel, and each becomes byte 187.
        return (juce::uint8) (int) juce::jlimit (0.0, 255.0, encodeSrgb (linear) * 255.0);
    };

    return juce::Colour (toByte (r), toByte (g), toByte (b));
}

//==============================================================================
FrequencyColourMap::Registry& FrequencyColourMap::getRegistry()
{
    static Registry registry;
    return registry;
}

bool FrequencyColourMap::loadFromJson (const juce::String& registrationName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource ("LumiscaSmooth_json", size);
    if (data == nullptr || size <= 0)
        return false;

    // The explicit size bounds the read, so the resource needs no terminating zero.
    return getRegistry().registerDescription (registrationName, juce::String::fromUTF8 (data, size));
}

float FrequencyColourMap::wavelengthForFrequency (float hz, float loHz, float hiHz)
{
    return getRegistry().wavelengthForFrequency (hz, loHz, hiHz);
}

float FrequencyColourMap::brightnessForFrequency (float hz)
{
    return getRegistry().brightnessForFrequency (hz);
}

juce::Colour FrequencyColourMap::colourForFrequency (float hz, float loHz, float hiHz)
{
    return getRegistry().colourForFrequency (hz, loHz, hiHz);
}

juce::Colour FrequencyColourMap::spectrumColour (const float* magnitudes, const float* frequencies, int count,
                                                 float loHz, float hiHz)
{
    return getRegistry().spectrumColour (magnitudes, frequencies, count, loHz, hiHz);
}
