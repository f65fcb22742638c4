// The room browser as a user meets it: the selector in a real window, the popup driven by real
// X input over a small fixture library, rooms and user IRs loaded, search, tags, a new library
// folder picked in the file chooser, and the window closed with the popup open.

#include "../EditorWindow.h"
#include "../HostSuite.h"
#include "../WindowTestHelpers.h"
#include "../XInput.h"

#include "browser/RoomBrowserLayout.h"
#include "core/UserDataFolder.h"
#include "editor/EditorLayout.h"
#include "tests/support/SpecialFiles.h"

#include <thread>

using namespace host;

namespace
{
    const juce::File generatedLibrary { LUMISCA_ROOM_LIBRARY_DIR };

    juce::File userFolder()
    {
        return UserDataFolder::getRoot().getChildFile ("TessvaneDSP");
    }

    /** A bundle folder with the given rooms copied from the generated library. */
    void writeBundle (const juce::File& library, const juce::String& id, const juce::String& name,
                      std::initializer_list<std::tuple<const char*, const char*, juce::StringArray>> rooms)
    {
        const auto folder = library.getChildFile (id);
        folder.createDirectory();
        juce::Array<juce::var> list;

        for (auto& [sourceBundle, room, tags] : rooms)
        {
            generatedLibrary.getChildFile (sourceBundle).getChildFile (juce::String (room) + ".lmcroom")
                .copyFileTo (folder.getChildFile (juce::String (room) + ".lmcroom"));
            auto entry = std::make_unique<juce::DynamicObject>();
            entry->setProperty ("room_name", room);
            entry->setProperty ("file", juce::String (room) + ".lmcroom");
            juce::Array<juce::var> tagList;
            for (auto& tag : tags)
                tagList.add (tag);
            entry->setProperty ("tags", tagList);
            list.add (juce::var (entry.release()));
        }

        auto bundle = std::make_unique<juce::DynamicObject>();
        bundle->setProperty ("id", id);
        bundle->setProperty ("name", name);
        bundle->setProperty ("rooms", list);
        folder.getChildFile ("bundle.json").replaceWithText (juce::JSON::toString (juce::var (bundle.release())));
    }

    /** A 16-bit stereo WAV of decaying noise: a user IR the loader accepts. */
    void writeImpulseResponse (const juce::File& file)
    {
        const int rate = 48000, frames = rate / 2;
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (36 + frames * 4);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (2);
        out.writeInt (rate);
        out.writeInt (rate * 4);
        out.writeShort (4);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt (frames * 4);
        juce::Random random (5);

        for (int n = 0; n < frames; ++n)
            for (int channel = 0; channel < 2; ++channel)
                out.writeShort ((short) (8000.0f * std::exp (-8.0f * (float) n / (float) rate) * (random.nextFloat() * 2.0f - 1.0f)));

        file.replaceWithData (out.getData(), out.getDataSize());
    }

    juce::String roomOf (juce::AudioPluginInstance& instance)
    {
        const auto xml = pluginXmlOf (instance);
        const auto* ref = xml != nullptr ? xml->getChildByName ("ROOM_REF") : nullptr;

        if (ref == nullptr)
            return {};

        return ref->getStringAttribute ("type") == "user" ? "user:" + ref->getStringAttribute ("path")
                                                          : ref->getStringAttribute ("bundle") + ":" + ref->getStringAttribute ("room");
    }

    /** How long the suite waits for the window's answer or a room's load. Only a failing check
        waits this long; on a loaded machine the message thread may wait seconds for the editor's
        GL renderer to paint, and a large room may take as long to load. */
    constexpr int answerWait = 30000;

    /** Waits for the instance's state to name the room, then checks that it does; the text ends
        with the room the state names after the wait. */
    void expectRoom (Checks& checks, juce::AudioPluginInstance& instance, const juce::String& id, const juce::String& what)
    {
        const auto loaded = pumpUntil ([&] { return roomOf (instance) == id; }, answerWait);
        checks.expect (loaded, what + " (" + roomOf (instance) + ")");
    }

