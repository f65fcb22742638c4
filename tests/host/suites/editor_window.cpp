// The plug-in window as a user meets it in a host: opened in a real window, driven by real X
// input, photographed, and closed and opened again while audio plays.

#include "../AudioThread.h"
#include "../EditorWindow.h"
#include "../HostSuite.h"
#include "../WindowTestHelpers.h"
#include "../XInput.h"

#include "editor/ControlPanelLayout.h"
#include "editor/EditorLayout.h"
#include "editor/OutputPanelLayout.h"

using namespace host;

namespace
{
    /** How many pixels of two pictures of the same area differ clearly. */
    int changedPixels (const juce::Image& a, const juce::Image& b)
    {
        int changed = 0;

        for (int y = 0; y < juce::jmin (a.getHeight(), b.getHeight()); ++y)
            for (int x = 0; x < juce::jmin (a.getWidth(), b.getWidth()); ++x)
                changed += channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 40 ? 1 : 0;

        return changed;
    }

    /** The window's rows as drawn: every inset panel's outline shows on the background, and the
        margin just outside it is the window background. */
    juce::String rowsMissingIn (const juce::Image& shot, const EditorLayout::Cells& cells)
    {
        const auto background = juce::Colour (0xff03080d);
        juce::StringArray missing;

        const std::pair<const char*, juce::Rectangle<int>> panels[] = { { "spacetime", cells.spacetime }, { "spectral", cells.spectral },
                                                                        { "control", cells.control }, { "main content", cells.mainContent },
                                                                        { "output", cells.output } };
        for (const auto& [name, cell] : panels)
        {
            const auto edge = juce::Point<int> (cell.getCentreX(), cell.getY());
            const bool outlined = channelDistance (shot.getPixelAt (edge.x, edge.y), background) >= 4;
            const bool marginClear = channelDistance (shot.getPixelAt (edge.x, edge.y - 4), background) < 4;

            if (cell.isEmpty() || ! outlined || ! marginClear)
                missing.add (name);
        }

        return missing.joinIntoString (", ");
    }

    /** Photographs the window until its rows show (the first frames may take a moment under
        load); what is still missing after a few seconds, or an empty text. */
    juce::String screenshotOfRows (const EditorWindow& window, const juce::File& png, float scale)
    {
        juce::String missing;

        for (int attempt = 0; attempt < 20; ++attempt)
        {
            const auto size = window.getSize();
            missing = window.screenshot (png) ? rowsMissingIn (xinput::loadScreenshot (png), EditorLayout::computeCells (size.x, size.y, scale, true))
                                              : juce::String ("no screenshot");
            if (missing.isEmpty())
                break;

            pump (250);
        }

        return missing;
    }

    /** The window's controls by name, in its coordinates, from the layout formulas. */
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> controlsOf (juce::Point<int> size, float scale)
    {
        const auto cells = EditorLayout::computeCells (size.x, size.y, scale, true);
        const auto header = EditorLayout::computeHeaderCells (cells.header.getWidth(), cells.header.getHeight(), scale);
        const auto control = ControlPanelLayout::compute (cells.control.getWidth(), cells.control.getHeight(), scale);
        const auto main = EditorLayout::computeMainContentCells (cells.mainContent.getWidth(), cells.mainContent.getHeight(), scale);
        const auto output = OutputPanelLayout::compute (cells.output.getWidth(), cells.output.getHeight(), scale);
        const auto inControl = [&] (juce::Rectangle<int> r) { return r + cells.control.getPosition(); };
        const auto inMain = [&] (juce::Rectangle<int> r) { return r + cells.mainContent.getPosition(); };
        const auto inOutput = [&] (juce::Rectangle<int> r) { return r + cells.output.getPosition(); };

        std::vector<std::pair<juce::String, juce::Rectangle<int>>> controls {
            { "zoom combo", header.zoomCombo }, { "Help", header.helpButton }, { "Settings", header.settingsButton },
            { "spacetime view", cells.spacetime }, { "spectral view", cells.spectral },
            { "preset field", inControl (control.presetField) }, { "input toggle", inControl (control.inputToggle) },
            { "gain match", inControl (control.gainMatchSelector) }, { "attenuation", inControl (control.attenuationToggle) },
            { "distance delay", inControl (control.distanceDelayToggle) }, { "binaural", inControl (control.binauralDelayToggle) },
            { "low cut", inControl (control.lowCutKnob) }, { "high cut", inControl (control.highCutKnob) },
            { "reverb time", inControl (control.reverbTimeKnob) }, { "fade time", inControl (control.fadeTimeKnob) },
            { "room selector", inMain (main.roomSelector) }, { "sync icon", inMain (main.syncIcon) },
            { "XY pad", inMain (main.xyPad) }, { "instance bar", inMain (main.instanceBar) },
            { "mix knob", inOutput (output.knob) }, { "dB scale", inOutput (output.scale) }, { "footer", cells.footer } };

        for (size_t i = 0; i < output.meters.size(); ++i)
            controls.push_back ({ "meter " + juce::String ((int) i + 1), inOutput (output.meters[i]) });

        return controls;
    }

