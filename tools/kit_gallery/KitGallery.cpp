// Renders every kit widget in its states at UI scales 1 and 2, and every icon and logo, to PNG
// files, so that the kit can be looked at without running the plug-in. Needs no display.

#include "tools/kit_gallery/GallerySheet.h"
#include "tools/kit_gallery/MessagingGallery.h"

#include "BinaryData.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/FrequencyColourMap.h"
#include "ui_kit/HideIconComponent.h"
#include "ui_kit/IconResources.h"
#include "ui_kit/KeyIconComponent.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/LoadingSpinner.h"
#include "ui_kit/LockIcon.h"
#include "ui_kit/Palette.h"
#include "ui_kit/TessvaneDSPComboBox.h"
#include "ui_kit/TessvaneDSPLogo.h"
#include "ui_kit/TessvaneDSPLookAndFeel.h"
#include "ui_kit/TessvaneDSPMeter.h"
#include "ui_kit/TessvaneDSPMeterScale.h"
#include "ui_kit/TessvaneDSPPanel.h"
#include "ui_kit/TessvaneDSPRadioButton.h"
#include "ui_kit/TessvaneDSPRotarySlider.h"
#include "ui_kit/TessvaneDSPToggleButton.h"
#include "ui_kit/TessvaneDSPTooltipLookAndFeel.h"

#include <iostream>

using namespace TessvaneDSP;

namespace
{
    // Lets JUCE see a factory, which it takes as the mark of a standalone program rather than a
    // plug-in, while main does the work itself without an application object.
    juce::JUCEApplicationBase* createNoApplication() { return nullptr; }

    // A view of data compiled into the program: nothing here owns or frees it, and the pointer
    // stays valid for the whole run. A name that BinaryData does not know gives null and size 0.
    struct Resource
    {
        const char* data = nullptr;
        int size = 0;
    };

    Resource resource (const char* name)
    {
        Resource r;
        r.data = BinaryData::getNamedResource (name, r.size);
        return r;
    }

    // Component snapshots are transparent wherever the widget paints nothing, so they are laid
    // over an opaque colour to look as they would inside a window.
    juce::Image onBackground (const juce::Image& content, juce::Colour background)
    {
        juce::Image image (juce::Image::ARGB, content.getWidth(), content.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (background);
        g.drawImageAt (content, 0, 0);
        return image;
    }

    /** A component sized, given the kit look, and photographed on the panel colour. */
    juce::Image snapshot (juce::Component& c, int width, int height, juce::LookAndFeel& laf)
    {
        // The look is set before the bounds so that any layout done on resizing already finds it.
        c.setLookAndFeel (&laf);
        c.setBounds (0, 0, width, height);
        // The snapshot factor stays 1.0 because the UI scale is already in the width and height
        // and in the widget's own scale; passing it here too would apply it twice.
        auto image = onBackground (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f), Palette::panelBackground);
        // Detaches the look so that the component does not go on referring to it after the picture
        // is taken.
        c.setLookAndFeel (nullptr);
        return image;
    }