    /** Chooses a file or folder in the chooser that a click just opened over `box`, by its
        path typed into the chooser's name box key by key; true once the chooser is gone. */
    bool chooseInChooser (HostContext& context, juce::Rectangle<int> box, const juce::File& path, const juce::String& shots)
    {
        const auto chooser = xinput::waitForWindowOver (box, answerWait);
        xinput::screenshot (context.screenshotFile (shots + "-open.png"));

       #if defined (_WIN32)
        // The system's dialog (JUCE uses it on Windows): a click into its name box, along its
        // foot (in the middle: a file dialog has its types to the right), the path and Return
        // choose. Done once the dialog is off the screen: under Wine the window order may put
        // the popup above the dialog while the dialog still shows.
        xinput::click ({ chooser.getCentreX(), chooser.getBottom() - 44 });
        typeText (path.getFullPathName());
        xinput::screenshot (context.screenshotFile (shots + ".png"));
        xinput::pressKey ("Return");
        const juce::Point<int> dialogFoot { chooser.getX() + 12, chooser.getBottom() - 12 };   // light grey; what lies under it is dark
        return pumpUntil ([&] { return xinput::grabScreen ({ dialogFoot.x, dialogFoot.y, 1, 1 }).getPixelAt (0, 0).getBrightness() <= 0.5f; },
                          answerWait);
       #else
        // JUCE's own chooser: the path typed into its "file:" box and Return go to the folder
        // (and select a file in it); its Open button then chooses.
        xinput::click ({ chooser.getCentreX(), chooser.getBottom() - 63 });
        typeText (path.getFullPathName());
        xinput::pressKey ("Return");
        pump (400);
        xinput::screenshot (context.screenshotFile (shots + ".png"));
        xinput::click ({ chooser.getRight() - 50, chooser.getBottom() - 26 });
        return pumpUntil ([&] { return xinput::topmostWindowBounds() == box; }, answerWait);
       #endif
    }

    /** Where the popup's rows and buttons are on screen, once it is open. */
    struct Popup
    {
        juce::Rectangle<int> content;
        float scale = 1.0f;

        bool isOpen() const    { return ! content.isEmpty(); }
        int px (float k) const { return RoomBrowserLayout::px (k, scale); }

        juce::Point<int> bundleRow (int i) const  { return content.getPosition() + juce::Point<int> (px (71), px (24) + i * px (28) + px (14)); }
        juce::Point<int> roomRow (int i) const    { return content.getPosition() + juce::Point<int> (px (142) + px (70), px (24) + i * px (28) + px (14)); }
        juce::Point<int> searchButton() const     { return content.getPosition() + juce::Point<int> (px (130), px (12)); }
        juce::Point<int> changeLibraryButton() const { return { content.getCentreX(), content.getBottom() - px (14) }; }
        juce::Point<int> tagRow() const           { return content.getPosition() + juce::Point<int> (0, px (24) + px (4) + px (9)); }
    };

    /** The open popup: the shown window of the call-out box's size; the content sits inside its
        border. Looked for among all shown windows, not only the topmost: under Wine the window
        order may put the editor above a popup that shows over it on the screen. */
    Popup findPopup (const juce::Point<int> popupSize)
    {
        Popup popup;

        for (const auto box : xinput::shownWindowBounds())
        {
            const auto border = (box.getWidth() - popupSize.x) / 2;

            if (border > 0 && border < 60 && box.getHeight() == popupSize.y + 2 * border)
            {
                popup.content = { box.getX() + border, box.getY() + border, popupSize.x, popupSize.y };
                break;
            }
        }

        return popup;
    }

    /** How a row of the rooms column looks, from a screenshot of its text part: `ink` counts the
        pixels off the background (the row shows a text), `accent` those in the accent colour
        (the row is marked as the loaded room). */
    struct RowLook
    {
        int ink = 0, accent = 0;

        bool isShown() const     { return ink > 20; }
        bool isMarked() const    { return accent > 20; }
        juce::String toString() const { return "ink " + juce::String (ink) + ", accent " + juce::String (accent); }
    };

