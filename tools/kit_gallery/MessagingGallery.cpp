/*
 * Builds each messaging component in memory with fixed sample content, sizes it, snapshots it into
 * an image and passes the image to one local helper, which places it on a contact sheet and writes
 * it as a PNG. The sections run in the order the pictures appear on the sheet, with a new row
 * after each group. One success flag gathers the result of each write, so a failed file turns the
 * return value false without stopping later pictures.
 */
#include "tools/kit_gallery/MessagingGallery.h"

#include "tools/kit_gallery/GallerySheet.h"

#include "core/DiagnosticLog.h"
#include "core/UiStrings.h"
#include "ui_kit/DialogBackdrop.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/MessageDialogs.h"
#include "ui_kit/NotificationPopup.h"
#include "ui_kit/Palette.h"
#include "ui_kit/RichTextComponent.h"
#include "ui_kit/TessvaneDSPLookAndFeel.h"
#include "ui_kit/ToastOverlay.h"

using namespace TessvaneDSP;

namespace
{
    // Rounds to the nearest whole pixel, so a design length of 25 at scale 1.5 (37.5) never
    // reaches a component as a fraction.
    int px (float v, float s) { return juce::roundToInt (v * s); }

    // The component needs its final size before this call, because its bounds decide the picture's
    // size. The minimum of 1 by 1 keeps the image valid for a component without a size. The
    // background shows wherever the component leaves pixels transparent.
    juce::Image photograph (juce::Component& c, juce::Colour background)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
        juce::Graphics g (image);
        g.fillAll (background);
        // The snapshot is taken at factor 1 because the components are already laid out in scaled
        // pixels; passing the scale here would apply it twice.
        g.drawImageAt (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f), 0, 0);
        return image;
    }

    /** A stand-in for the plug-in window behind an overlay dialog. */
    struct WindowBehind : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (Palette::panelBackground);
            g.setColour (Palette::controlActive);
            // The inset is 0.3 of the height on every side: a 520 by 300 window loses 90 pixels
            // per edge, leaving an ellipse of 340 by 120.
            g.fillEllipse (getLocalBounds().toFloat().reduced ((float) getHeight() * 0.3f));
            g.setColour (Palette::textPrimary);
            g.setFont (makeFont ((float) getHeight() * 0.06f));
            g.drawText ("Plug-in window", getLocalBounds().reduced (10), juce::Justification::topLeft);
        }
    };

    // Replaces the time of the entry just added with a fixed one, so the sample data does not vary
    // with the moment of the run. This relies on add() leaving the new entry at the back of the
    // list.
    void addEntry (DiagnosticLog& log, int level, const juce::String& message, const juce::String& category,
                   juce::int64 timeMs)
    {
        log.add (level, message, category);
        log.entries.back().timeMs = timeMs;
    }
}