    // Runs the painter before returning, so callers can pass lambdas that capture their locals by
    // reference. Sizes below 1 are raised to 1, since an image without pixels could not be painted
    // or written.
    juce::Image paintInto (int width, int height, std::function<void (juce::Graphics&)> painter,
                           juce::Colour background = Palette::panelBackground)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
        juce::Graphics g (image);
        g.fillAll (background);
        painter (g);
        return image;
    }

    std::unique_ptr<juce::Drawable> icon (const char* name) { return loadEmbeddedDrawable (name); }

    // Turns a length at scale 1 into whole pixels at scale s: 34 gives 34 at scale 1 and 68 at
    // scale 2.
    int px (float v, float s) { return juce::roundToInt (v * s); }

    //==============================================================================
    bool renderIcons (const juce::File& folder)
    {
        GallerySheet sheet ("Icons at 16 px and 48 px (recoloured icons in textSecondary; own-colour icons on the on and off bodies)");
        // Failures are gathered here instead of ending the run, so one bad icon still leaves
        // pictures of all the others and shows up only in the return value.
        auto ok = true;
        const auto iconFolder = folder.getChildFile ("icons");
        iconFolder.createDirectory();

        for (const auto* name : iconResourceNames)
        {
            auto drawable = icon (name);
            if (drawable == nullptr)
            {
                std::cerr << "kit_gallery: icon resource missing or unreadable: " << name << std::endl;
                ok = false;
                continue;
            }

            const auto ownColours = iconKeepsOwnColours (name);
            const auto off = juce::String (name).startsWith ("no");
            // Only own-colour icons depend on the name: one that starts with "no" goes on the off
            // body, the rest on the on body. Recoloured icons share the main background. The test
            // looks at two letters only, so a new own-colour icon whose name happens to start with
            // them would count as off.
            const auto background = ownColours ? (off ? Palette::backgroundMain : Palette::controlActive) : Palette::backgroundMain;
            auto shown = ownColours ? drawable->createCopy() : recolouredCopy (drawable.get(), juce::Colours::black, Palette::textSecondary);

            for (const auto size : { 16, 48 })
            {
                // The 8 extra pixels leave a border of 4 on each side, so the 16-pixel icon comes
                // out as a 24 x 24 image and the 48-pixel one as 56 x 56.
                const auto image = paintInto (size + 8, size + 8, [&] (juce::Graphics& g) {
                    shown->drawWithin (g, { 4.0f, 4.0f, (float) size, (float) size }, juce::RectanglePlacement::centred, 1.0f);
                }, background);

                // The caption loses the resource suffix but the file keeps it: a resource called
                // fade_svg would be captioned "fade 16" and saved as fade_svg_16.png.
                sheet.add (juce::String (name).upToLastOccurrenceOf ("_svg", false, false) + " " + juce::String (size), image);
                // The write stands to the left of && so that it still happens after an earlier
                // failure; the other way round, the first failure would stop all later files.
                ok = writePng (image, iconFolder.getChildFile (juce::String (name) + "_" + juce::String (size) + ".png")) && ok;
            }
        }

        return writePng (sheet.render(), folder.getChildFile ("icons.png")) && ok;
    }

    //==============================================================================
    bool renderWidgets (const juce::File& folder, float s)
    {
        // One look serves all the widgets of this scale. It is declared before them and so
        // outlives each one that borrows it.
        TessvaneDSPLookAndFeel laf;
        laf.scale = s;
        GallerySheet sheet ("Kit widgets at scale " + juce::String (s, 0));
        // The tag keeps the files of the two scales apart, as in panel_s1.png and panel_s2.png. It
        // uses only the whole part of the scale, so adding 1.5 beside 1 would make both write to
        // the same names.
        const auto tag = "_s" + juce::String ((int) s);
        auto ok = true;

        // Each picture passes through here: it joins the sheet and is also written as its own
        // file, with a failure remembered in ok. The name therefore has to be unique within a
        // scale, or a later picture replaces an earlier file.
        const auto keep = [&] (const juce::String& name, const juce::Image& image) {
            sheet.add (name, image);
            ok = writePng (image, folder.getChildFile (name + tag + ".png")) && ok;
        };

        // Panel and shared painting.
        {
            TessvaneDSPPanel panel;
            panel.setScale (s);
            panel.setDrawBorder (true);
            panel.setBorderColour (Palette::panelOutline.brighter (0.6f));
            keep ("panel", snapshot (panel, px (140, s), px (60, s), laf));
        }
        for (const auto& [name, hover, enabled] : { std::tuple ("dropdown", false, true), std::tuple ("dropdown_hover", true, true),
                                                  std::tuple ("dropdown_disabled", false, false) })
        {
            // The names from the structured binding are copied into captures of their own because
            // C++17 does not let a lambda capture such a binding by default.
            keep (name, paintInto (px (140, s), px (30, s), [&, hover = hover, enabled = enabled] (juce::Graphics& g) {
                drawDropdownField (g, { 0.0f, 0.0f, 140.0f * s, 30.0f * s }, 3.0f * s, 20.0f * s, hover, enabled);
                g.setColour (enabled ? Palette::textPrimary : Palette::textSecondary);
                g.setFont (makeFont (18.0f * s));
                g.drawText ("Default", juce::Rectangle<float> (10.0f * s, 0.0f, 100.0f * s, 30.0f * s), juce::Justification::centredLeft);
            }));
        }
        // Four boxes 16 wide start 28 apart, at 4, 32, 60 and 88, so the last ends at 104 of 120.
        // Each shows a different combination of the flags, and all lengths are multiplied by s by
        // hand because paintInto knows nothing of the scale.
        keep ("tickboxes", paintInto (px (120, s), px (24, s), [&] (juce::Graphics& g) {
            const auto box = 16.0f * s;
            paintTickBox (g, { 4 * s, 4 * s, box, box }, false, true, false, s);
            paintTickBox (g, { 32 * s, 4 * s, box, box }, false, true, true, s);
            paintTickBox (g, { 60 * s, 4 * s, box, box }, true, true, false, s);
            paintTickBox (g, { 88 * s, 4 * s, box, box }, true, false, false, s);
        }));
        keep ("lock_icons", paintInto (px (80, s), px (24, s), [&] (juce::Graphics& g) {
            drawLockIcon (g, { 4 * s, 4 * s, 16 * s, 16 * s }, Palette::textSecondary);
            drawLockIcon (g, { 30 * s, 4 * s, 16 * s, 16 * s }, Palette::accentColour);
            // The cast picks the overload that takes alpha from 0 to 255, where 0x80 is about
            // half; a plain int would be ambiguous between that one and the float one.
            drawLockIcon (g, { 56 * s, 4 * s, 16 * s, 16 * s }, Palette::textPrimary.withAlpha ((juce::uint8) 0x80));
        }));
        sheet.newRow();

        // Toggle buttons.
        {
            // One picture per entry. offIcon is read only when onIcon is set, so an entry without
            // icons leaves both null, and texts also selects the wider button, 110 instead of 52.
            struct ToggleCase
            {
                const char* name;
                bool on, over;
                int gradient;
                const char* onIcon;
                const char* offIcon;
                bool keepColours, texts;
            };

            const ToggleCase cases[] = {
                { "toggle_attenuation_off", false, false, 0, "distanceattenuation_svg", "noattenuation_svg", false, false },
                { "toggle_attenuation_off_hot", false, true, 0, "distanceattenuation_svg", "noattenuation_svg", false, false },
                { "toggle_attenuation_on", true, false, 0, "distanceattenuation_svg", "noattenuation_svg", false, false },
                { "toggle_attenuation_on_hot", true, true, 0, "distanceattenuation_svg", "noattenuation_svg", false, false },
                { "toggle_delay_on_own_colours", true, false, 0, "distancedelay_svg", "nodistancedelay_svg", true, false },
                { "toggle_delay_off_own_colours", false, false, 0, "distancedelay_svg", "nodistancedelay_svg", true, false },
                { "toggle_binaural_gradient2", true, false, 2, "binauralheadphones_svg", "nobinauralheadphones_svg", false, false },
                { "toggle_binaural_off", false, false, 0, "binauralheadphones_svg", "nobinauralheadphones_svg", false, false },
                { "toggle_gradient1", true, false, 1, nullptr, nullptr, false, false },
                { "toggle_gradient3", true, false, 3, nullptr, nullptr, false, false },
                { "toggle_mono_text", true, false, 0, "mono_svg", "stereo_svg", false, true },
                { "toggle_pass_text", false, false, 0, "mono_svg", "stereo_svg", false, true },
            };

            for (const auto& c : cases)
            {
                TessvaneDSPToggleButton button;
                // A new button is made for each case, so no icon, text or hover state carries over
                // from the case before.
                button.setScale (s);
                button.setToggleState (c.on, juce::dontSendNotification);
                if (c.onIcon != nullptr)
                    button.setIcons (icon (c.onIcon), icon (c.offIcon));
                button.setKeepIconColours (c.keepColours);
                button.setGradientMode (c.gradient);
                if (c.texts)
                {
                    button.setOnOffTexts ("Mono", "Pass");
                    // Sizes handed to a widget are given at scale 1, since the widget has been
                    // told the scale; only the bounds go through px.
                    button.setIconSize (24.0f, 16.0f);
                }
                // No mouse is there to hover over the button, so the state is forced, last of all
                // before the picture is taken.
                if (c.over)
                    button.setState (juce::Button::buttonOver);

                keep (c.name, snapshot (button, px (c.texts ? 110.0f : 52.0f, s), px (34, s), laf));
            }
        }
        sheet.newRow();

        // Radio buttons.
        {
            // Builds a group of four options. hovered is an option index set directly in place of
            // a mouse, and -1 matches none of them.
            const auto makeRadio = [&] (int selected, int hovered, bool withIcons) {
                auto radio = std::make_unique<TessvaneDSPRadioButton>();
                radio->setScale (s);
                // With icons the texts are empty but still four in number, so that each of the
                // four icons set below has an option to belong to.
                radio->setOptions (withIcons ? juce::StringArray { "", "", "", "" } : juce::StringArray { "Off", "Zero", "Input", "Dry" });
                if (withIcons)
                {
                    std::vector<std::unique_ptr<juce::Drawable>> icons;
                    for (const auto* n : { "nogainmatch_svg", "matchzerodistance_svg", "gainmatchinput_svg", "gainmatchdirect_svg" })
                        icons.push_back (icon (n));
                    radio->setOptionIcons (std::move (icons));
                }
                radio->setSelectedIndex (selected, juce::dontSendNotification);
                radio->hoveredIndex = hovered;
                return radio;
            };

            // The temporary radio lives until the end of the whole statement, so the reference
            // passed to snapshot stays valid while it is drawn.
            keep ("radio_gainmatch", snapshot (*makeRadio (0, -1, true), px (176, s), px (34, s), laf));
            keep ("radio_gainmatch_hover", snapshot (*makeRadio (2, 1, true), px (176, s), px (34, s), laf));
            keep ("radio_gainmatch_selected_hover", snapshot (*makeRadio (3, 3, true), px (176, s), px (34, s), laf));
            keep ("radio_texts", snapshot (*makeRadio (1, -1, false), px (240, s), px (34, s), laf));
        }
        sheet.newRow();

        // Rotary sliders.
        {
            // Sets the range before the value, because a slider holds a value to the range in
            // force at the time: 8000 set first would be cut to the default range's end. The knob
            // comes back by pointer since components cannot be copied or moved.
            const auto makeKnob = [&] (double min, double max, double value) {
                auto knob = std::make_unique<TessvaneDSPRotarySlider>();
                knob->setScale (s);
                knob->setRange (min, max);
                knob->setValue (value, juce::dontSendNotification);
                return knob;
            };

            {
                auto knob = makeKnob (0.0, 1.0, 0.35);
                knob->showValueLabel();
                keep ("knob_plain", snapshot (*knob, px (90, s), px (110, s), laf));
            }
            // The three values show the bottom of the range, the middle of the travel and a point
            // well up it.
            for (const auto value : { 20.0, 200.0, 1000.0 })
            {
                auto knob = makeKnob (20.0, 2000.0, value);
                // Puts 200 at half travel although the range runs from 20 to 2000. The skew comes
                // out near 0.289, so 1000, at (1000 - 20) / 1980 = 0.495 of the range, sits at
                // about 0.82 of the travel. The range must already be set, as the skew is worked
                // out from it.
                knob->setSkewFactorFromMidPoint (200.0);
                const auto lc = resource ("LC_svg");
                knob->setIcon (lc.data, (size_t) lc.size, 12.0f);
                // The special text is tied to the range's minimum, so of the three pictures the
                // one at 20 is there to show it.
                knob->setSpecialValueText (20.0, "off");
                knob->setDecimalPlaces (0);
                knob->setUnitSuffix ("Hz");
                knob->setFrequencyColours (20.0f, 2000.0f);
                knob->showValueLabel();
                keep ("knob_lowcut_" + juce::String ((int) value), snapshot (*knob, px (90, s), px (120, s), laf));
            }
            {
                auto knob = makeKnob (200.0, 20000.0, 8000.0);
                // The midpoint divides this range in the same ratio as the low cut's, 1800 / 19800
                // against 180 / 1980, so both knobs have the same skew; 8000 lands at about 0.76
                // of the travel.
                knob->setSkewFactorFromMidPoint (2000.0);
                const auto hc = resource ("HC_svg");
                knob->setAccessoryIcon (hc.data, (size_t) hc.size, 12.0f);
                knob->setFillFromEnd();
                knob->setDecimalPlaces (0);
                knob->setUnitSuffix ("Hz");
                knob->setFrequencyColours (200.0f, 20000.0f);
                knob->showValueLabel();
                keep ("knob_highcut", snapshot (*knob, px (90, s), px (120, s), laf));
            }
            {
                auto knob = makeKnob (0.1, 10.0, 2.4);
                const auto crop = resource ("crop_svg");
                const auto bpm = resource ("bpm_svg");
                knob->setIcon (crop.data, (size_t) crop.size, 12.0f);
                knob->setAccessoryIcon (bpm.data, (size_t) bpm.size, 24.0f);
                knob->setAccessoryIconColour (Palette::controlActive);
                knob->setFillFromEnd();
                knob->setUnitSuffix ("s");
                knob->showValueLabel();
                keep ("knob_reverbtime_bpmlock", snapshot (*knob, px (90, s), px (120, s), laf));
            }
            {
                auto knob = makeKnob (0.0, 10.0, 6.0);
                const auto fade = resource ("fade_svg");
                knob->setIcon (fade.data, (size_t) fade.size, 12.0f);
                // Unlike the special text of the low cut, this override is not given a value to
                // match, so the knob can stand at 6.0 while its text is "off".
                knob->setTextOverride (true, "off");
                knob->showValueLabel();
                keep ("knob_fade_off", snapshot (*knob, px (90, s), px (120, s), laf));
            }
            {
                auto knob = makeKnob (0.0, 1.0, 0.5);
                const auto direct = resource ("direct_svg");
                const auto room = resource ("room_svg");
                knob->maxKnobDiameter = 60.0f;
                knob->setSideIcons (direct.data, (size_t) direct.size, room.data, (size_t) room.size);
                knob->setShowSideLeaders (true);
                knob->showValueLabel();
                keep ("knob_mix_end_icons", snapshot (*knob, px (190, s), px (110, s), laf));
            }
            {
                auto knob = makeKnob (0.0, 100.0, 70.0);
                knob->setNameText ("Width");
                knob->setDecimalPlaces (0);
                knob->setUnitSuffix ("%");
                knob->showValueLabel();
                keep ("knob_named", snapshot (*knob, px (180, s), px (110, s), laf));
            }
        }
        sheet.newRow();

        // Meters and the dB scale.
        {
            // The fixed readings for one meter picture. reference counts only when hasReference is
            // set; the entries without one hold -120 there, which is never passed on.
            struct MeterCase
            {
                const char* name;
                float level, peak, reference;
                bool hasReference, flagged, marker, clean;
            };

            // Raised and lowered compare the level with the reference: -10 against -22 is 12 dB
            // up, -24 against -12 is 12 dB down. The capped entry differs from the raised one only
            // in its flag.
            const MeterCase cases[] = {
                { "meter_level", -18.0f, -9.0f, -120.0f, false, false, false, false },
                { "meter_clipping", -3.0f, 0.0f, -120.0f, false, false, false, false },
                { "meter_raised", -10.0f, -8.0f, -22.0f, true, false, true, false },
                { "meter_raised_capped", -10.0f, -8.0f, -22.0f, true, true, true, false },
                { "meter_lowered", -24.0f, -20.0f, -12.0f, true, false, true, false },
                { "meter_clean", -18.0f, -9.0f, -120.0f, false, false, false, true },
            };

            for (const auto& c : cases)
            {
                // The sources capture the case by value, so they do not depend on the loop's
                // reference. Without a reference an empty source is passed, which the meter can
                // tell apart from one that returns a low level.
                TessvaneDSPMeter meter ([c] { return c.level; }, [c] { return c.peak; },
                                        c.hasReference ? TessvaneDSPMeter::LevelSource ([c] { return c.reference; })
                                                       : TessvaneDSPMeter::LevelSource());
                meter.setScale (s);
                meter.cleanStyle = c.clean;
                if (c.flagged)
                    meter.setFlagSource ([] { return true; });
                if (c.marker)
                {
                    meter.markerSource = [] { return -15.0f; };
                    meter.markerColour = juce::Colour (0xff008000u);
                }
                // No message loop runs here, so the meter's timer would never fire. One tick by
                // hand, after all the sources are set, makes it take its readings before the
                // picture.
                meter.timerCallback();
                keep (c.name, snapshot (meter, px (22, s), px (160, s), laf));
            }

            TessvaneDSPMeterScale scaleMarks;
            scaleMarks.setScale (s);
            keep ("meter_scale", snapshot (scaleMarks, px (48, s), px (188, s), laf));
            // The same component is pictured twice, so the order matters: the normal style has to
            // be kept before this switch.
            scaleMarks.cleanStyle = true;
            keep ("meter_scale_clean", snapshot (scaleMarks, px (48, s), px (188, s), laf));
        }
        sheet.newRow();

        // Small widgets.
        {
            LoadingSpinner spinner;
            spinner.setScale (s);
            spinner.start();
            // Stops only the timer, leaving the spinner as start() set it up, so that the angle in
            // each picture is the one chosen here.
            spinner.stopTimer();
            keep ("spinner", snapshot (spinner, px (18, s), px (18, s), laf));
            spinner.angle = 90.0f;
            keep ("spinner_turned", snapshot (spinner, px (18, s), px (18, s), laf));

            HideIconComponent hide;
            hide.setScale (s);
            // Taken before setClosedEye is called, so this picture relies on the component
            // starting out closed.
            keep ("hide_icon_closed", snapshot (hide, px (24, s), px (24, s), laf));
            hide.setClosedEye (false);
            keep ("hide_icon_open", snapshot (hide, px (24, s), px (24, s), laf));

            KeyIconComponent key ("key");
            key.setScale (s);
            key.keyIcon = icon ("instancekey_svg");
            keep ("key_icon", snapshot (key, px (24, s), px (24, s), laf));

            // The combo box is pictured through a parent that carries the look, which a child
            // without one of its own inherits. The holder is declared first so that the combo box
            // is destroyed first and can leave its parent.
            juce::Component holder;
            TessvaneDSPComboBox combo;
            holder.setLookAndFeel (&laf);
            holder.addAndMakeVisible (combo);
            combo.setScale (s);
            // Item ids count from 1, since JUCE keeps 0 for no selection; id 2 below is therefore
            // "100%".
            combo.addItemList ({ "85%", "100%", "125%", "150%", "200%" }, 1);
            combo.setSelectedId (2, juce::dontSendNotification);
            holder.setBounds (0, 0, px (72, s), px (28, s));
            combo.setBounds (holder.getLocalBounds());
            keep ("combo_box", onBackground (holder.createComponentSnapshot (holder.getLocalBounds(), true, 1.0f), Palette::panelBackground));
            // This snapshot does not go through the helper, so the look has to be detached here.
            holder.setLookAndFeel (nullptr);
        }
        sheet.newRow();

        // Logos.
        {
            for (const auto& [name, res, w, h] : { std::tuple ("logo_product", productLogoResource, productLogoWidth, productLogoHeight),
                                                std::tuple ("logo_maker", makerLogoResource, makerLogoWidth, makerLogoHeight) })
            {
                TessvaneDSPLogo logo (w, h);
                logo.setScale (s);
                const auto r = resource (res);
                logo.setLogo (r.data, (size_t) r.size);
                keep (name, snapshot (logo, px ((float) w, s), px ((float) h, s), laf));
            }

            // No logo is ever set on this one, so the picture shows what the component draws
            // without an image.
            TessvaneDSPLogo fallback (120, 40);
            fallback.setScale (s);
            keep ("logo_fallback", snapshot (fallback, px (120, s), px (40, s), laf));
        }
        sheet.newRow();

        // Tooltip and popup menu items.
        {
            TessvaneDSPTooltipLookAndFeel tooltipLaf;
            tooltipLaf.scale = s;
            const juce::String tip ("Balance direct sound and room signal (reverb). Lower = more presence, higher = more ambient.");
            // Only the size of these bounds is used. The 1000 x 1000 area is there to give the
            // tooltip room, and its position is dropped because the painting starts at 0, 0.
            const auto bounds = tooltipLaf.getTooltipBounds (tip, { 400, 400 }, { 0, 0, 1000, 1000 });
            keep ("tooltip", paintInto (bounds.getWidth(), bounds.getHeight(), [&] (juce::Graphics& g) {
                tooltipLaf.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight());
            }));

            const auto rowHeight = px (32, s);
            const auto menuWidth = px (240, s);
            // The menu item takes a plain pointer to the drawable, so tick has to live until the
            // painting is done.
            auto tick = createTickBoxDrawable (true, s);
            // Four rows and one separator make the height: 4 * 32 + 10 = 138 at scale 1 and 276 at
            // scale 2. The steps of y below must add up to the same sum.
            keep ("popup_menu", paintInto (menuWidth, 4 * rowHeight + px (10, s), [&] (juce::Graphics& g) {
                laf.drawPopupMenuBackground (g, menuWidth, 4 * rowHeight + px (10, s));
                auto y = 0;
                // The five flags are separator, active, highlighted, ticked and submenu. The rows
                // show an icon, a highlighted submenu, a separator, a ticked item and a
                // highlighted item that is not active.
                laf.drawPopupMenuItem (g, { 0, y, menuWidth, rowHeight }, false, true, false, false, false, "Show visualizers", {}, tick.get(), nullptr);
                y += rowHeight;
                laf.drawPopupMenuItem (g, { 0, y, menuWidth, rowHeight }, false, true, true, false, true, "Sync mode", {}, nullptr, nullptr);
                y += rowHeight;
                laf.drawPopupMenuItem (g, { 0, y, menuWidth, px (10, s) }, true, true, false, false, false, {}, {}, nullptr, nullptr);
                y += px (10, s);
                laf.drawPopupMenuItem (g, { 0, y, menuWidth, rowHeight }, false, true, false, true, false, "Room", {}, nullptr, nullptr);
                y += rowHeight;
                laf.drawPopupMenuItem (g, { 0, y, menuWidth, rowHeight }, false, false, true, false, false, "Unavailable", {}, nullptr, nullptr);
            }, Palette::backgroundMain));
        }

        // The sheet is written even if single files failed, and the result is true only when all
        // of them were written.
        return writePng (sheet.render(), folder.getChildFile ("widgets" + tag + ".png")) && ok;
    }
}

