#pragma once

#include <array>
#include <cstring>

namespace TessvaneDSP
{
/** The embedded icons by resource name. */
inline constexpr std::array<const char*, 42> iconResourceNames {
    "binauralheadphonesclean_svg", "distanceattenuationclean_svg", "distancedelayclean_svg", "close_svg",
    "HC_svg", "LC_svg", "lock_svg", "depth_svg", "width_svg", "help_svg", "settings_svg", "nospatialize_svg",
    "spatialize_svg", "hide_svg", "show_svg", "instancekey_svg", "syncoff_svg", "syncon_svg",
    "bpmunavailable_svg", "fade_svg", "bpm_svg", "crop_svg", "bookmarkfill_svg", "bookmarkplus_svg",
    "bookmarkx_svg", "matchzerodistance_svg", "distanceattenuation_svg", "noattenuation_svg",
    "distancedelay_svg", "nodistancedelay_svg", "nobinauralheadphones_svg", "binauralheadphones_svg",
    "headphones_svg", "gainmatchdirect_svg", "gainmatchinput_svg", "nogainmatch_svg", "mono_svg", "stereo_svg",
    "input_svg", "output_svg", "direct_svg", "room_svg"
};

/** The two logos of the header, with their design sizes at scale 1. */
inline constexpr const char* productLogoResource = "LumiscaLogoV1BlackScaled50_svg";
inline constexpr int productLogoWidth = 231, productLogoHeight = 40;
inline constexpr const char* makerLogoResource = "tessvanedsplogoV1_svg";
inline constexpr int makerLogoWidth = 178, makerLogoHeight = 40;

/** Icons drawn in their own colours (never recoloured): the dialog close button, the distance
    delay switch's icons and the clean-style variants. The rest are drawn in black for the code to
    recolour. */
inline bool iconKeepsOwnColours (const char* resourceName)
{
    for (const auto* name : { "close_svg", "distancedelay_svg", "nodistancedelay_svg", "distancedelayclean_svg",
                              "distanceattenuationclean_svg", "binauralheadphonesclean_svg" })
        if (std::strcmp (name, resourceName) == 0)
            return true;

    return false;
}
} // namespace TessvaneDSP
