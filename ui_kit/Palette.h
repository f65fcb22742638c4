/*
 * Defines each base colour once as an ARGB integer and builds the Colour objects from those
 * integers. Drawing code uses the objects, while findByName reads the integers, so a changed
 * integer reaches both. Aliases take the integer of another colour and follow it when it changes.
 * A new colour that markup or findByName should know also needs an entry in their own name tables.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>
#include <optional>

namespace TessvaneDSP
{
/** The named colours of all user-interface code. Markup names them in lower case. */
struct Palette
{
    // The bytes run alpha, red, green, blue: 0xffe8eaed is alpha ff (opaque), red e8, green ea,
    // blue ed.
    static constexpr juce::uint32 textPrimaryArgb      = 0xffe8eaed;
    static constexpr juce::uint32 textSecondaryArgb    = 0xffb0b3b8;
    static constexpr juce::uint32 textDisabledArgb     = 0xff5a5d63;
    static constexpr juce::uint32 accentColourArgb     = 0xffcc731a;
    static constexpr juce::uint32 errorColourArgb      = 0xffcc3333;
    static constexpr juce::uint32 controlActiveArgb    = 0xff338ce6;
    static constexpr juce::uint32 controlInactiveArgb  = 0xff3d4450;
    static constexpr juce::uint32 controlHoverArgb     = 0xff1a8cff;
    static constexpr juce::uint32 altBrightArgb        = 0xffe6f2e6;
    static constexpr juce::uint32 backgroundMainArgb   = 0xff03080d;
    static constexpr juce::uint32 betaBackgroundArgb   = 0xff0c1218;
    static constexpr juce::uint32 panelBackgroundArgb  = 0xff07111a;
    static constexpr juce::uint32 panelOutlineArgb     = 0xff0a1926;
    static constexpr juce::uint32 meterMinValueArgb    = 0xff1f2f61;
    // Equal to controlActiveArgb but a constant of its own, so changing the active control colour
    // leaves the meter as it is.
    static constexpr juce::uint32 meterLowMidArgb      = 0xff338ce6;
    static constexpr juce::uint32 meterHighMidArgb     = 0xff3399ff;
    static constexpr juce::uint32 meterMaxValueArgb    = 0xffff6611;
    static constexpr juce::uint32 stereoCenterArgb     = 0xffffffff;

    // Being inline, each object exists once in the program although many sources include this
    // header.
    static inline const juce::Colour textPrimary     { textPrimaryArgb };
    static inline const juce::Colour textSecondary   { textSecondaryArgb };
    static inline const juce::Colour textDisabled    { textDisabledArgb };
    static inline const juce::Colour accentColour    { accentColourArgb };
    static inline const juce::Colour errorColour     { errorColourArgb };
    static inline const juce::Colour controlActive   { controlActiveArgb };
    static inline const juce::Colour controlInactive { controlInactiveArgb };
    static inline const juce::Colour controlHover    { controlHoverArgb };
    static inline const juce::Colour altBright       { altBrightArgb };
    static inline const juce::Colour backgroundMain  { backgroundMainArgb };
    static inline const juce::Colour betaBackground  { betaBackgroundArgb };
    static inline const juce::Colour panelBackground { panelBackgroundArgb };
    static inline const juce::Colour panelOutline    { panelOutlineArgb };

    // Aliases: the same colour under the name of what it shows.
    static inline const juce::Colour leftChannel  { controlActiveArgb };
    // Shares its integer with hotColour, stereoRight and accentColour; a new accent colour changes
    // all four together.
    static inline const juce::Colour rightChannel { accentColourArgb };
    static inline const juce::Colour hotColour    { accentColourArgb };
    static inline const juce::Colour coldColour   { controlActiveArgb };

    static inline const juce::Colour meterMinValue { meterMinValueArgb };
    static inline const juce::Colour meterLowMid   { meterLowMidArgb };
    static inline const juce::Colour meterHighMid  { meterHighMidArgb };
    static inline const juce::Colour meterMaxValue { meterMaxValueArgb };

    // The outer stereo colours repeat the leftChannel and rightChannel pair; the centre has its
    // own constant.
    static inline const juce::Colour stereoLeft   { controlActiveArgb };
    static inline const juce::Colour stereoCenter { stereoCenterArgb };
    static inline const juce::Colour stereoRight  { accentColourArgb };

    /** textSecondary at alpha 0.6 (byte 0x99). */
    static inline const juce::Colour textMuted { (textSecondaryArgb & 0x00ffffffu) | 0x99000000u };

    /** A palette colour by its name in any letter case ("accentColour", "accentcolour");
        std::nullopt for a name the palette lacks. */
    static std::optional<juce::Colour> findByName (const juce::String& name);
};
} // namespace TessvaneDSP