// Returns 0 when the whole gallery was written, 1 when a file or the folder could not be, and 2
// for wrong arguments, so a calling script can tell them apart.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kit_gallery OUTPUT_FOLDER" << std::endl;
        return 2;
    }

    // Set before the initialiser below, because JUCE may ask during start-up whether it runs as a
    // standalone program.
    juce::JUCEApplicationBase::createInstance = &createNoApplication;
    // Has to exist before the first component, font or image is made and to outlive them all, so
    // it stays in main's scope.
    juce::ScopedJuceInitialiser_GUI juceGui;

    // A relative argument is resolved against the working directory, and an absolute path is taken
    // as it is. A folder that already exists is accepted, and files of the same names in it are
    // replaced.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! folder.createDirectory())
    {
        std::cerr << "kit_gallery: cannot create " << folder.getFullPathName() << std::endl;
        return 1;
    }

    // Loaded before any widget is drawn, as the two cut knobs ask for frequency colours.
    FrequencyColourMap::loadFromJson ("Lumisca Smooth");

    auto ok = renderIcons (folder);
    for (const auto s : { 1.0f, 2.0f })
    {
        // The render calls stand before && ok so that a failure in one part does not skip the
        // rest.
        ok = renderWidgets (folder, s) && ok;
        ok = renderMessagingWidgets (folder, s) && ok;
    }

    // Deletes the objects JUCE keeps until shutdown while the library is still initialised;
    // nothing may draw after this.
    juce::DeletedAtShutdown::deleteAll();

    std::cout << "kit_gallery: " << (ok ? "wrote" : "FAILED writing") << " the gallery to "
              << folder.getFullPathName() << std::endl;
    return ok ? 0 : 1;
}