    /** Controls that stick out of the window or are drawn smaller than they are meant to be
        (a knob lower than its 100 % height times the scale, anything below 8 px). */
    juce::String controlsOutOfReach (juce::Point<int> size, float scale)
    {
        juce::StringArray out;
        const auto window = juce::Rectangle<int> (size.x, size.y);
        const auto design = EditorLayout::computeCells (EditorLayout::designWidth, EditorLayout::designHeightWithVisualisers, 1.0f, true).control;
        const auto knobHeightAt100 = ControlPanelLayout::compute (design.getWidth(), design.getHeight(), 1.0f).lowCutKnob.getHeight();
        const auto fullKnobHeight = (int) ((float) knobHeightAt100 * scale * 0.95f);

        for (const auto& [name, bounds] : controlsOf (size, scale))
        {
            const bool knob = name.endsWith ("cut") || name == "reverb time" || name == "fade time";
            if (! window.contains (bounds) || bounds.getWidth() < 8 || bounds.getHeight() < 8
                || (knob && bounds.getHeight() < fullKnobHeight))
                out.add (name + " " + bounds.toString());
        }

        return out.joinIntoString (", ");
    }

    /** Clicks on controls across the window reach their parameters at this scale. */
    void checkControlsRespond (HostContext& context, juce::AudioPluginInstance& instance, EditorWindow& window, float scale)
    {
        auto& checks = context.checks;
        const auto size = window.getSize();
        const auto cells = EditorLayout::computeCells (size.x, size.y, scale, true);
        const auto control = ControlPanelLayout::compute (cells.control.getWidth(), cells.control.getHeight(), scale);
        const auto inControl = [&] (juce::Rectangle<int> r) { return r + cells.control.getPosition(); };

        if (auto* mono = parameterNamed (instance, "Mono Input"))
        {
            const auto before = mono->getValue() > 0.5f;
            xinput::click (window.centreOnScreen (inControl (control.inputToggle)));
            const auto flipped = pumpUntil ([&] { return (mono->getValue() > 0.5f) != before; }, 8000);
            xinput::click (window.centreOnScreen (inControl (control.inputToggle)));
            const auto back = pumpUntil ([&] { return (mono->getValue() > 0.5f) == before; }, 8000);
            checks.expect (flipped && back, "the input toggle answers clicks in the scaled window");
        }

        // The two knob rows that a squeezed window used to lose: a double-click restores each default.
        const std::pair<const char*, juce::Rectangle<int>> knobs[] = { { "Room Low Cut", control.lowCutKnob }, { "Room High Cut", control.highCutKnob },
                                                                       { "Reverb Time", control.reverbTimeKnob }, { "Fade Time", control.fadeTimeKnob } };
        for (const auto& [name, cell] : knobs)
        {
            auto* parameter = parameterNamed (instance, name);
            if (parameter == nullptr)
            {
                checks.expect (false, juce::String ("parameter ") + name);
                continue;
            }

            // The knob must show the value set here before it is double-clicked: one still at its
            // default takes the double-click as no change. The host's copy of the value changes
            // within the call, so only the screen tells when the knob has followed.
            const auto knobOnScreen = inControl (cell) + window.toScreen ({});
            const auto drawnBefore = xinput::grabScreen (knobOnScreen);
            const auto defaultValue = parameter->getDefaultValue();
            parameter->setValueNotifyingHost (defaultValue > 0.5f ? 0.2f : 0.8f);
            checks.expect (pumpUntil ([&] { return changedPixels (drawnBefore, xinput::grabScreen (knobOnScreen)) > 20; }, 8000),
                           juce::String ("the ") + name + " knob shows a value the host set");
            xinput::doubleClick (window.toScreen (ringKnobPoints (inControl (cell), scale).knob));
            const auto restored = pumpUntil ([&] { return std::abs (parameter->getValue() - defaultValue) < 0.002f; }, 8000);
            checks.expect (restored, juce::String ("at this scale a double-click on the ") + name + " knob restores its default ("
                                         + parameter->getCurrentValueAsText() + ")");
        }
    }

