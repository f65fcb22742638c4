/*
 * Turns a colour name held as text into a colour, ignoring letter case. The table holds the ARGB
 * integers, which are compile-time constants, so the lookup does not depend on any Colour object
 * having been initialised. Several names share one value.
 */
#include "ui_kit/Palette.h"

namespace TessvaneDSP
{
std::optional<juce::Colour> Palette::findByName (const juce::String& name)
{
    // Keys must be lower case, since the name is lower-cased before comparison. For "textmuted",
    // 0xffb0b3b8 loses its alpha byte and gains 0x99, giving 0x99b0b3b8.
    static const std::pair<const char*, juce::uint32> named[] = {
        { "textprimary", textPrimaryArgb },         { "textsecondary", textSecondaryArgb },
        { "textdisabled", textDisabledArgb },       { "accentcolour", accentColourArgb },
        { "errorcolour", errorColourArgb },         { "controlactive", controlActiveArgb },
        { "controlinactive", controlInactiveArgb }, { "controlhover", controlHoverArgb },
        { "altbright", altBrightArgb },             { "backgroundmain", backgroundMainArgb },
        { "betabackground", betaBackgroundArgb },   { "panelbackground", panelBackgroundArgb },
        { "paneloutline", panelOutlineArgb },       { "leftchannel", controlActiveArgb },
        { "rightchannel", accentColourArgb },       { "hotcolour", accentColourArgb },
        { "coldcolour", controlActiveArgb },        { "meterminvalue", meterMinValueArgb },
        { "meterlowmid", meterLowMidArgb },         { "meterhighmid", meterHighMidArgb },
        { "metermaxvalue", meterMaxValueArgb },     { "stereoleft", controlActiveArgb },
        { "stereocenter", stereoCenterArgb },       { "stereoright", accentColourArgb },
        { "textmuted", (textSecondaryArgb & 0x00ffffffu) | 0x99000000u },
    };

    // Spaces are not trimmed, so " hotcolour" finds nothing.
    const auto key = name.toLowerCase();
    for (const auto& [entryName, argb] : named)
        if (key == entryName)
            return juce::Colour (argb);

    return std::nullopt;
}
} // namespace TessvaneDSP