    RowLook lookAtRoomRow (const Popup& popup, int i)
    {
        const auto centre = popup.roomRow (i);
        const juce::Rectangle<int> text (popup.content.getX() + popup.px (142) + popup.px (20), centre.y - popup.px (10),
                                         popup.px (130), popup.px (20));
        RowLook look;
        const auto image = xinput::grabScreen (text);

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                look.ink += channelDistance (pixel, juce::Colour (0xff03080d)) > 40 ? 1 : 0;
                look.accent += channelDistance (pixel, juce::Colour (0xff338ce6)) < 60 ? 1 : 0;
            }
        }

        return look;
    }

    /** The runs of colour along the tag row, in screen x: one per chip in search mode, one across
        the whole column (the selected bundle's highlight) when search is off. */
    std::vector<juce::Range<int>> runsAlongTagRow (const Popup& popup)
    {
        std::vector<juce::Range<int>> runs;
        const auto row = popup.tagRow();
        const auto image = xinput::grabScreen ({ row.x, row.y, popup.px (142), 1 });
        const auto background = juce::Colour (0xff03080d);
        int start = -1;

        for (int x = 0; x <= image.getWidth(); ++x)
        {
            const bool coloured = x < image.getWidth() && channelDistance (image.getPixelAt (x, 0), background) > 6;

            if (coloured && start < 0)
                start = x;
            else if (! coloured && start >= 0)
            {
                if (x - start > 10)
                    runs.push_back ({ row.x + start, row.x + x });
                start = -1;
            }
        }

        return runs;
    }

    /** Whether the popup shows its search field: the field's background fills the Bundles header,
        where outside search mode only the header text is drawn on the popup's background. */
    bool isSearchShown (const Popup& popup)
    {
        const auto strip = xinput::grabScreen ({ popup.content.getX() + popup.px (40), popup.content.getY() + popup.px (5), popup.px (60), 1 });
        int field = 0;

        for (int x = 0; x < strip.getWidth(); ++x)
            field += channelDistance (strip.getPixelAt (x, 0), juce::Colour (0xff19222a)) < 6 ? 1 : 0;

        return field > strip.getWidth() / 2;
    }

    /** Whether bundle row i is drawn selected (its highlight fills the row's left edge). */
    bool isBundleSelected (const Popup& popup, int i)
    {
        const auto p = popup.bundleRow (i) - juce::Point<int> (popup.px (71) - popup.px (6), 0);
        return channelDistance (xinput::grabScreen ({ p.x, p.y, 1, 1 }).getPixelAt (0, 0), juce::Colour (0xff03080d)) > 6;
    }

    /** The rooms column lists exactly `rows` rows (at most three are looked at). */
    bool showsRoomRows (const Popup& popup, int rows)
    {
        for (int i = 0; i < 3; ++i)
            if (lookAtRoomRow (popup, i).isShown() != (i < rows))
                return false;

        return true;
    }

    /** The instance's answer to an impulse (both channels, 4096 samples) once it has settled:
        measured until two answers agree, so that a room still fading in is waited out. */
    std::vector<float> settledImpulseAnswer (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        const auto answer = [&]
        {
            std::vector<float> samples;

            for (int b = 0; b < 28; ++b)
            {
                block.clear();
                if (b == 20)
                    block.setSample (0, 0, 1.0f), block.setSample (1, 0, 1.0f);

                instance.processBlock (block, midi);

                for (int ch = 0; b >= 20 && ch < 2; ++ch)
                    samples.insert (samples.end(), block.getReadPointer (ch), block.getReadPointer (ch) + block.getNumSamples());
            }

            return samples;
        };

        auto last = answer();

        for (int attempt = 0; attempt < 20; ++attempt)
        {
            auto again = answer();
            const auto same = again == last;
            last = std::move (again);

            if (same)
                break;
        }

        return last;
    }

    /** How far one answer is from another, relative to the other's size. */
    double answerDistance (const std::vector<float>& a, const std::vector<float>& b)
    {
        double difference = 0.0, size = 1.0e-9;

        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        {
            difference += std::abs (a[i] - b[i]);
            size += std::abs (b[i]);
        }

        return difference / size;
    }

    juce::String describeRuns (const std::vector<juce::Range<int>>& runs)
    {
        juce::StringArray text;
        for (auto run : runs)
            text.add ("x " + juce::String (run.getStart()) + "-" + juce::String (run.getEnd()));
        return juce::String ((int) runs.size()) + " (" + text.joinIntoString (", ") + ")";
    }
}

