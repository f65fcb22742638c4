
// The XY pad as a user meets it in a host: the source dragged and snapped with real X input,
// host automation followed, the pad locked by a room without positional impulse responses, and
// two instances in one process that see and move each other's sources.

#include "../EditorWindow.h"
#include "../HostSuite.h"
#include "../WindowTestHelpers.h"
#include "../XInput.h"

#include "editor/EditorLayout.h"
#include "editor/InstanceBarLayout.h"
#include "editor/XYPadGeometry.h"

using namespace host;

namespace
{
    constexpr int xIndex = 6, yIndex = 7, spatialiseIndex = 14;

    /** The host's side of one parameter: its value in the pad's units, and the change gestures
        the plug-in announced. */
    struct SourceParameter : juce::AudioProcessorParameter::Listener
    {
        SourceParameter (juce::AudioPluginInstance& instance, int index, double minimum)
            : parameter (*instance.getParameters()[index]), offset (minimum)
        {
            parameter.addListener (this);
        }

        ~SourceParameter() override { parameter.removeListener (this); }

        double value() const { return offset + (double) parameter.getValue() * (offset < 0.0 ? 2.0 : 1.0); }

        void set (double v)
        {
            parameter.setValueNotifyingHost ((float) ((v - offset) / (offset < 0.0 ? 2.0 : 1.0)));
        }

        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

        juce::AudioProcessorParameter& parameter;
        const double offset;
        int begins = 0, ends = 0;
    };

    struct Source
    {
        explicit Source (juce::AudioPluginInstance& instance)
            : x (instance, xIndex, XYPadGeometry::xMin), y (instance, yIndex, XYPadGeometry::yMin) {}

        juce::Point<double> value() const { return { x.value(), y.value() }; }
        void set (double vx, double vy) { x.set (vx); y.set (vy); }
        bool near (juce::Point<double> expected, double tolerance = XYPadGeometry::valueStep) const
        {
            return std::abs (x.value() - expected.x) <= tolerance + 1e-6 && std::abs (y.value() - expected.y) <= tolerance + 1e-6;
        }

        SourceParameter x, y;
    };

    /** The pad and the instance bar of a window at 100 % with the visualiser row, in the
        editor's coordinates. */
    struct PadPlaces
    {
        explicit PadPlaces (const EditorWindow& window, float scale = 1.0f) : scale (scale)
        {
            const auto size = window.getSize();
            const auto cells = EditorLayout::computeCells (size.x, size.y, scale, true);
            const auto inner = EditorLayout::computeMainContentCells (cells.mainContent.getWidth(), cells.mainContent.getHeight(), scale);
            pad = inner.xyPad + cells.mainContent.getPosition();
            bar = inner.instanceBar + cells.mainContent.getPosition();
            const auto icons = InstanceBarLayout::compute (bar.getWidth(), bar.getHeight(), scale);
            eye = icons.hideIcon + bar.getPosition();
            key = icons.keyIcon + bar.getPosition();
        }

        double size() const { return XYPadGeometry::markerSize (scale); }

        /** Top-left corner of the thumb for a value, as the pad places it (whole pixels). */
        juce::Point<int> thumbTopLeft (juce::Point<double> value) const
        {
            const auto p = XYPadGeometry::valueToTopLeft (value.x, value.y, pad.getWidth(), pad.getHeight(), size());
            return pad.getPosition() + juce::Point<int> ((int) p.x, (int) p.y);
        }

        juce::Point<int> thumbCentre (juce::Point<double> value) const
        {
            return thumbTopLeft (value) + juce::Point<int> (XYPadGeometry::thumbSize (scale) / 2, XYPadGeometry::thumbSize (scale) / 2);
        }

        /** Centre of another instance's marker. */
        juce::Point<int> markerCentre (juce::Point<double> value) const
        {
            const auto b = XYPadGeometry::markerBounds (value.x, value.y, pad.getWidth(), pad.getHeight(), size());
            return pad.getPosition() + b.getCentre().roundToInt();
        }

        float scale;
        juce::Rectangle<int> pad, bar, eye, key;
    };