    /** The footer's three text boxes (mode, renderer, build) in the window's coordinates. */
    std::array<juce::Rectangle<int>, 3> footerTextBoxes (juce::Point<int> size, float scale)
    {
        const auto footer = EditorLayout::computeCells (size.x, size.y, scale, true).footer;
        const auto r = [scale] (float v) { return juce::roundToInt (v * scale); };
        const auto w = footer.getWidth(), bh = r (28.0f);
        auto rest = w - juce::jmin (w, r (130.0f));
        rest -= juce::jmin (rest, r (8.0f));
        const auto wb = juce::jmin (rest, r (250.0f));
        rest -= wb;
        const auto wr = juce::jmin (rest, r (180.0f));
        rest -= wr;
        const auto wm = juce::jmin (rest, r (100.0f));
        const auto y = footer.getY() + (footer.getHeight() - bh) / 2, right = footer.getRight();
        return { juce::Rectangle<int> (right - wb - wr - wm, y, wm, bh), juce::Rectangle<int> (right - wb - wr, y, wr, bh),
                 juce::Rectangle<int> (right - wb, y, wb, bh) };
    }

    /** Where a footer text's ink lies: the box of its grey pixels (the footer's text colour; the
        toast's texts are coloured) inside its text box, leaving out the window's resize corner
        (empty when nothing is drawn there). */
    juce::Rectangle<int> inkIn (const juce::Image& shot, juce::Rectangle<int> box)
    {
        const auto area = box.getIntersection (shot.getBounds());
        const auto corner = shot.getBounds().removeFromBottom (16).removeFromRight (16);
        int left = area.getRight(), right = area.getX() - 1, top = area.getBottom(), bottom = area.getY() - 1;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = shot.getPixelAt (x, y);
                const bool grey = std::abs (p.getRed() - p.getGreen()) < 12 && std::abs (p.getGreen() - p.getBlue()) < 16;
                if (grey && p.getBrightness() > 0.2f && ! corner.contains (x, y))
                {
                    left = juce::jmin (left, x); right = juce::jmax (right, x);
                    top = juce::jmin (top, y); bottom = juce::jmax (bottom, y);
                }
            }
        return right >= left ? juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1) : juce::Rectangle<int>();
    }

    /** The footer's texts at this scale: each inside its box in the footer's own small type
        (never the 18 x scale of other labels, squeezed to fit). The toast, which hides the mode
        and renderer while it runs, is dismissed first. Returns where each text's ink lies. */
    std::array<juce::Rectangle<int>, 3> checkFooterTexts (HostContext& context, EditorWindow& window, float scale)
    {
        auto& checks = context.checks;
        const auto size = window.getSize();
        const auto boxes = footerTextBoxes (size, scale);
        const auto percent = juce::String (juce::roundToInt (scale * 100.0f)) + " %";
        const auto png = context.screenshotFile ("footer-" + juce::String (juce::roundToInt (scale * 100.0f)) + ".png");

        const auto footer = EditorLayout::computeCells (size.x, size.y, scale, true).footer;
        const auto badgesRight = footer.getX() + juce::roundToInt (130.0f * scale);
        const auto toastPoint = juce::Point<int> ((badgesRight + boxes[2].getX()) / 2, boxes[2].getCentreY());
        const auto header = EditorLayout::computeCells (size.x, size.y, scale, true).header;

        juce::Image shot;
        const auto allShown = [&]
        {
            window.screenshot (png);
            shot = xinput::loadScreenshot (png);
            return ! inkIn (shot, boxes[0]).isEmpty() && ! inkIn (shot, boxes[1]).isEmpty() && ! inkIn (shot, boxes[2]).isEmpty();
        };

        // A click on a running toast dismisses it (else it ends by itself within seconds); the
        // pointer then rests on the header.
        if (! allShown())
        {
            xinput::click (window.toScreen (toastPoint));
            xinput::moveTo (window.toScreen ({ header.getX() + header.getWidth() * 7 / 10, header.getCentreY() }));
            pumpUntil (allShown, 30000);
        }

        // Inside its box, short of both of its ends (a text cut at the box would touch one), in
        // type no taller than the footer's 11.9 px.
        std::array<juce::Rectangle<int>, 3> inks;
        const char* names[] = { "mode", "renderer", "build" };
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            inks[i] = inkIn (shot, boxes[i]);
            checks.expect (! inks[i].isEmpty() && inks[i].getX() > boxes[i].getX() && inks[i].getRight() < boxes[i].getRight() && inks[i].getHeight() <= 14,
                           juce::String ("at ") + percent + " the " + names[i] + " text lies in its box " + boxes[i].toString() + " in the footer's type (ink "
                               + inks[i].toString() + "): " + png.getFullPathName());
        }

        return inks;
    }

    juce::Rectangle<int> mainDisplayUserArea()
    {
        auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        return display != nullptr ? display->userArea : juce::Rectangle<int>();
    }
}

