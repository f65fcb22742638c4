// The visualiser row as a user meets it in a host: the spectral and spacetime views in a real
// window with real X input, edited by clicks and drags, with a host tempo, the spectrum monitor
// on the backquote key, and a room that changes while the window is open.

#include "../AudioThread.h"
#include "../EditorWindow.h"
#include "../HostSuite.h"
#include "../WindowTestHelpers.h"
#include "../XInput.h"

#include "editor/ControlPanelLayout.h"
#include "editor/EditorLayout.h"
#include "editor/SpectralViewLayout.h"

#include <atomic>
#include <thread>

using namespace host;

namespace
{
    constexpr double hostTempo = 120.0;

    struct FixedTempo : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (hostTempo);
            info.setIsPlaying (true);
            return info;
        }
    };

    float plainValue (juce::AudioPluginInstance& instance, const char* id)
    {
        if (auto xml = pluginXmlOf (instance))
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                if (param->getStringAttribute ("id") == id)
                    return (float) param->getDoubleAttribute ("value");

        return -1.0f;
    }

    /** Restores a state whose room is an embedded user IR: decaying noise, `seconds` long. */
    bool loadDecayingNoiseRoom (juce::AudioPluginInstance& instance, const juce::String& name, double seconds)
    {
        auto xml = pluginXmlOf (instance);
        if (xml == nullptr)
            return false;

        embedDecayingNoiseRoom (*xml, name, (int) (48000.0 * seconds), 48000.0f * (float) seconds / 6.9f, 5);

        restorePluginXml (instance, *xml);
        return true;
    }

    /** Counts the BPM lock's changes between off and on, from whichever thread reports them. */
    struct LockFlips : juce::AudioProcessorParameter::Listener
    {
        explicit LockFlips (juce::AudioProcessorParameter& p) : parameter (p), on (p.getValue() > 0.5f) { parameter.addListener (this); }
        ~LockFlips() override { parameter.removeListener (this); }

        void parameterValueChanged (int, float value) override
        {
            if ((value > 0.5f) != on.exchange (value > 0.5f))
                ++count;
        }
        void parameterGestureChanged (int, bool) override {}

        juce::AudioProcessorParameter& parameter;
        std::atomic<bool> on;
        std::atomic<int> count { 0 };
    };

    int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int differing = 0;
        for (int y = area.getY(); y < area.getBottom(); y += 2)
            for (int x = area.getX(); x < area.getRight(); x += 2)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    ++differing;
        return differing;
    }

    /** Photographs the window until the area holds still between two shots and `ready` holds
        (a glide, an analysis or a late frame has ended); the last shot. */
    juce::Image settledShot (const EditorWindow& window, const juce::File& png, juce::Rectangle<int> area,
                             const std::function<bool (const juce::Image&)>& ready = {})
    {
        juce::Image previous, shot;
        pumpUntil ([&]
        {
            window.screenshot (png);
            shot = xinput::loadScreenshot (png);
            const bool settled = previous.isValid() && differingPixels (previous, shot, area) == 0 && (! ready || ready (shot));
            previous = shot;
            return settled;
        }, 30000);   // a bound for a loaded machine, whose first paint (software OpenGL) may take seconds
        return shot;
    }

    /** A zoom button draws its glyph nearly white while it can be pressed, grey when not. */
    bool zoomButtonEnabled (const juce::Image& shot, juce::Rectangle<int> box)
    {
        float brightest = 0.0f;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                brightest = juce::jmax (brightest, shot.getPixelAt (x, y).getBrightness());
        return brightest > 0.75f;
    }

    /** Share of the area's pixels that are clearly lit (the decay fill on the dark window). */
    float litShare (const juce::Image& shot, juce::Rectangle<int> area)
    {
        int lit = 0, all = 0;
        for (int y = area.getY(); y < area.getBottom(); y += 2)
            for (int x = area.getX(); x < area.getRight(); x += 2, ++all)
                if (shot.getPixelAt (x, y).getBrightness() > 0.25f)
                    ++lit;

        return all > 0 ? (float) lit / (float) all : 0.0f;
    }
}

