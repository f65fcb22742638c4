#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

/** One correspondence point of a colour map. */
struct ColourMapPoint
{
    float audioHz = 0.0f;
    float wavelengthNm = 0.0f;
    float logHz = 0.0f;         // ln (audioHz), kept for interpolation
    float brightness = 1.0f;    // 0..1; 1 when the point carries none
    bool hasBrightness = false;
};

/** One registered map: its points ascend by frequency and there are at least two. */
struct ColourMap
{
    juce::String name;
    juce::String description;
    std::vector<ColourMapPoint> points;
};

/** Maps audio frequencies to display colours by way of a light wavelength: low frequencies red,
    high frequencies violet, along a curve that a colour-map description fixes.

    Process-wide and message-thread only: a registry of named maps and the name of the active map,
    which the first successful load sets for good. Until a map is active, wavelengths follow a
    log-linear fallback over the caller's range and every brightness is 1.
*/
class FrequencyColourMap
{
public:
    static constexpr int tableSize = 401;   // rows for 380 .. 780 nm in 1 nm steps

    /** The colour of each wavelength, as sRGB bytes. */
    struct WavelengthColourTable
    {
        juce::uint8 red[tableSize];
        juce::uint8 green[tableSize];
        juce::uint8 blue[tableSize];
    };

    /** Named maps and the active map. Besides the process-wide one, tests make their own. */
    struct Registry
    {
        std::map<juce::String, ColourMap> maps;
        juce::String activeMapName;

        /** Parses a description and registers it; false (registry untouched) when it does not
            parse or keeps fewer than two valid points. */
        bool registerDescription (const juce::String& registrationName, const juce::String& jsonText);

        const ColourMap* getActiveMap() const;

        float wavelengthForFrequency (float hz, float loHz, float hiHz) const;
        float brightnessForFrequency (float hz) const;
        juce::Colour colourForFrequency (float hz, float loHz, float hiHz) const;
        juce::Colour spectrumColour (const float* magnitudes, const float* frequencies, int count,
                                     float loHz, float hiHz) const;
    };

    /** The process-wide registry, made on first use. */
    static Registry& getRegistry();

    /** Registers the embedded "LumiscaSmooth_json" description under the name. */
    static bool loadFromJson (const juce::String& registrationName);

    static float wavelengthForFrequency (float hz, float loHz, float hiHz);
    static float brightnessForFrequency (float hz);
    static juce::Colour colourForFrequency (float hz, float loHz, float hiHz);
    static juce::Colour spectrumColour (const float* magnitudes, const float* frequencies, int count,
                                        float loHz, float hiHz);

    static const WavelengthColourTable& wavelengthColourTable();

    /** The table row of a wavelength: 0 at or below 380 nm, 400 at or above 780 nm, else the
        nearest whole nanometre. */
    static int rowForWavelength (float wavelengthNm);
};