bool renderMessagingWidgets (const juce::File& folder, float s)
{
    GallerySheet sheet ("Dialogs, rich text, toasts and notifications at scale " + juce::String (s, 0));
    // Only the whole part of the scale enters the file names (2.0 gives "_s2"), so scales rendered
    // into the same folder must differ in their whole part.
    const auto tag = "_s" + juce::String ((int) s);
    auto ok = true;

    const auto keep = [&] (const juce::String& name, const juce::Image& image) {
        sheet.add (name, image);
        // The write stands before the flag on purpose: with the operands swapped, one failure
        // would short-circuit all later writes.
        ok = writePng (image, folder.getChildFile (name + tag + ".png")) && ok;
    };

    // Message dialogs as they stand alone (dialog window) and as an overlay over the window.
    {
        const auto message = getUIString ("label.dialog.overwritePresetMessage", { { "name", "Drum Room" } });
        auto confirm = createMessageDialog (getUIString ("label.dialog.overwritePresetTitle"), message,
                                            getUIString ("label.dialog.cancel"), true, "Overwrite", s, {});
        // The size is computed from the same message and scale the dialog was built with; the two
        // must stay in step for the text to fit.
        const auto size = getMessageDialogSize (message, s);
        confirm->setSize (size.x, size.y);
        keep ("dialog_confirm", photograph (*confirm, juce::Colours::transparentBlack));

        const auto infoText = getUIString ("label.dialog.saveFailedMessage", { { "name", "Drum Room" } });
        auto info = createMessageDialog (getUIString ("label.dialog.saveFailedTitle"), infoText,
                                         getUIString ("label.dialog.close"), false, {}, s, {});
        const auto infoSize = getMessageDialogSize (infoText, s);
        info->setSize (infoSize.x, infoSize.y);
        keep ("dialog_info", photograph (*info, juce::Colours::transparentBlack));

        WindowBehind window;
        window.setSize (px (520, s), px (300, s));
        DialogBackdrop backdrop;
        // The backdrop is added before the dialog because children paint in the order they were
        // added, so the dialog ends up on top.
        window.addAndMakeVisible (backdrop);
        backdrop.setBounds (window.getLocalBounds());
        window.addAndMakeVisible (*confirm);
        // Centring uses the dialog's current size, set before its solo picture, so this has to
        // come after that setSize().
        confirm->setCentrePosition (window.getLocalBounds().getCentre());
        keep ("dialog_overlay", photograph (window, Palette::backgroundMain));
    }
    sheet.newRow();

    // Help text with bold and colour markup.
    {
        RichTextComponent help;
        help.setFont (makeFont (18.0f * s));
        help.setTextColour (Palette::textPrimary);
        // The stored help text is cut just before its "Location" heading, or kept whole if that
        // marker is absent. The appended text then exercises bold, an eight-digit colour tag and a
        // tag name that the markup does not know.
        help.setText (getUIString ("help.rooms.body").upToFirstOccurrenceOf ("[[accentColour]]Location", false, false)
                      + "**See the IR Library section of the manual** and [[#80e6f2e6]]translucent[[/#80e6f2e6]] text; "
                        "[[nocolour]]unknown tags[[/nocolour]] stay as written.");
        // The layout must exist before the height can be read from it, and both calls use the same
        // width so that the line breaks match. Rounding the height up keeps a fractional last line
        // from being cut off.
        help.layoutForWidth (px (560, s));
        help.setSize (px (560, s), (int) std::ceil (help.getLayout().getHeight()));
        keep ("rich_text", photograph (help, Palette::backgroundMain));
    }
    sheet.newRow();

    // Toast strips over a footer-like panel: a warning, and an error on a narrower strip.
    for (const auto& [name, level, text] : { std::tuple ("toast_warning", 1, "Room 'Kilnhouse' loaded from built-in data (library not installed) - see Help/Rooms"),
                                             std::tuple ("toast_error", 2, "The room 'Hollow' appears to be damaged - see Help/Rooms") })
    {
        DiagnosticLog log;
        addEntry (log, level, text, "RoomLoad", 0);
        // The toast is given the log's address, so the log is declared first and outlives it.
        ToastOverlay toast (&log, nullptr);
        toast.setScale (s);
        // The level selects the strip width: at scale 2 the warning is 1240 pixels wide and the
        // error 840, both 80 high.
        toast.setSize (px (level == 1 ? 620.0f : 420.0f, s), px (40, s));
        keep (name, photograph (toast, Palette::panelBackground));
    }
    sheet.newRow();

    // The notification popup with entries of both logs, one long message expanded, one row hovered.
    {
        DiagnosticLog processWide, instance;
        // juce::Time counts months from 0, so the 4 means May. The entries below are offset from
        // this base in milliseconds, and the two logs alternate at 60, 120 and 180 seconds.
        const auto base = juce::Time (2024, 4, 9, 9, 41).toMilliseconds();
        addEntry (processWide, 0, "Lumisca v1.0.0 [4f2a9c1]", "System", base);
        addEntry (processWide, 0, "Build: Release", "System", base);
        addEntry (processWide, 0, "Convolver mode: T8192", "ConvolverMode", base + 1000);
        addEntry (instance, 1, "Saved room 'Tin Roof' not available - loaded default room - see Help/Rooms",
                  "StateRestore", base + 60000);
        addEntry (processWide, 1, "3 room file(s) missing from library - some rooms may not load - see Help/Rooms",
                  "IRLibrary", base + 120000);
        addEntry (instance, 2, "Room 'Hollow' could not be loaded", "RoomLoad", base + 180000);

        // The editor's look-and-feel reaches the popup's buttons through its parents.
        TessvaneDSPLookAndFeel laf;
        laf.scale = s;

        NotificationPopupContainer container (&processWide, &instance, s);
        container.setLookAndFeel (&laf);
        auto& popup = container.getContent();
        // The row is toggled before the popup's size is read below, so the container takes the
        // size that results from it.
        popup.toggleRow (3);
        container.setSize (popup.getWidth(), popup.getHeight());
        keep ("notification_popup", photograph (container, juce::Colours::transparentBlack));
        // JUCE expects no component to refer to a look-and-feel any more when that object is
        // destroyed, so it is detached here explicitly.
        container.setLookAndFeel (nullptr);

        DiagnosticLog empty;
        NotificationPopupContainer none (&empty, nullptr, s);
        none.setLookAndFeel (&laf);
        // No size is set here, so the picture shows the size the container has after construction.
        keep ("notification_popup_empty", photograph (none, juce::Colours::transparentBlack));
        none.setLookAndFeel (nullptr);
    }

    // The sheet is written even when an earlier picture failed, again because the write comes
    // before the flag.
    return writePng (sheet.render(), folder.getChildFile ("messaging" + tag + ".png")) && ok;
}
