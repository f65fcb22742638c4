// Presets through the built plug-in in a real window, driven by real X input: saved from the
// save dialog into the presets folder, listed, loaded back group by group, overwritten only
// after a confirmation that can be cancelled, refused under a reserved name, and deleted after a
// confirmation.

#include "../EditorWindow.h"
#include "../HostSuite.h"
#include "../WindowTestHelpers.h"
#include "../XInput.h"

#include "core/UserDataFolder.h"
#include "editor/ControlPanelLayout.h"
#include "editor/EditorLayout.h"
#include "editor/PresetSaveDialogLayout.h"

using namespace host;

namespace
{
    const auto cells = EditorLayout::computeCells (840, 644, 1.0f, true);
    const auto presetField = ControlPanelLayout::compute (cells.control.getWidth(), cells.control.getHeight(), 1.0f)
                                 .presetField + cells.control.getPosition();

    // The save dialog: 400 x 300 centred in the window; its buttons at least 104 wide, 10 apart,
    // Cancel rightmost, in a row 34 high at the bottom of what its rows leave.
    const juce::Rectangle<int> saveDialog (840 / 2 - 200, 644 / 2 - 150, 400, 300);
    const auto saveRows = PresetSaveDialogLayout::compute (PresetSaveDialogLayout::contentAreaFor (400, 300, 1.0f), 1.0f);
    const auto buttonRow = saveRows.buttonArea.withTrimmedTop (saveRows.buttonArea.getHeight() - 34) + saveDialog.getPosition();
    const auto cancelButton = buttonRow.withLeft (buttonRow.getRight() - 104);
    const auto saveButton = cancelButton.translated (-114, 0);
    const auto nameEditor = saveRows.nameEditor + saveDialog.getPosition();

    juce::File presetsFolder()
    {
        return UserDataFolder::getLumiscaFolder().getChildFile ("Presets");
    }

    /** The list opened by a click on the preset field: the call-out box's screen bounds, once it
        is the topmost window (a busy machine may take a while). */
    juce::Rectangle<int> openList (const EditorWindow& window)
    {
        // The field ignores a click while a preset's room is still loading, which a loaded
        // machine may stretch to a minute: a user whose click opened nothing clicks again.
        // Opened means a new window above the editor's own: a dialog that was still closing when
        // this began (on a loaded machine) changes the topmost window to the editor's.
        const auto before = xinput::topmostWindowBounds();
        const auto listShown = [&]
        {
            const auto now = xinput::topmostWindowBounds();
            return now != before && ! now.contains (window.screenBounds());
        };

        for (int attempt = 0; attempt < 8; ++attempt)
        {
            // A click answered late may open a list that the next attempt's click closes again:
            // the list counts once it has stayed.
            if (! listShown())
                xinput::click (window.centreOnScreen (presetField));

            if (! pumpUntil (listShown, 8000))
                continue;

            // A loaded machine may map the list's window before it has its final place and size.
            auto bounds = xinput::topmostWindowBounds();
            pumpUntil ([&] { pump (150); const auto now = xinput::topmostWindowBounds(); return std::exchange (bounds, now) == now; }, 8000);
            pump (200);

            if (listShown())
                return xinput::topmostWindowBounds();
        }

        return {};
    }

    /** Row i of the list in a box of `rows` rows (32 px each, content centred in the box). */
    juce::Point<int> rowPoint (juce::Rectangle<int> box, int rows, int index, bool onIcon = false)
    {
        const auto top = box.getY() + (box.getHeight() - rows * 32) / 2;
        const auto left = box.getCentreX() - 110;
        return { onIcon ? left + 194 : left + 60, top + index * 32 + 16 };
    }