    /** The most thumb-blue pixel in a small square around a point of the screenshot. */
    bool thumbBlueNear (const juce::Image& shot, juce::Point<int> centre, int tolerance = 40)
    {
        const auto blue = juce::Colour (0xff338ce6);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (channelDistance (shot.getPixelAt (centre.x + dx, centre.y + dy), blue) <= tolerance)
                    return true;
        return false;
    }

    /** How many pixels of a ring of this colour lie on the circle through the marker. */
    int ringPixels (const juce::Image& shot, juce::Point<int> centre, float radius, juce::Colour colour, int tolerance = 50)
    {
        int hits = 0;
        for (int i = 0; i < 32; ++i)
        {
            const auto angle = juce::MathConstants<float>::twoPi * (float) i / 32.0f;
            const auto p = centre + juce::Point<float> (std::cos (angle) * radius, std::sin (angle) * radius).roundToInt();
            if (channelDistance (shot.getPixelAt (p.x, p.y), colour) <= tolerance)
                ++hits;
        }
        return hits;
    }

    /** Light text pixels in an area of the screenshot (a name label). */
    int lightPixels (const juce::Image& shot, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (shot.getPixelAt (x, y).getBrightness() > 0.6f && shot.getPixelAt (x, y).getSaturation() < 0.2f)
                    ++count;
        return count;
    }

    juce::Image shotOf (const EditorWindow& window, const juce::File& png)
    {
        pump (150);   // a frame or two after the change
        return window.screenshot (png) ? xinput::loadScreenshot (png) : juce::Image();
    }

    /** Photographs the window until the picture passes the test (frames may come late under
        load); whether it did within a few seconds. */
    bool waitForPicture (const EditorWindow& window, const juce::File& png, const std::function<bool (const juce::Image&)>& test)
    {
        return pumpUntil ([&] { const auto shot = shotOf (window, png); return shot.isValid() && test (shot); }, 8000);
    }

    /** Waits until the window shows its thumb at a value. */
    bool waitForThumb (const EditorWindow& window, juce::Point<double> value, const juce::File& png)
    {
        return pumpUntil ([&] { return thumbBlueNear (shotOf (window, png), PadPlaces (window).thumbCentre (value)); }, 8000);
    }

    /** A short room of decaying noise as a user impulse response: a 16-bit stereo WAV file at
        48 kHz, written by hand (the harness has no audio-format writers). */
    juce::File writeImpulseResponse()
    {
        auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lumisca-pad-lock.wav");
        constexpr int frames = 24000, channels = 2, rate = 48000;
        juce::MemoryOutputStream out;
        const auto dataBytes = frames * channels * 2;
        out.write ("RIFF", 4);
        out.writeInt (36 + dataBytes);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (channels);
        out.writeInt (rate);
        out.writeInt (rate * channels * 2);
        out.writeShort (channels * 2);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt (dataBytes);

        juce::Random random (3);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                out.writeShort ((short) ((random.nextFloat() * 2.0f - 1.0f) * std::exp (-(float) i / 4000.0f) * 16000.0f));

        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }

    /** Restores a state whose room is that impulse response, not spatialised: a room without
        positional impulse responses. */
    void loadUnspatialisedUserIR (juce::AudioPluginInstance& instance, const juce::File& wav)
    {
        instance.getParameters()[spatialiseIndex]->setValueNotifyingHost (0.0f);

        auto xml = pluginXmlOf (instance);
        if (xml == nullptr)
            return;

        if (auto* old = xml->getChildByName ("ROOM_REF"))
            xml->removeChildElement (old, true);

        auto* ref = xml->createNewChildElement ("ROOM_REF");
        ref->setAttribute ("type", "user");
        ref->setAttribute ("room", "lumisca-pad-lock");
        ref->setAttribute ("irStorage", "path");
        ref->setAttribute ("path", wav.getFullPathName());

        restorePluginXml (instance, *xml);
    }