HOST_SUITE (visualiser_window)
{
    auto& checks = context.checks;

    auto instance = createInstanceForWindowSuite (context);
    if (instance == nullptr)
        return;
    checks.expect (loadDecayingNoiseRoom (*instance, "ShortRoom", 1.5), "a 1.5 s room restored through the host state");

    FixedTempo tempo;
    AudioThread playback (*instance, &tempo);
    EditorWindow window (*instance, { 40, 40 });
    checks.expect (window.isOpen() && window.waitForSize ({ 840, 644 }), "the window opens at 840 x 644");
    if (! window.isOpen())
        return;

    const auto cells = EditorLayout::computeCells (840, 644, 1.0f, true);
    const auto content = SpectralViewLayout::contentBounds (cells.spectral.getWidth(), cells.spectral.getHeight(), 1.0f);
    const auto spectralContent = content + cells.spectral.getPosition();
    const auto decayArea = spectralContent.withHeight (spectralContent.getHeight() / 2);
    const auto spacetimeContent = SpectralViewLayout::contentBounds (cells.spacetime.getWidth(), cells.spacetime.getHeight(), 1.0f)
                                  + cells.spacetime.getPosition();
    const auto inSpectral = [&] (juce::Point<float> local) { return window.toScreen (local.roundToInt() + cells.spectral.getPosition()); };

    // Both views with the short room, once it is analysed in the background and drawn.
    const auto shortShot = context.screenshotFile ("visualisers-short-room.png");
    const auto shortImage = settledShot (window, shortShot, decayArea, [&] (const juce::Image& shot) { return litShare (shot, decayArea) > 0.1f; });
    checks.expect (litShare (shortImage, decayArea) > 0.1f, "the short room's decay is drawn: " + shortShot.getFullPathName());

    // Presses a zoom button until it is disabled (the end of its range), each press taken once
    // the view has moved to the span the previous one chose.
    const auto zoomToEnd = [&] (juce::Rectangle<float> buttonInView, const char* name)
    {
        const auto box = buttonInView.toNearestInt() + cells.spectral.getPosition();
        const auto png = context.screenshotFile (juce::String ("visualisers-zoom-") + name + ".png");
        auto shot = settledShot (window, png, decayArea);

        for (int press = 0; press < 6 && zoomButtonEnabled (shot, box); ++press)
        {
            const auto before = shot;
            xinput::click (window.toScreen (box.getCentre()));
            pumpUntil ([&] { window.screenshot (png); shot = xinput::loadScreenshot (png);
                             return differingPixels (before, shot, decayArea) > 0 || ! zoomButtonEnabled (shot, box); }, 8000);
            shot = settledShot (window, png, decayArea);
        }

        checks.expect (! zoomButtonEnabled (shot, box), juce::String ("the ") + name + " button zooms to the end of its range: " + png.getFullPathName());
    };

    // Zoom in to the shortest span with the plus button: 0.5 s for any room of a second or more.
    zoomToEnd (SpectralViewLayout::plusButton (content, 1.0f), "plus");
    constexpr float span = 0.5f;

    // A click sets the reverb time under it: the left edge gives the least, and times scale.
    const auto decayY = (float) (content.getY() + content.getHeight() / 4);
    const auto clickAtTime = [&] (float seconds, const char* parameterId = "reverbTime")
    {
        const auto x = std::round (SpectralViewLayout::xForTime (seconds, content, span));
        // Under load the click may reach the plug-in late: wait for the value to move.
        const auto before = plainValue (*instance, parameterId);
        xinput::click (inSpectral ({ x, decayY }));
        pumpUntil ([&] { return plainValue (*instance, parameterId) != before; }, 8000);
        return SpectralViewLayout::timeAtX (x, content, span, 100.0f);   // the time the pixel stands for
    };

    clickAtTime (0.0f);
    checks.expect (std::abs (plainValue (*instance, "reverbTime") - 0.01f) < 1.0e-4f,
                   "a click at the view's left edge sets reverbTime 0.01 (" + juce::String (plainValue (*instance, "reverbTime"), 4) + ")");

    const auto t1 = clickAtTime (0.1f);
    const auto r1 = plainValue (*instance, "reverbTime");
    const auto t2 = clickAtTime (0.4f);
    const auto r2 = plainValue (*instance, "reverbTime");
    checks.expect (r1 > 0.0f && std::abs (r2 / r1 - t2 / t1) < 0.05f * (t2 / t1),
                   "clicks at " + juce::String (t1, 3) + " s and " + juce::String (t2, 3) + " s set reverbTime in that ratio ("
                       + juce::String (r1, 4) + ", " + juce::String (r2, 4) + ")");

    // A left drag away from the marker changes the fade: leftwards lengthens it.
    {
        const auto fadeBefore = plainValue (*instance, "fadeTime");
        const auto from = std::round (SpectralViewLayout::xForTime (0.2f, content, span));
        const auto dx = -40.0f;
        const auto expected = SpectralViewLayout::fadeTimeAfterDrag (fadeBefore, dx, content.getWidth(), span);
        xinput::drag (inSpectral ({ from, decayY }), inSpectral ({ from + dx, decayY }), 8);
        // A loaded machine may deliver the drag's moves over several turns of the message loop.
        pumpUntil ([&] { return std::abs (plainValue (*instance, "fadeTime") - expected) < 0.6f; }, 8000);
        const auto fade = plainValue (*instance, "fadeTime");
        checks.expect (std::abs (fade - expected) < 0.6f && std::abs (plainValue (*instance, "reverbTime") - r2) < 1.0e-4f,
                       "a left drag of 40 px sets fadeTime " + juce::String (expected, 1) + " ms (" + juce::String (fade, 1)
                           + ") and leaves the reverb time");
    }

    // A right drag upwards raises the early/late mix by the dragged share of the content height.
    {
        const auto mixBefore = plainValue (*instance, "earlyLateMix");
        const auto y = (float) content.getCentreY(), x = (float) content.getCentreX(), dy = -30.0f;
        const auto expected = SpectralViewLayout::mixAfterDrag (mixBefore, dy, content.getHeight());
        xinput::drag (inSpectral ({ x, y }), inSpectral ({ x, y + dy }), 8, 3);
        pumpUntil ([&] { return std::abs (plainValue (*instance, "earlyLateMix") - expected) < 0.011f; }, 8000);
        const auto mix = plainValue (*instance, "earlyLateMix");
        checks.expect (std::abs (mix - expected) < 0.011f, "a right drag 30 px up sets earlyLateMix " + juce::String (expected, 3)
                                                              + " (" + juce::String (mix, 3) + ")");
    }

    // A vertical drag on the spacetime view: upwards takes room away, downwards adds it.
    for (const int dy : { -25, 10 })
    {
        const auto mixBefore = plainValue (*instance, "earlyLateMix");
        const auto from = spacetimeContent.getCentre();
        const auto expected = SpacetimeViewLayout::mixAfterDrag (mixBefore, (float) dy, spacetimeContent.getHeight());
        xinput::drag (window.toScreen (from), window.toScreen (from.translated (0, dy)), 8);
        pumpUntil ([&] { return std::abs (plainValue (*instance, "earlyLateMix") - expected) < 0.011f; }, 8000);
        const auto mix = plainValue (*instance, "earlyLateMix");
        checks.expect (std::abs (mix - expected) < 0.011f, "a " + juce::String (dy) + " px vertical drag on the spacetime view sets earlyLateMix "
                                                              + juce::String (expected, 3) + " (" + juce::String (mix, 3) + ")");
    }

    // Under BPM lock with the host's tempo, a click sets the reverb time in quarter eighth-notes.
    if (auto* lock = parameterNamed (*instance, "BPM Lock"))
    {
        // The view takes the lock on its next timer tick, which a loaded machine may delay: a
        // click before then still sets the reverb time in seconds, so the user clicks again.
        lock->setValueNotifyingHost (1.0f);
        auto t = 0.0f;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto secondsBefore = plainValue (*instance, "reverbTime");
            t = clickAtTime (0.3f, "bpmReverbTime");
            if (plainValue (*instance, "reverbTime") == secondsBefore)
                break;
        }
        const auto expected = SpectralViewLayout::beatUnitsFor (t, hostTempo);
        const auto units = plainValue (*instance, "bpmReverbTime");
        checks.expect (std::abs (units - expected) < 1.0e-3f, "under BPM lock at 120 bpm a click at " + juce::String (t, 3)
                                                                 + " s sets bpmReverbTime " + juce::String (expected, 2) + " ("
                                                                 + juce::String (units, 2) + ")");
        const auto lockedShot = context.screenshotFile ("visualisers-bpm-lock.png");
        window.screenshot (lockedShot);
        checks.note ("BPM lock with beat markers: " + lockedShot.getFullPathName());
        lock->setValueNotifyingHost (0.0f);
    }
    else
    {
        checks.expect (false, "the host sees a \"BPM Lock\" parameter");
    }

    // A double-click on the reverb-time knob's BPM icon is the icon's: both presses toggle the
    // lock and the knob's double-click default (its "off" end) never applies.
    {
        auto* lock = parameterNamed (*instance, "BPM Lock");
        auto* reverb = parameterNamed (*instance, "Reverb Time");

        if (lock != nullptr && reverb != nullptr)
        {
            LockFlips flips (*lock);
            reverb->setValueNotifyingHost (0.3f);
            pumpUntil ([&] { return std::abs (reverb->getValue() - 0.3f) < 1.0e-3f; }, 8000);
            const auto before = reverb->getValue();

            const auto control = ControlPanelLayout::compute (cells.control.getWidth(), cells.control.getHeight(), 1.0f);
            const auto icon = window.toScreen (ringKnobPoints (control.reverbTimeKnob + cells.control.getPosition()).accessory);
            xinput::doubleClick (icon);

            // One more click after it: once its flip shows, the double-click has been handled too.
            xinput::click (icon);
            const bool flipped = pumpUntil ([&] { return flips.count >= 3; }, 8000);
            checks.expect (flipped && lock->getValue() > 0.5f, "a double-click and a click on the BPM icon toggle the lock three times ("
                                                                  + juce::String (flips.count.load()) + ")");
            // The lock converts between seconds and beats each time; neither time is at its "off"
            // end, which is where the knob's own double-click would have put the one it shows.
            auto* beats = parameterNamed (*instance, "BPM Reverb Time");
            checks.expect (reverb->getValue() < 0.99f && beats != nullptr && beats->getValue() < 0.99f,
                           "and never reset a reverb time to its end (from " + juce::String (before, 3) + ": " + reverb->getCurrentValueAsText()
                               + ", " + (beats != nullptr ? beats->getCurrentValueAsText() : juce::String ("no beats parameter")) + ")");

            xinput::click (icon);
            checks.expect (pumpUntil ([&] { return flips.count >= 4 && lock->getValue() < 0.5f; }, 8000), "a last click turns the lock off");

            // The room that follows is drawn at its full length.
            reverb->setValueNotifyingHost (1.0f);
            pumpUntil ([&] { return reverb->getValue() > 0.999f; }, 8000);
        }
        else
        {
            checks.expect (false, "the host sees \"BPM Lock\" and \"Reverb Time\"");
        }
    }

    // The backquote key shows the spectrum monitor over the window and hides it again. The
    // monitor is a box of 0x1a1a2e at alpha 0xf0 with bars and texts on it: most of its box takes
    // that colour, whatever lies beneath (a single pixel may take a tint of the text under it).
    {
        const auto monitor = juce::Rectangle<int> (170, 197, 500, 250);
        const auto png = context.screenshotFile ("spectrum-monitor.png");
        const auto monitorShare = [&]
        {
            window.screenshot (png);
            const auto shot = xinput::loadScreenshot (png);
            int matching = 0, all = 0;
            for (int y = monitor.getY(); y < monitor.getBottom(); y += 3)
                for (int x = monitor.getX(); x < monitor.getRight(); x += 3, ++all)
                {
                    const auto p = shot.getPixelAt (x, y);
                    matching += std::abs (p.getRed() - 0x1a) <= 12 && std::abs (p.getGreen() - 0x1a) <= 12 && std::abs (p.getBlue() - 0x2e) <= 12 ? 1 : 0;
                }
            return all > 0 ? (float) matching / (float) all : 0.0f;
        };

        // The keys go where the window system's keyboard focus is: the plug-in's window must
        // have it (a user clicks into a window before typing; here on the header's empty middle),
        // and the pointer rests on it.
        const auto headerMiddle = window.toScreen ({ cells.header.getWidth() * 7 / 10, cells.header.getCentreY() });
        const auto hasKeyboard = [&] { return window.screenBounds().contains (xinput::focusedWindowBounds()); };
        if (! hasKeyboard())
        {
            xinput::click (headerMiddle);
            pumpUntil (hasKeyboard, 8000);
        }
        checks.expect (hasKeyboard(), "the plug-in's window has the keyboard (focus on " + xinput::focusedWindowBounds().toString() + ")");

        const bool shown = pressKeyUntil (checks, headerMiddle, "grave", [&] { return monitorShare() > 0.5f; });
        const auto shownShare = monitorShare();
        const bool hidden = pressKeyUntil (checks, headerMiddle, "grave", [&] { return monitorShare() < 0.1f; });
        checks.expect (shown && hidden, juce::String ("backquote shows the spectrum monitor (") + (shown ? "shown" : "not shown") + ", "
                                            + juce::String (shownShare, 2) + " of its box) and hides it again (" + (hidden ? "hidden" : "still shown")
                                            + "): " + png.getFullPathName());
    }

    // A new room while the window is open and audio plays: the decay is drawn again for it.
    {
        const auto beforeRoom = settledShot (window, context.screenshotFile ("visualisers-before-long-room.png"), decayArea);
        checks.expect (loadDecayingNoiseRoom (*instance, "LongRoom", 8.0), "an 8 s room restored while the window is open");

        // Loaded, analysed and drawn in the background; then out to its longest span.
        const auto loadedPng = context.screenshotFile ("visualisers-long-room-loaded.png");
        settledShot (window, loadedPng, decayArea, [&] (const juce::Image& shot) { return differingPixels (beforeRoom, shot, decayArea) > 0; });
        zoomToEnd (SpectralViewLayout::minusButton (content, 1.0f), "minus");

        const auto longShot = context.screenshotFile ("visualisers-long-room.png");
        const auto longImage = settledShot (window, longShot, decayArea);
        const auto differing = differingPixels (longImage, shortImage, decayArea);

        checks.expect (window.isOpen() && litShare (longImage, decayArea) > 0.1f && differing > 500,
                       "the long room's decay replaces the short one's (" + juce::String (differing) + " pixels changed): "
                           + longShot.getFullPathName());
    }
}