    /** The active blue of a highlighted button, plain or more saturated while the button holds
        the keyboard focus (a dialog shown again gives the focus back to the button that opened
        its message). */
    bool isActiveBlue (juce::Colour c)
    {
        const bool plain = std::abs (c.getRed() - 0x33) < 24 && std::abs (c.getGreen() - 0x8c) < 24;
        const bool focused = c.getRed() < 24 && std::abs (c.getGreen() - 0x72) < 24;
        return (plain || focused) && std::abs (c.getBlue() - 0xe6) < 24;
    }

    /** The highlighted button of a dialog shown over the window (a message dialog's confirm
        button, or the save dialog's Save), found by its colour in the dialogs' column: the rows
        that hold a run of at least 60 such pixels (tick boxes are narrower); empty when none. */
    juce::Rectangle<int> findHighlightedButton (const EditorWindow& window, const juce::File& png)
    {
        if (! window.screenshot (png))
            return {};

        const auto shot = xinput::loadScreenshot (png);
        juce::Rectangle<int> found;

        for (int y = 120; y < 560; ++y)
        {
            int run = 0;

            for (int x = 840 / 2 - 189; x < 840 / 2 + 189; ++x)
            {
                run = isActiveBlue (shot.getPixelAt (x, y)) ? run + 1 : 0;

                if (run >= 60)
                    found = found.isEmpty() ? juce::Rectangle<int> (x - run + 1, y, run, 1) : found.getUnion ({ x - run + 1, y, run, 1 });
            }
        }

        return found.getHeight() >= 10 ? found : juce::Rectangle<int>();
    }

    /** The save dialog shows when its Save button shows, in its own colour, where it belongs. */
    bool saveDialogShows (const EditorWindow& window, const juce::File& png)
    {
        const auto button = findHighlightedButton (window, png);
        return ! button.isEmpty() && button.getCentre().getDistanceFrom (saveButton.getCentre()) < 12;
    }

    /** A message dialog with a highlighted button shows over the window (not the save dialog). */
    juce::Rectangle<int> waitForConfirmation (const EditorWindow& window, const juce::File& png)
    {
        juce::Rectangle<int> found;
        pumpUntil ([&]
        {
            found = findHighlightedButton (window, png);
            return ! found.isEmpty() && found.getCentre().getDistanceFrom (saveButton.getCentre()) > 12;
        }, 8000);
        return found.getCentre().getDistanceFrom (saveButton.getCentre()) > 12 ? found : juce::Rectangle<int>();
    }

    /** The name into the save dialog's field, replacing what it holds. */
    void enterName (const EditorWindow& window, const juce::String& name)
    {
        xinput::click (window.centreOnScreen (nameEditor));
        pump (500);
        xinput::pressKeyWithControl ("a");
       #if defined (_WIN32)
        // Under Wine JUCE's text fields drop a letter sent as a Unicode key event (the system's
        // own fields take it): the name goes in as a user's pasted one.
        juce::SystemClipboard::copyTextToClipboard (name);
        xinput::pressKeyWithControl ("v");
       #else
        typeText (name);
       #endif
        pump (200);
    }

    /** "New Preset" from the list, then the name typed into the save dialog once it shows. */
    bool startSaving (const EditorWindow& window, juce::Rectangle<int> list, int rows, const juce::String& name, const juce::File& png)
    {
        // A list that has only just opened on a loaded machine may miss the first click on
        // its row; a user whose click opened nothing clicks again.
        bool shows = false;
        for (int attempt = 0; attempt < 3 && ! list.isEmpty() && ! shows; ++attempt)
        {
            xinput::click (rowPoint (list, rows, 0));
            shows = pumpUntil ([&] { return saveDialogShows (window, png); }, 5000);
        }

        if (! shows)
            return false;

        pump (300);
        enterName (window, name);
        return true;
    }

