/*
 * Picks the colour and name that stand for an instance and draws its dot. The legend reads the
 * host-colour switch once and hands it to displayColour for each row, while both name functions
 * end in the instance id when no track name is known.
 */
#include "editor/InstanceAppearance.h"

#include "core/SettingsFile.h"
#include "ui_kit/Palette.h"

namespace InstanceAppearance
{
juce::Colour displayColour (juce::Colour instanceColour, juce::Colour hostTrackColour, bool useHostTrackColour)
{
    // Compared as a whole ARGB value, so a near-black track colour such as 0xff000001 still counts
    // as given.
    const auto host = hostTrackColour.getARGB();
    return useHostTrackColour && host != 0 && host != 0xff000000u ? hostTrackColour : instanceColour;
}

juce::String displayName (juce::uint32 id, const juce::String& trackName)
{
    return trackName.isNotEmpty() ? trackName : "Instance " + juce::String (id);
}

juce::String labelFromRegistry (juce::uint32 id, const juce::String& fallback)
{
    const auto name = TessvaneDSP::SharedResources::getInstanceInfo (id).trackName;
    return name.isNotEmpty() ? name : displayName (id, fallback);
}

bool readUseHostTrackColour (bool onlyOneCounts)
{
    const auto value = TessvaneDSP::SharedResources::getSetting (TessvaneDSP::SettingsKeys::useHostTrackColour,
                                                                 TessvaneDSP::SettingsDefaults::useHostTrackColour);
    return onlyOneCounts ? value == "1" : value != "0";
}

void drawInstanceDot (juce::Graphics& g, float cx, float cy, float r, juce::Colour colour, bool filled)
{
    // The stroke is centred on its path, so the box shrinks by t: r = 5 gives t = 1.5 and side
    // 8.5, and the ring's outer edge lands at radius 5.
    const auto t = juce::jmax (0.22f * r, 1.5f);
    const auto side = juce::jmax (2.0f * r - t, 0.0f);
    const juce::Rectangle<float> box (cx - r + t / 2.0f, cy - r + t / 2.0f, side, side);

    if (filled)
    {
        g.setColour (TessvaneDSP::Palette::controlActive);
        g.fillEllipse (box);
    }

    g.setColour (colour);
    g.drawEllipse (box, t);
}
}