HOST_SUITE (editor_window)
{
    auto& checks = context.checks;

    auto instance = createInstanceForWindowSuite (context);
    if (instance == nullptr)
        return;
    checks.expect (instance->hasEditor(), "has an editor");

    {
        EditorWindow window (*instance);
        checks.expect (window.isOpen(), "editor opened in a window");
        if (! window.isOpen())
            return;

        const juce::Point<int> designSize (840, 644);
        checks.expect (window.waitForSize (designSize), "the window is 840 x 644 at 100 % (" + window.getSize().toString() + ")");

        const auto shot = context.screenshotFile ("editor-100.png");
        const auto missing = screenshotOfRows (window, shot, 1.0f);
        checks.expect (missing.isEmpty(), "at 100 % the window shows its visualiser row and its three panels: " + shot.getFullPathName()
                                              + (missing.isEmpty() ? juce::String() : " (missing: " + missing + ")"));
        const auto footerInkAt100 = checkFooterTexts (context, window, 1.0f);

        // Every zoom of the combo. 200 % (1680 x 1288) does not fit a 1080-line display less
        // 100 px: the whole window takes the largest scale that does.
        const std::pair<int, float> zooms[] = { { 2, 1.25f }, { 3, 1.5f }, { 4, 2.0f }, { 0, 0.85f }, { 1, 1.0f } };
        const auto display = mainDisplayUserArea();
        float scale = 1.0f;

        for (auto [item, zoom] : zooms)
        {
            window.chooseZoom (scale, item);
            const auto applied = EditorLayout::fittedScale (zoom, true, display);
            const auto expected = EditorLayout::windowSizeAtScale (applied, true);
            const bool sized = window.waitForSize (expected);
            checks.expect (sized, "zoom " + juce::String (juce::roundToInt (zoom * 100)) + " % from the header's combo gives "
                                      + expected.toString() + " at " + juce::String (juce::roundToInt (applied * 100)) + " % ("
                                      + window.getSize().toString() + ")");
            if (! sized)
                break;

            scale = applied;

            if (zoom == 1.5f || zoom == 2.0f)
            {
                const auto shot = context.screenshotFile ("editor-" + juce::String (juce::roundToInt (zoom * 100)) + ".png");
                const auto missingRows = screenshotOfRows (window, shot, applied);
                checks.expect (missingRows.isEmpty(), "at " + juce::String (juce::roundToInt (zoom * 100)) + " % the rows keep their places: "
                                                          + shot.getFullPathName()
                                                          + (missingRows.isEmpty() ? juce::String() : " (missing: " + missingRows + ")"));
            }

            if (zoom == 2.0f)
            {
                const auto outside = controlsOutOfReach (window.getSize(), applied);
                checks.expect (outside.isEmpty(), "at 200 % on this display every control lies inside the window at full size"
                                                  + (outside.isEmpty() ? juce::String() : " (not: " + outside + ")"));
                checkControlsRespond (context, *instance, window, applied);

                // The footer keeps its own type at every zoom: each text is as wide as at 100 %,
                // neither squeezed into its box nor grown with it.
                const auto footerInk = checkFooterTexts (context, window, applied);
                for (size_t i = 0; i < footerInk.size(); ++i)
                    checks.expect (std::abs (footerInk[i].getWidth() - footerInkAt100[i].getWidth()) <= 2,
                                   "footer text " + juce::String ((int) i + 1) + " is drawn at the same width at every zoom ("
                                       + juce::String (footerInkAt100[i].getWidth()) + " px at 100 %, " + juce::String (footerInk[i].getWidth()) + " px now)");
            }
        }
    }

    // Closing and opening the window while the host keeps playing.
    {
        AudioThread audio (*instance);

        for (int round = 0; round < 3; ++round)
        {
            EditorWindow window (*instance, { 60, 40 });
            checks.expect (window.isOpen() && window.waitForSize ({ 840, 644 }),
                           "reopened while audio plays (round " + juce::String (round + 1) + "), at 100 % again");
            pump (200);
        }

        const auto before = audio.blocks.load();
        pump (200);
        checks.expect (audio.blocks.load() > before, "audio kept flowing through the window's comings and goings");
    }

    instance->releaseResources();
}