    /** Save clicked in the save dialog until `answered` (which waits for the answer) holds. On a
        busy machine a name or a click may be lost, leaving the dialog open and unanswered: a user
        enters the name and clicks Save again, or opens the dialog again if it never showed. */
    bool saveUntil (const EditorWindow& window, int rows, const juce::String& name, const juce::File& png,
                    const std::function<bool()>& answered)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (attempt > 0)
            {
                // A message over the dialog goes first: an empty name's, when the name was lost.
                if (! saveDialogShows (window, png))
                {
                    xinput::pressKey ("Escape");
                    pumpUntil ([&] { return saveDialogShows (window, png); }, 3000);
                }

                if (saveDialogShows (window, png))
                    enterName (window, name);
                else if (! startSaving (window, openList (window), rows, name, png))
                    continue;
            }

            xinput::click (window.centreOnScreen (saveButton));
            if (answered())
                return true;
        }

        return false;
    }

    void setPlain (juce::AudioProcessorParameter* parameter, float normalised)
    {
        if (parameter != nullptr)
            parameter->setValueNotifyingHost (normalised);
    }

    /** The room the plug-in's state names, as "bundle:room". */
    juce::String roomInState (juce::AudioPluginInstance& instance)
    {
        const auto xml = pluginXmlOf (instance);
        auto* ref = xml != nullptr ? xml->getChildByName ("ROOM_REF") : nullptr;
        return ref != nullptr ? ref->getStringAttribute ("bundle") + ":" + ref->getStringAttribute ("room") : juce::String();
    }

    /** Restores a state that names another built-in room. */
    void switchRoomThroughState (juce::AudioPluginInstance& instance, const juce::String& bundle, const juce::String& room)
    {
        auto xml = pluginXmlOf (instance);
        if (xml == nullptr)
            return;

        if (auto* ref = xml->getChildByName ("ROOM_REF"))
        {
            ref->setAttribute ("bundle", bundle);
            ref->setAttribute ("room", room);
        }

        restorePluginXml (instance, *xml);
    }
}