    //==============================================================================================
    void checkOwnSource (Checks& checks, HostContext& context, juce::AudioPluginInstance& instance)
    {
        Source source (instance);
        EditorWindow window (instance, { 40, 40 });
        checks.expect (window.isOpen() && window.waitForSize ({ 840, 644 }), "editor opened at 100 %");
        if (! window.isOpen())
            return;

        const PadPlaces places (window);
        checks.expect (waitForThumb (window, { 0.0, 0.0 }, context.screenshotFile ("pad-start.png")),
                       "the thumb starts at the front centre (0, 0) of the pad");

        // A drag moves the source by the pad's mapping, as one gesture per parameter.
        {
            const auto from = places.thumbCentre (source.value());
            const juce::Point<int> by (-97, -163);
            const auto startTopLeft = places.thumbTopLeft (source.value()) - places.pad.getPosition();
            const auto expected = XYPadGeometry::topLeftToValue ((startTopLeft + by).toDouble(), places.pad.getWidth(),
                                                                 places.pad.getHeight(), places.size());
            xinput::drag (window.toScreen (from), window.toScreen (from + by), 12);
            pumpUntil ([&] { return source.near (expected) && source.x.ends == 1 && source.y.ends == 1; }, 8000);   // late input under load

            checks.expect (source.near (expected), "a drag sets the source to the pad's mapping: " + source.value().toString()
                                                       + " for " + expected.toString());
            checks.expect (source.x.begins == 1 && source.x.ends == 1 && source.y.begins == 1 && source.y.ends == 1,
                           "the drag is one change gesture on each axis (x " + juce::String (source.x.begins) + "/"
                               + juce::String (source.x.ends) + ", y " + juce::String (source.y.begins) + "/" + juce::String (source.y.ends) + ")");
        }

        // Beyond the pad's edge the source stops at the edge, and the thumb with it.
        {
            const auto from = places.thumbCentre (source.value());
            xinput::drag (window.toScreen (from), window.toScreen ({ places.pad.getRight() + 60, places.pad.getY() - 60 }), 12);
            pumpUntil ([&] { return source.near ({ 1.0, 1.0 }, 1e-4); }, 8000);
            checks.expect (source.near ({ 1.0, 1.0 }, 1e-4), "a drag past the top-right corner gives (1, 1): " + source.value().toString());

            checks.expect (waitForThumb (window, { 1.0, 1.0 }, context.screenshotFile ("pad-corner.png")),
                           "the thumb sits in the pad's top-right corner");
        }

        // A double-click at each of the seven points snaps there (never where the thumb is).
        {
            const int order[] = { 1, 2, 3, 4, 5, 6, 0 };
            for (auto index : order)
            {
                const auto [px, py] = XYPadGeometry::snapPoints[(size_t) index];
                const juce::Point<double> target (px, py);
                const auto previousBegins = source.x.begins;
                // A slow (sanitizer) build may see the two clicks further apart than a double-click,
                // as a user on a stalled machine would: then they double-click again.
                const auto snapped = [&] { return source.near (target, 1e-4) && source.x.begins == source.x.ends; };
                for (int attempt = 0; attempt < 2 && ! snapped(); ++attempt)
                {
                    xinput::doubleClick (window.toScreen (places.thumbCentre (target)));
                    pumpUntil (snapped, 3000);
                }
                checks.expect (source.near (target, 1e-4), "a double-click at " + target.toString() + " snaps there (" + source.value().toString() + ")");
                checks.expect (source.x.begins > previousBegins && source.x.begins == source.x.ends && source.y.begins == source.y.ends,
                               "the snap is a closed gesture");
            }

            // Near a corner, inside the pad: the nearest of the seven.
            xinput::doubleClick (window.toScreen (places.pad.getPosition() + juce::Point<int> (6, 6)));
            pumpUntil ([&] { return source.near ({ -1.0, 1.0 }, 1e-4); }, 8000);
            checks.expect (source.near ({ -1.0, 1.0 }, 1e-4), "a double-click near the top-left corner snaps to (-1, 1)");
        }

        // Host automation moves the thumb.
        {
            const juce::Point<double> automated (0.5, 0.25);
            source.set (automated.x, automated.y);
            const auto png = context.screenshotFile ("pad-automation.png");
            const bool moved = pumpUntil ([&] { return thumbBlueNear (shotOf (window, png), places.thumbCentre (automated)); }, 8000);
            checks.expect (moved, "host automation moves the thumb to (0.5, 0.25): " + png.getFullPathName());
            checks.expect (! thumbBlueNear (xinput::loadScreenshot (png), places.thumbCentre ({ -1.0, 1.0 })),
                           "and it has left its old place");
        }
    }