HOST_SUITE (room_browser_window)
{
    auto& checks = context.checks;

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr || ! xinput::isAvailable())
    {
        checks.expect (false, "a display with the XTest extension");
        return;
    }

    // The fixture: a small library in the per-user folder, a second library to switch to, and
    // recent user IRs: a good WAV, a damaged one, a FIFO and a relative entry.
    const auto library = userFolder().getChildFile ("Lumisca").getChildFile ("IRLibrary");
    writeBundle (library, "studios", "Studios", { { "studios", "Larkmere2", { "vocal" } },
                                                  { "studios", "Brightline", { "drums", "vocal" } } });
    writeBundle (library, "works", "Works", { { "works", "Chapel", { "hall", "vocal" } } });

    const auto otherLibrary = userFolder().getParentDirectory().getChildFile ("otherlib");
    writeBundle (otherLibrary, "alt", "Alternate Rooms", { { "rooms", "Parlour", { "warm" } } });

    const auto irs = userFolder().getParentDirectory().getChildFile ("irs");
    irs.createDirectory();
    const auto good = irs.getChildFile ("good.wav"), damaged = irs.getChildFile ("damaged.wav"), fifo = irs.getChildFile ("fifo.wav");
    writeImpulseResponse (good);
    const auto accentedWav = irs.getChildFile (juce::CharPointer_UTF8 ("Gew\xc3\xb6lbe \xc3\x98rsted.wav"));
    writeImpulseResponse (accentedWav);
    damaged.replaceWithText ("RIFF....WAVEfmt this is not a wave file at all");
    // A FIFO would block its reader for good. Where none can be made (Windows), a folder of that
    // name stands in: neither is a regular file, so neither is offered (a missing file would be).
    if (! SpecialFiles::makeFifo (fifo))
        fifo.createDirectory();

    juce::XmlElement settings ("PROPERTIES");
    auto* recent = settings.createNewChildElement ("VALUE");
    recent->setAttribute ("name", "recent_user_irs");
    recent->setAttribute ("val", fifo.getFullPathName() + ";" + good.getFullPathName() + ";relative/x.wav;" + damaged.getFullPathName());
    settings.writeTo (userFolder().getChildFile ("Lumisca.settings"));

    auto instance = context.createInstance (48000.0, 512);
    if (instance == nullptr)
        return;

    instance->prepareToPlay (48000.0, 512);
    const auto popupSize = RoomBrowserLayout::popupSize (1.0f, 3, false);

    {
        EditorWindow window (*instance, { 40, 40 });
        checks.expect (window.isOpen() && window.waitForSize ({ 840, 644 }), "the window opens at 100 %");
        pump (500);

        const auto cells = EditorLayout::computeCells (840, 644, 1.0f, true);
        const auto selector = EditorLayout::computeMainContentCells (cells.mainContent.getWidth(), cells.mainContent.getHeight(), 1.0f)
                                  .roomSelector.translated (cells.mainContent.getX(), cells.mainContent.getY());

        // Opening and closing by clicks on the field.
        xinput::click (window.centreOnScreen (selector));
        pumpUntil ([&] { return findPopup (popupSize).isOpen(); }, answerWait);
        auto popup = findPopup (popupSize);
        checks.expect (popup.isOpen(), "a click on the selector opens the popup (" + xinput::topmostWindowBounds().toString() + ")");
        xinput::screenshot (context.screenshotFile ("room-browser-open.png"));

        xinput::click (window.centreOnScreen (selector));
        checks.expect (pumpUntil ([&] { return ! findPopup (popupSize).isOpen(); }, answerWait), "a second click closes it");

        xinput::click (window.centreOnScreen (selector));
        pumpUntil ([&] { return findPopup (popupSize).isOpen(); }, answerWait);
        popup = findPopup (popupSize);
        if (! popup.isOpen())
            return;

        // A bundle, then a room: the room row turns busy while it loads, then the state names it.
        // Each step waits for the popup to show what the next one clicks: a click's answer may
        // come seconds late on a loaded machine, and a second click would undo the first.
        xinput::click (popup.bundleRow (1));
        checks.expect (pumpUntil ([&] { return isBundleSelected (popup, 1) && ! isBundleSelected (popup, 0); }, answerWait),
                       "a click selects bundle Works");
        const auto busyShot = context.screenshotFile ("room-browser-busy.png");
        const auto busyArc = juce::Rectangle<int> (popup.content.getX() + 142 + 160 - 8 - 20, popup.content.getY() + 24, 20, 28);
        int blue = 0;
        juce::Image arc;
        const auto countBusyArc = [&]
        {
            arc = xinput::grabScreen (busyArc);
            blue = 0;
            for (int y = 0; y < arc.getHeight(); ++y)
                for (int x = 0; x < arc.getWidth(); ++x)
                    blue += channelDistance (arc.getPixelAt (x, y), juce::Colour (0xff338ce6)) < 60 ? 1 : 0;
            return blue;
        };
        // A row loads on the press, and the arc shows from the press's answer until the room takes
        // over, which on an idle machine may come before a click's release: the screen is read
        // at every turn of the message loop from the press on, for as long as any click's answer
        // may take on a loaded machine.
        xinput::press (popup.roomRow (0));
        pumpUntil ([&] { return countBusyArc() > 3; }, answerWait);
        xinput::release();
        busyShot.deleteFile();
        if (auto out = busyShot.createOutputStream(); out != nullptr && arc.isValid())
            juce::PNGImageFormat().writeImageToStream (arc, *out);

        expectRoom (checks, *instance, "works:Chapel", "bundle Works, room Chapel: the saved state names works:Chapel");

        // Chosen here after the default room, Chapel sounds as long as when a host restores it,
        // whole and at 50 %.
        if (auto restored = context.createInstance (48000.0, 512))
        {
            restored->prepareToPlay (48000.0, 512);
            restoreCatalogueRoom (*restored, "works", "Chapel");
            int ends[2][2] {};   // [reverb time full, half][chosen, restored]

            for (int half = 0; half < 2; ++half)
            {
                for (auto* target : { instance.get(), restored.get() })
                    setRealValue (*target, 10, { 0.01f, 1.0f, 0.001f, 0.4f }, half == 0 ? 1.0f : 0.5f);

                ends[half][0] = measureImpulseEnd (*instance, 48000 * 8);
                ends[half][1] = measureImpulseEnd (*restored, 48000 * 8);
            }

            auto close = [] (int a, int b) { return std::abs (a - b) <= 0.02 * juce::jmax (a, b) + 600; };
            checks.expect (close (ends[0][0], ends[0][1]) && close (ends[1][0], ends[1][1])
                               && std::abs ((double) ends[1][1] / ends[0][1] - 0.5) < 0.15,
                           "Chapel chosen in the browser ends where the restored Chapel does: "
                               + juce::String (ends[0][0]) + " / " + juce::String (ends[0][1]) + " samples, at 50 % "
                               + juce::String (ends[1][0]) + " / " + juce::String (ends[1][1]));
            setRealValue (*instance, 10, { 0.01f, 1.0f, 0.001f, 0.4f }, 1.0f);
            restored->releaseResources();
        }
        checks.note ("busy arc pixels right after the click: " + juce::String (blue));
        checks.expect (blue > 3, "the clicked row shows the busy arc while the room loads: " + busyShot.getFullPathName());
        xinput::screenshot (context.screenshotFile ("room-browser-loaded.png"));

        // Only the loaded room is marked: in its own bundle, in a bundle that does not hold it (whose
        // first room is selected for the details pane), and among search results.
        pumpUntil ([&] { const auto row = lookAtRoomRow (popup, 0); return row.isShown() && row.isMarked(); }, answerWait);
        const auto chapel = lookAtRoomRow (popup, 0);
        checks.expect (chapel.isShown() && chapel.isMarked(), "Works: the loaded Chapel is marked (" + chapel.toString() + ")");

        // Works lists more than one room too: the rows are looked at once Studios is selected.
        xinput::click (popup.bundleRow (0));
        pumpUntil ([&] { return isBundleSelected (popup, 0) && ! isBundleSelected (popup, 1) && lookAtRoomRow (popup, 1).isShown(); }, answerWait);
        xinput::screenshot (context.screenshotFile ("room-browser-other-bundle.png"));
        const auto brightline = lookAtRoomRow (popup, 0), larkmere = lookAtRoomRow (popup, 1);
        checks.expect (brightline.isShown() && ! brightline.isMarked() && larkmere.isShown() && ! larkmere.isMarked(),
                       "Studios, which does not hold Chapel: no row is marked, not even the first (" + brightline.toString()
                           + "; " + larkmere.toString() + ")");

        // Search narrows the rooms; the first result loads.
        xinput::click (popup.searchButton());
        checks.expect (pumpUntil ([&] { return isSearchShown (popup); }, answerWait), "the search button opens the search field");
        typeText ("lark");
        pumpUntil ([&] { return showsRoomRows (popup, 1); }, answerWait);
        xinput::screenshot (context.screenshotFile ("room-browser-search.png"));
        const auto result = lookAtRoomRow (popup, 0);
        checks.expect (result.isShown() && ! result.isMarked(), "the first search result, not loaded, is not marked (" + result.toString() + ")");
        xinput::click (popup.roomRow (0));
        expectRoom (checks, *instance, "studios:Larkmere2", "searching \"lark\" lists Larkmere2 first and it loads");
        const auto resultMarked = pumpUntil ([&] { return lookAtRoomRow (popup, 0).isMarked(); }, answerWait);
        checks.expect (resultMarked, "once loaded, the search result is marked (" + lookAtRoomRow (popup, 0).toString() + ")");

        // Escape leaves search: the bundle list is back and a bundle's second room loads.
        xinput::pressKey ("Escape");
        checks.expect (pumpUntil ([&] { return ! isSearchShown (popup); }, answerWait), "Escape closes the search field");
        xinput::click (popup.bundleRow (0));
        pumpUntil ([&] { return isBundleSelected (popup, 0) && showsRoomRows (popup, 3); }, answerWait);
        xinput::click (popup.roomRow (0));
        expectRoom (checks, *instance, "studios:Brightline", "Escape leaves search: bundle Studios lists Brightline first");

        // Tags combine: "hall" and "vocal" leave only Chapel ("vocal" alone would list Brightline first).
        std::vector<juce::Range<int>> chips;
        const auto chipsShown = [&] { chips = runsAlongTagRow (popup); return chips.size() == 3; };
        xinput::click (popup.searchButton());
        pumpUntil ([&] { return isSearchShown (popup) && chipsShown(); }, answerWait);

        if (chips.size() != 3)
            xinput::screenshot (context.screenshotFile ("room-browser-chips-missing.png"));

        checks.expect (chips.size() == 3, "one chip per tag (drums, hall, vocal): found " + describeRuns (chips));
        if (chips.size() >= 3)
        {
            const auto tagRowY = popup.tagRow().y;
            xinput::click ({ chips[1].getStart() + chips[1].getLength() / 2, tagRowY });
            xinput::click ({ chips[2].getStart() + chips[2].getLength() / 2, tagRowY });
            pumpUntil ([&] { return showsRoomRows (popup, 1); }, answerWait);
            xinput::screenshot (context.screenshotFile ("room-browser-tags.png"));
            xinput::click (popup.roomRow (0));
            expectRoom (checks, *instance, "works:Chapel", "tags hall + vocal list only Chapel and it loads");
        }

        xinput::click (popup.searchButton());
        checks.expect (pumpUntil ([&] { return ! isSearchShown (popup); }, answerWait), "the search button closes the search field");

        // User IRs: the FIFO and the relative entry are not offered; the good WAV loads, the damaged one shows the error panel.
        xinput::click (popup.bundleRow (2));
        pumpUntil ([&] { return isBundleSelected (popup, 2) && ! isBundleSelected (popup, 0) && lookAtRoomRow (popup, 2).isShown(); }, answerWait);
        xinput::screenshot (context.screenshotFile ("room-browser-user.png"));
        const auto load = lookAtRoomRow (popup, 0), goodRow = lookAtRoomRow (popup, 2);
        checks.expect (load.isShown() && ! load.isMarked() && ! goodRow.isMarked(),
                       "User IRs with a library room loaded: neither \"Load...\" nor a recent file is marked (" + load.toString()
                           + "; " + goodRow.toString() + ")");
        xinput::click (popup.roomRow (2));
        expectRoom (checks, *instance, "user:" + good.getFullPathName(), "the first offered recent entry is the good WAV and it loads");
        const auto wavMarked = pumpUntil ([&] { return lookAtRoomRow (popup, 2).isMarked(); }, answerWait);
        checks.expect (wavMarked && ! lookAtRoomRow (popup, 0).isMarked(),
                       "the loaded WAV is marked and \"Load...\" is not (" + lookAtRoomRow (popup, 2).toString() + "; "
                           + lookAtRoomRow (popup, 0).toString() + ")");
        xinput::screenshot (context.screenshotFile ("room-browser-user-loaded.png"));

        // The Spatialize switch under User IRs, its Sound Stage knobs and the sound agree, whatever
        // moved the switch: a click, Return on the focused switch, or the host's automation.
        {
            auto& spatialise = *instance->getParameters()[14];
            const auto switchCentre = popup.content.getPosition() + juce::Point<int> (popup.px (71), popup.px (24) + 3 * popup.px (28) + popup.px (4) + popup.px (11));
            const juce::Rectangle<int> widthKnob (popup.content.getX() + popup.px (46), switchCentre.y + popup.px (11) + popup.px (24), popup.px (50), popup.px (64));
            const auto knobsShown = [&]
            {
                const auto image = xinput::grabScreen (widthKnob);
                int ink = 0;

                for (int y = 0; y < image.getHeight(); ++y)
                    for (int x = 0; x < image.getWidth(); ++x)
                        ink += channelDistance (image.getPixelAt (x, y), juce::Colour (0xff03080d)) > 40 ? 1 : 0;

                return ink > 50;
            };
            const auto agree = [&] (bool on) { return (spatialise.getValue() > 0.5f) == on && knobsShown() == on; };

            const auto spatialised = settledImpulseAnswer (*instance);
            checks.expect (spatialise.getValue() > 0.5f && knobsShown(), "the switch starts on, with its knobs shown");

            xinput::click (switchCentre);
            auto reloaded = pumpUntil ([&] { return agree (false) && answerDistance (settledImpulseAnswer (*instance), spatialised) > 0.05; }, answerWait);
            xinput::screenshot (context.screenshotFile ("room-browser-spatialize-off.png"));
            checks.expect (reloaded, "a click turns Spatialize off, hides the knobs and the user IR sounds unspatialised (knobs shown "
                                         + juce::String ((int) knobsShown()) + ")");
            const auto unspatialised = settledImpulseAnswer (*instance);
            checks.note ("answers spatialised and not differ by " + juce::String (answerDistance (unspatialised, spatialised), 3));

            // The click left the focus on the switch: Return turns it on again.
            xinput::pressKeyAt (switchCentre, "Return");
            reloaded = pumpUntil ([&] { return agree (true) && answerDistance (settledImpulseAnswer (*instance), unspatialised) > 0.05; }, answerWait);
            xinput::screenshot (context.screenshotFile ("room-browser-spatialize-return.png"));
            checks.expect (reloaded, "Return on the focused switch turns Spatialize on, shows the knobs and the user IR sounds spatialised again "
                                     "(parameter " + juce::String (spatialise.getValue()) + ", knobs shown " + juce::String ((int) knobsShown())
                                         + ", differs from unspatialised by " + juce::String (answerDistance (settledImpulseAnswer (*instance), unspatialised), 3) + ")");

            // The host's automation, from a thread of its own: the processor builds the user IR
            // again without the window's help.
            for (const auto on : { false, true })
            {
                const auto& before = on ? unspatialised : spatialised;
                std::thread host ([&] { spatialise.setValueNotifyingHost (on ? 1.0f : 0.0f); });
                host.join();
                const auto answered = pumpUntil ([&] { return agree (on) && answerDistance (settledImpulseAnswer (*instance), before) > 0.05; }, answerWait);
                checks.expect (answered,
                               juce::String ("automation turns the switch ") + (on ? "on: the knobs show and the user IR sounds spatialised"
                                                                                   : "off: the knobs hide and the user IR sounds unspatialised")
                                   + " (differs from before by " + juce::String (answerDistance (settledImpulseAnswer (*instance), before), 3) + ")");
            }
        }
        // The panel's blocker dims the whole popup, also the empty foot of the Bundles column.
        const auto dimmed = popup.content.getPosition() + juce::Point<int> (popup.px (20), popup.px (320));
        const auto footPixel = [&] { return xinput::grabScreen ({ dimmed.x, dimmed.y, 1, 1 }).getPixelAt (0, 0); };
        const auto withoutPanel = footPixel();
        xinput::click (popup.roomRow (3));
        const auto panelShown = pumpUntil ([&] { return footPixel() != withoutPanel; }, answerWait);
        const auto errorShot = context.screenshotFile ("room-browser-error.png");
        xinput::screenshot (errorShot);
        checks.expect (panelShown && roomOf (*instance) == "user:" + good.getFullPathName(),
                       "the damaged WAV shows the error panel over the popup and the good WAV stays: " + errorShot.getFullPathName());
        xinput::pressKey ("Escape");
        checks.expect (pumpUntil ([&] { return footPixel() == withoutPanel; }, answerWait), "Escape closes the error panel");

        // A new library folder through the file chooser: its bundle is listed.
        const auto box = xinput::topmostWindowBounds();
        xinput::click (popup.changeLibraryButton());
        checks.expect (chooseInChooser (context, box, otherLibrary, "room-browser-chooser"), "the folder dialog takes the typed path and closes");
        // The new library lists one bundle before User IRs, which stays selected.
        pumpUntil ([&] { return isBundleSelected (popup, 1) && xinput::topmostWindowBounds() == box; }, answerWait);
        xinput::screenshot (context.screenshotFile ("room-browser-new-library.png"));
        xinput::click (popup.bundleRow (0));
        pumpUntil ([&] { return isBundleSelected (popup, 0); }, answerWait);
        xinput::click (popup.roomRow (0));
        expectRoom (checks, *instance, "alt:Parlour", "after the library change the first bundle is Alternate Rooms with Parlour");

        // A user WAV whose name has accented letters, chosen with "Load..." by its path typed
        // into the chooser, loads and is listed among the recent ones.
        xinput::click (popup.bundleRow (1));
        pumpUntil ([&] { return isBundleSelected (popup, 1) && lookAtRoomRow (popup, 0).isShown(); }, answerWait);
        xinput::click (popup.roomRow (0));
        checks.expect (chooseInChooser (context, box, accentedWav, "room-browser-wav-chooser"), "the file dialog takes the typed path and closes");
        expectRoom (checks, *instance, "user:" + accentedWav.getFullPathName(), "the WAV named with accented letters loads by its typed path");
        const auto listed = pumpUntil ([&] { return lookAtRoomRow (popup, 2).isMarked(); }, answerWait);
        checks.expect (listed, "it heads the recent list, marked as loaded (" + lookAtRoomRow (popup, 2).toString() + ")");
        xinput::screenshot (context.screenshotFile ("room-browser-wav-loaded.png"));

        // The host closes the window while the popup is open.
        checks.expect (findPopup (popupSize).isOpen(), "the popup is still open before the window closes");
    }

    pump (500);
    checks.expect (! findPopup (popupSize).isOpen(), "closing the window with the popup open takes the popup with it");
    checks.expect (roomOf (*instance) == "user:" + accentedWav.getFullPathName(), "the instance lives on with its room");
    instance->releaseResources();
}