HOST_SUITE (preset_window)
{
    auto& checks = context.checks;
    auto instance = createInstanceForWindowSuite (context);
    if (instance == nullptr)
        return;

    SignalThread audio (*instance);

    auto windowOwner = std::make_unique<EditorWindow> (*instance);
    auto& window = *windowOwner;
    checks.expect (window.isOpen() && window.waitForSize ({ 840, 644 }), "editor opened at 840 x 644");
    if (! window.isOpen())
        return;

    pump (1000);

    auto* x = parameterNamed (*instance, "Source Location X");
    auto* mix = parameterNamed (*instance, "Early/Late Mix");
    auto* mono = parameterNamed (*instance, "Mono Input");
    auto* gainMatch = parameterNamed (*instance, "Gain Compensation");
    auto* fade = parameterNamed (*instance, "Fade Time");
    checks.expect (x != nullptr && mix != nullptr && mono != nullptr && gainMatch != nullptr && fade != nullptr, "the parameters by name");
    if (x == nullptr || mix == nullptr || mono == nullptr || gainMatch == nullptr || fade == nullptr)
        return;

    setPlain (x, 0.8f);
    setPlain (mix, 0.7f);
    setPlain (mono, 0.0f);
    setPlain (gainMatch, 2.0f / 3.0f);
    pump (300);
    const auto savedX = x->getValue(), savedMix = mix->getValue(), savedGain = gainMatch->getValue();

    // Save through the dialog: "New Preset", a name with accented letters, Save.
    const juce::String name (juce::CharPointer_UTF8 ("S\xc3\xa9" "ance \xc3\x98rsted"));
    const auto firstBox = openList (window);
    checks.expect (startSaving (window, firstBox, 3, name, context.screenshotFile ("save-dialog.png")),
                   "\"New Preset\" opens the save dialog");
    const auto file = presetsFolder().getChildFile (name.replaceCharacter (' ', '_') + ".lmcpreset");
    const auto written = saveUntil (window, 3, name, context.screenshotFile ("save-again.png"),
                                    [&] { return pumpUntil ([&] { return file.existsAsFile(); }, 8000); });

    checks.expect (written, "the saved preset is a file in the presets folder: " + file.getFullPathName());
    const auto saved = juce::parseXML (file);
    checks.expect (saved != nullptr && saved->getStringAttribute ("name") == name && saved->getChildByName ("ROOM_REF") != nullptr,
                   "the file holds the preset's name and its room");
    pump (500);
    window.screenshot (context.screenshotFile ("after-save.png"));

    // Everything moved away, the room too; loading the preset from the list brings every group back.
    setPlain (x, 0.1f);
    setPlain (mix, 0.1f);
    setPlain (mono, 1.0f);
    setPlain (gainMatch, 0.0f);
    setPlain (fade, 0.9f);
    const auto movedFade = fade->getValue();
    switchRoomThroughState (*instance, "works", "Hollow");
    pump (500);
    checks.expect (roomInState (*instance) == "works:Hollow", "the room changed to works:Hollow (" + roomInState (*instance) + ")");

    const auto listed = openList (window);
    checks.expect (listed.getHeight() - firstBox.getHeight() == 32, "the list has one row more: the new preset ("
                                                                     + firstBox.toString() + " then " + listed.toString() + ")");
    window.screenshot (context.screenshotFile ("list.png"));
    // As with "New Preset": a list only just open on a loaded machine may miss the first click
    // on its row; a user whose click loaded nothing opens the list and clicks again.
    auto loaded = false;
    for (int attempt = 0; attempt < 3 && ! loaded; ++attempt)
    {
        const auto box = attempt == 0 ? listed : openList (window);
        xinput::click (rowPoint (box, 4, 3));
        loaded = pumpUntil ([&] { return roomInState (*instance) == "studios:Larkmere2"; }, attempt == 2 ? 15000 : 6000);
    }

    pump (300);
    checks.expect (loaded, "loading it brings its room back (" + roomInState (*instance) + ")");
    checks.expect (std::abs (x->getValue() - savedX) < 0.01f, "... the position (" + x->getCurrentValueAsText() + ")");
    checks.expect (std::abs (mix->getValue() - savedMix) < 0.01f && mono->getValue() < 0.5f && std::abs (gainMatch->getValue() - savedGain) < 0.01f,
                   "... and the processing (" + mix->getCurrentValueAsText() + ", " + mono->getCurrentValueAsText() + ", "
                       + gainMatch->getCurrentValueAsText() + ")");
    checks.expect (std::abs (fade->getValue() - movedFade) < 0.001f, "... and leaves the fade time alone");

    // Overwrite: the same name asks first; Cancel leaves the dialog open with its name; Save replaces.
    setPlain (mix, 0.25f);
    pump (300);
    const auto before = file.loadFileAsString();
    startSaving (window, openList (window), 4, name, context.screenshotFile ("overwrite-dialog.png"));
    juce::Rectangle<int> confirm;
    saveUntil (window, 4, name, context.screenshotFile ("overwrite-dialog.png"), [&]
    {
        confirm = waitForConfirmation (window, context.screenshotFile ("overwrite.png"));
        return ! confirm.isEmpty();
    });
    checks.expect (! confirm.isEmpty() && confirm.getCentre().getDistanceFrom (saveButton.getCentre()) > 12,
                   "saving under an existing name asks before overwriting");
    checks.expect (file.loadFileAsString() == before, "nothing is written before the answer");

    if (! confirm.isEmpty())
    {
        xinput::click (window.toScreen ({ confirm.getRight() + 10 + 52, confirm.getCentreY() }));   // Cancel, to its right
        checks.expect (pumpUntil ([&] { return saveDialogShows (window, context.screenshotFile ("overwrite-cancelled.png")); }, 8000),
                       "a cancelled overwrite leaves the save dialog open");
        checks.expect (file.loadFileAsString() == before, "... and the file as it was");

        // Its name survived: Save asks again, and confirming writes the new values.
        xinput::click (window.centreOnScreen (saveButton));
        const auto again = waitForConfirmation (window, context.screenshotFile ("overwrite-again.png"));
        checks.expect (! again.isEmpty() && again.getCentre().getDistanceFrom (saveButton.getCentre()) > 12,
                       "the typed name is still there: Save asks about the same preset again");

        if (! again.isEmpty())
        {
            xinput::click (window.toScreen (again.getCentre()));
            const bool overwritten = pumpUntil ([&] { return file.loadFileAsString() != before; }, 8000);
            if (! overwritten)
                window.screenshot (context.screenshotFile ("overwrite-not-confirmed.png"));
            checks.expect (overwritten, "confirming overwrites the preset's file (clicked at " + again.getCentre().toString() + ")");
            checks.expect (presetsFolder().findChildFiles (juce::File::findFiles, false, "*.lmcpreset").size() == 1,
                           "... and writes no second file");
        }
    }

    pump (600);

    // A reserved name is refused with the invalid-name message; the dialog stays.
    startSaving (window, openList (window), 4, "default", context.screenshotFile ("invalid-dialog.png"));
    // The message must show before Escape, or Escape would close the save dialog itself.
    checks.expect (saveUntil (window, 4, "default", context.screenshotFile ("invalid-dialog.png"), [&]
                   { return pumpUntil ([&] { return ! saveDialogShows (window, context.screenshotFile ("invalid-name.png")); }, 8000); }),
                   "the name \"default\" is refused with a message over the save dialog");
    checks.expect (presetsFolder().findChildFiles (juce::File::findFiles, false, "*.lmcpreset").size() == 1,
                   "the name \"default\" writes no file");
    xinput::pressKey ("Escape");   // closes the message
    checks.expect (pumpUntil ([&] { return saveDialogShows (window, context.screenshotFile ("invalid-name-closed.png")); }, 8000),
                   "after the invalid-name message the save dialog is still open");
    xinput::click (window.centreOnScreen (cancelButton));
    pump (600);

    // Delete from the list's bookmark icon, after a confirmation.
    const auto deleting = openList (window);
    xinput::moveTo (rowPoint (deleting, 4, 3, true) - juce::Point<int> (4, 0));
    pump (100);
    xinput::moveTo (rowPoint (deleting, 4, 3, true));
    pump (200);
    xinput::click (rowPoint (deleting, 4, 3, true));
    const auto remove = waitForConfirmation (window, context.screenshotFile ("delete-confirm.png"));
    checks.expect (file.existsAsFile(), "the bookmark asks before deleting");
    checks.expect (! remove.isEmpty(), "a delete confirmation shows");

    if (! remove.isEmpty())
    {
        xinput::click (window.toScreen (remove.getCentre()));
        checks.expect (pumpUntil ([&] { return ! file.exists(); }, 8000), "confirming deletes the preset's file");
        pump (300);
        const auto after = openList (window);
        checks.expect (after.getHeight() == firstBox.getHeight(), "the list is back to its three fixed rows ("
                                                                       + firstBox.toString() + " then " + after.toString() + ")");
        // The next list opened has the same bounds: this one must have gone first.
        xinput::pressKey ("Escape");
        pumpUntil ([&] { return xinput::topmostWindowBounds() != after; }, 8000);
        pump (300);
    }

    // The list open while the window closes: it goes with the window, and nothing it held is
    // touched afterwards.
    const auto stillOpen = openList (window);
    checks.expect (stillOpen.getHeight() == firstBox.getHeight(), "the list is open again (" + stillOpen.toString() + ")");
    windowOwner.reset();
    pump (500);
    checks.expect (xinput::topmostWindowBounds() != stillOpen, "closing the window takes its open preset list with it");

    windowOwner = std::make_unique<EditorWindow> (*instance);
    checks.expect (windowOwner->isOpen() && windowOwner->waitForSize ({ 840, 644 }), "the window opens again afterwards");
    windowOwner.reset();

    instance->releaseResources();
}