    void checkClosedMidDrag (Checks& checks, HostContext& context, juce::AudioPluginInstance& instance)
    {
        Source source (instance);
        {
            EditorWindow window (instance, { 40, 40 });
            window.waitForSize ({ 840, 644 });
            waitForThumb (window, source.value(), context.screenshotFile ("pad-closing.png"));
            const PadPlaces places (window);
            const auto start = places.thumbCentre (source.value());
            xinput::press (window.toScreen (start));
            xinput::moveTo (window.toScreen (start + juce::Point<int> (25, -25)));
            xinput::moveTo (window.toScreen (start + juce::Point<int> (50, -50)));
            pumpUntil ([&] { return source.x.begins == 1; }, 8000);
            checks.expect (source.x.begins == 1 && source.x.ends == 0, "a thumb drag in progress holds a gesture open");
        }

        xinput::release();
        pump (100);
        checks.expect (source.x.ends == 1 && source.y.ends == 1, "closing the window mid-drag ends the gesture");
    }

    void checkLock (Checks& checks, HostContext& context, juce::AudioPluginInstance& instance)
    {
        Source source (instance);
        const auto wav = writeImpulseResponse();

        EditorWindow window (instance, { 40, 40 });
        window.waitForSize ({ 840, 644 });
        pump (300);
        const PadPlaces places (window);

        // The room changes under a drag: the drag ends there, later moves do nothing, the
        // release closes nothing twice.
        // The window before this one was closed with the button down, so the plug-in never saw
        // that release: one click first, as a user's would, to start from a clean press.
        xinput::click (window.toScreen (places.pad.getPosition() + juce::Point<int> (10, 10)));
        pump (400);

        source.set (0.0, 0.5);
        checks.expect (waitForThumb (window, { 0.0, 0.5 }, context.screenshotFile ("pad-before-lock.png")), "the thumb in the middle");
        const auto start = places.thumbCentre ({ 0.0, 0.5 });
        xinput::press (window.toScreen (start));
        xinput::moveTo (window.toScreen (start + juce::Point<int> (-40, 0)));
        pumpUntil ([&] { return std::abs (source.value().x) > 0.05; }, 8000);   // input may arrive late under load
        const auto movedTo = source.value();
        checks.expect (std::abs (movedTo.x) > 0.05, "the drag moves the source before the lock");

        loadUnspatialisedUserIR (instance, wav);
        pump (300);   // the editor's timer sees the new room

        xinput::moveTo (window.toScreen (start + juce::Point<int> (-120, 60)));
        xinput::release();
        // The gesture's end crosses from the plug-in's message thread to the host's.
        pumpUntil ([&] { return source.x.begins == source.x.ends && source.y.begins == source.y.ends; }, 8000);
        checks.expect (source.near (movedTo, 1e-4), "once locked, the same drag moves nothing more: " + source.value().toString());
        checks.expect (source.x.begins == source.x.ends && source.y.begins == source.y.ends,
                       "the lock ended the drag's gesture (x " + juce::String (source.x.begins) + "/" + juce::String (source.x.ends) + ")");

        const auto locked = source.value();
        const auto from = places.thumbCentre (locked);
        xinput::drag (window.toScreen (from), window.toScreen (from + juce::Point<int> (80, 80)), 8);
        xinput::doubleClick (window.toScreen (places.thumbCentre ({ 1.0, 1.0 })));
        pump (500);
        checks.expect (source.near (locked, 1e-4), "a locked pad ignores drags and double-clicks");
        checks.expect (source.x.begins == source.x.ends, "and opens no gesture");

        checks.expect (waitForPicture (window, context.screenshotFile ("pad-locked.png"), [&] (const juce::Image& shot)
                                       { return ! thumbBlueNear (shot, places.thumbCentre (locked), 25)
                                                && thumbBlueNear (shot, places.thumbCentre (locked), 200); }),
                       "the locked thumb is drawn faded");

        wav.deleteFile();
    }

    //==============================================================================================
    /** Two instances' windows on the host's one run loop: when one closes, the other runs on. */
    void checkOtherWindowRunsOn (Checks& checks, HostContext& context)
    {
        auto first = context.createInstance (48000.0, 512);
        auto second = context.createInstance (48000.0, 512);
        if (first == nullptr || second == nullptr)
            return;

        first->prepareToPlay (48000.0, 512);
        second->prepareToPlay (48000.0, 512);
        Source b (*second);

        auto windowA = std::make_unique<EditorWindow> (*first, juce::Point<int> (0, 0));
        EditorWindow windowB (*second, { 900, 0 });
        checks.expect (windowA->isOpen() && waitForThumb (windowB, { 0.0, 0.0 }, context.screenshotFile ("pad-other-before.png")),
                       "two windows open; B's thumb at the front centre");
        windowA.reset();

        const juce::Point<double> automated (-0.5, 0.5);
        b.set (automated.x, automated.y);
        checks.expect (waitForThumb (windowB, automated, context.screenshotFile ("pad-other-after.png")),
                       "A's window closed: host automation still moves the thumb in B's window");
    }

    void checkTwoInstances (Checks& checks, HostContext& context)
    {
        auto first = context.createInstance (48000.0, 512);
        auto second = context.createInstance (48000.0, 512);
        if (first == nullptr || second == nullptr)
            return;

        juce::AudioProcessor::TrackProperties one, two;
        one.name = "Pad Track One";
        one.colour = juce::Colour (0xffe0a020);
        two.name = "Pad Track Two";
        two.colour = juce::Colour (0xff20c060);
        first->updateTrackProperties (one);
        second->updateTrackProperties (two);
        first->prepareToPlay (48000.0, 512);
        second->prepareToPlay (48000.0, 512);

        Source a (*first), b (*second);
        a.set (-0.5, 0.75);
        b.set (0.5, 0.25);

        auto windowA = std::make_unique<EditorWindow> (*first, juce::Point<int> (0, 0));
        auto windowB = std::make_unique<EditorWindow> (*second, juce::Point<int> (900, 0));
        const auto& a0 = *windowA;
        const auto& b0 = *windowB;
        checks.expect (waitForThumb (a0, { -0.5, 0.75 }, context.screenshotFile ("pad-two-a.png"))
                           && waitForThumb (b0, { 0.5, 0.25 }, context.screenshotFile ("pad-two-b.png")),
                       "two windows side by side, each with its own source");
        const PadPlaces placesA (a0), placesB (b0);

        // The bars start collapsed; the eye shows the other instances.
        xinput::click (a0.centreOnScreen (placesA.eye));
        xinput::click (b0.centreOnScreen (placesB.eye));
        pump (300);

        const auto radius = (float) placesA.size() / 2.0f - 1.0f;
        checks.expect (waitForPicture (a0, context.screenshotFile ("pad-two-a.png"), [&] (const juce::Image& shot)
                                       { return ringPixels (shot, placesA.markerCentre (b.value()), radius, two.colour) >= 16; }),
                       "instance A's pad shows B's ring in B's track colour at B's place");
        checks.expect (waitForPicture (b0, context.screenshotFile ("pad-two-b.png"), [&] (const juce::Image& shot)
                                       { return ringPixels (shot, placesB.markerCentre (a.value()), radius, one.colour) >= 16; }),
                       "instance B's pad shows A's ring in A's track colour at A's place");
        const auto shotA = shotOf (a0, context.screenshotFile ("pad-two-a.png"));

        // Holding the key shows the names beside the rings.
        const auto labelArea = [&] (const PadPlaces& places, juce::Point<double> value)
        {
            // The label sits right of the ring, or left of it near the pad's right edge.
            const auto centre = places.markerCentre (value);
            return juce::Rectangle<int> (centre.x - 140, centre.y - 9, 280, 18);
        };
        const auto unnamed = lightPixels (shotA, labelArea (placesA, b.value()));
        xinput::press (a0.centreOnScreen (placesA.key));
        const bool named = pumpUntil ([&]
        {
            const auto held = shotOf (a0, context.screenshotFile ("pad-two-names.png"));
            return lightPixels (held, labelArea (placesA, b.value())) > unnamed + 20;
        }, 8000);
        xinput::release();
        checks.expect (named, "holding the key writes B's name beside its ring (pad-two-names.png)");

        // A drags B's ring: B's own parameters follow, announced as the drag of B.
        const auto from = placesA.markerCentre (b.value());
        const juce::Point<int> by (-60, -90);
        const auto expected = XYPadGeometry::centreToValue ((from + by - placesA.pad.getPosition()).toDouble(),
                                                            placesA.pad.getWidth(), placesA.pad.getHeight(), placesA.size());
        xinput::drag (a0.toScreen (from), a0.toScreen (from + by), 10);
        pumpUntil ([&] { return b.near (expected); }, 8000);   // late input under load
        checks.expect (b.near (expected), "dragging B's ring on A's pad moves B's source to " + expected.toString() + " ("
                                              + b.value().toString() + ")");
        checks.expect (a.near ({ -0.5, 0.75 }), "and leaves A's own source alone");

        // Past the pad's right and bottom edges: x = 1, y = 0.
        const auto from2 = placesA.markerCentre (b.value());
        xinput::drag (a0.toScreen (from2), a0.toScreen ({ placesA.pad.getRight() + 40, placesA.pad.getBottom() + 40 }), 10);
        pumpUntil ([&] { return b.near ({ 1.0, 0.0 }, 1e-4); }, 8000);
        checks.expect (b.near ({ 1.0, 0.0 }, 1e-4), "dragged beyond the bottom-right corner, B's source goes to (1, 0)");

        // Closing A's window in the middle of dragging B leaves no drag behind: B's ring, as a
        // third window sees it, is at full strength again.
        windowB.reset();
        auto third = context.createInstance (48000.0, 512);
        if (third == nullptr)
            return;
        third->prepareToPlay (48000.0, 512);
        {
            EditorWindow windowC (*third, { 900, 0 });
            windowC.waitForSize ({ 840, 644 });
            waitForThumb (windowC, { 0.0, 0.0 }, context.screenshotFile ("pad-third-before.png"));
            const PadPlaces placesC (windowC);
            xinput::click (windowC.centreOnScreen (placesC.eye));
            pump (300);

            const auto bOnC = placesC.markerCentre (b.value());
            const auto fullRing = [&] (const juce::Image& shot) { return ringPixels (shot, bOnC, radius, two.colour, 30) >= 16; };
            checks.expect (waitForPicture (windowC, context.screenshotFile ("pad-third-before.png"), fullRing),
                           "a third pad shows B's ring");

            const auto grab = placesA.markerCentre (b.value());
            xinput::press (a0.toScreen (grab));   // the grab alone announces the drag
            checks.expect (waitForPicture (windowC, context.screenshotFile ("pad-third-during.png"),
                                           [&] (const juce::Image& shot) { return ! fullRing (shot); }),
                           "while A drags B, the third pad draws B's ring faint");
            windowA.reset();
            xinput::release();

            checks.expect (waitForPicture (windowC, context.screenshotFile ("pad-third-after.png"), [&] (const juce::Image& shot)
                                           { return ringPixels (shot, placesC.markerCentre (b.value()), radius, two.colour, 30) >= 16; }),
                           "A's window closed mid-drag: the third pad draws B's ring at full strength again");
        }
    }
}

HOST_SUITE (xy_pad_window)
{
    auto& checks = context.checks;

    if (! hasDisplayWithXTest (context))
        return;

    {
        auto instance = context.createInstance (48000.0, 512);
        if (instance == nullptr)
            return;

        instance->prepareToPlay (48000.0, 512);
        checkOwnSource (checks, context, *instance);
        checkClosedMidDrag (checks, context, *instance);
        checkLock (checks, context, *instance);
        instance->releaseResources();
    }

    checkOtherWindowRunsOn (checks, context);
    checkTwoInstances (checks, context);
}
