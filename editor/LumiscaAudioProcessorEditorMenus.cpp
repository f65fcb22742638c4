// The header's Help and Settings menus, the diagnostics window and the silent diagnostics report
// of the '#' key.
// The editor calls these; what they show and write lives here.

#include "editor/LumiscaAudioProcessorEditor.h"

#include "core/DiagnosticsReportFile.h"
#include "core/SettingsFile.h"
#include "core/SharedResources.h"
#include "core/UiStrings.h"
#include "core/UserDataFolder.h"
#include "editor/ConvolverModeMenu.h"
#include "editor/DiagnosticsReportComponent.h"
#include "ui_kit/Palette.h"
#include "editor/DocumentLauncher.h"

using TessvaneDSP::SharedResources;
namespace Keys = TessvaneDSP::SettingsKeys;
namespace Defaults = TessvaneDSP::SettingsDefaults;

namespace
{
    // The one web host of the online help and manual.
    constexpr const char* webHost = "https://www.tessvanedsp.com";

    // Item IDs of the Settings menu. They share one result switch with the row IDs of
    // convolverModeMenuRows, so a new ID must clash with neither. 0 is not usable, since JUCE
    // reports it for a menu closed without a choice.
    enum SettingsMenuIds
    {
        syncRoomId = 100, syncBothId = 101, syncPresetId = 102, syncEitherId = 103,
        autoDismissId = 104,
        rendererAutoId = 300, rendererSoftwareId = 301,
        showVisualisersId = 400, cleanModeId = 401,
        dragOtherInstancesId = 410, showDragNameId = 411
    };

    // The Help menu has its own result handler, so these IDs need to differ among themselves and
    // from 0.
    enum HelpMenuIds { onlineHelpId = 500, manualId = 501, diagnosticsId = 502, roomsHelpId = 504 };

    // Heading of a submenu, with built-in English when the string table gives nothing for the key,
    // so a submenu is not left without a name. The tick items have no such fallback.
    juce::String sectionTitle (const char* key, const char* english)
    {
        const auto text = getUIString (key);
        return text.isNotEmpty() ? text : juce::String (english);
    }

    // Adds a choice with its state drawn as the item's image, so an unticked item shows an empty
    // box too. JUCE's own tick flag stays unset; the caller works out the state from the settings.
    void addTickItem (juce::PopupMenu& menu, int id, const juce::String& text, bool ticked, float scale)
    {
        juce::PopupMenu::Item item (text);
        item.itemID = id;
        item.image = TessvaneDSP::createTickBoxDrawable (ticked, scale);
        menu.addItem (std::move (item));
    }

    /** Writes b when the setting reads a, else a (also when nothing changes); returns what it wrote. */
    juce::String toggleSetting (const char* key, const char* defaultValue, const char* a, const char* b)
    {
        // With a = "1" and b = "0", a stored "1" becomes "0" and any other text becomes "1". The
        // order of a and b therefore decides how an unexpected value counts, and must agree with
        // the test that ticks the item.
        const auto next = SharedResources::getSetting (key, defaultValue) == a ? b : a;
        SharedResources::setSetting (key, next);
        return next;
    }

    /** A press on either header button while one of the menus shows only closes it. */
    bool closeOpenMenu (LumiscaAudioProcessorEditor& editor)
    {
        // False tells the caller to go on and open its menu; true means that this press has been
        // used up by closing one.
        if (! editor.menuOpen)
            return false;

        // This closes every active JUCE menu, submenus included. The dismissed menu's own callback
        // comes later, so the flag is cleared here as well and the next press can open a menu at
        // once.
        juce::PopupMenu::dismissAllActiveMenus();
        editor.menuOpen = false;
        return true;
    }

    /** Shows a header menu; its result reaches the editor only while the editor lives. */
    void showHeaderMenu (LumiscaAudioProcessorEditor& editor, juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                         void (LumiscaAudioProcessorEditor::*handleResult) (int))
    {
        // Set before the menu appears; the result handlers clear it as their first step, also when
        // the menu was dismissed with result 0. A handler passed in here has to do the same, or
        // the next press on a header button would merely close nothing.
        editor.menuOpen = true;
        menu.showMenuAsync (options, [safeEditor = juce::Component::SafePointer<LumiscaAudioProcessorEditor> (&editor), handleResult] (int id)
                            {
                                if (auto* e = safeEditor.getComponent())
                                    (e->*handleResult) (id);
                            });
    }

    // Row height follows the UI scale, for example 48 pixels at scale 1.5, while minimumWidth must
    // come already scaled.
    juce::PopupMenu::Options menuOptions (juce::Button* button, float scale, int minimumWidth)
    {
        auto options = juce::PopupMenu::Options().withStandardItemHeight ((int) (32.0f * scale)).withMinimumWidth (minimumWidth);
        // Without a button no target is set, and JUCE then places the menu at the mouse position.
        return button != nullptr ? options.withTargetComponent (button) : options;
    }
}

juce::String LumiscaAudioProcessorEditor::getOnlineHelpAddress()   { return juce::String (webHost) + "/support/lumisca"; }
juce::String LumiscaAudioProcessorEditor::getOnlineManualAddress() { return juce::String (webHost) + "/manual/lumisca/"; }

juce::File LumiscaAudioProcessorEditor::getLocalManualFile()
{
    // Gives the place where the manual is expected, without checking that the file exists.
    return UserDataFolder::getLumiscaFolder().getChildFile ("Lumisca-Manual.pdf");
}

//==================================================================================================
juce::PopupMenu LumiscaAudioProcessorEditor::createSettingsMenu()
{
    const auto s = getUiScale();
    const auto setting = [] (const char* key, const char* defaultValue) { return SharedResources::getSetting (key, defaultValue); };

    auto syncMode = setting (Keys::syncMode, Defaults::syncMode);
    // Any unknown stored value counts as "room", so exactly one of the four sync items is ticked.
    // The stored setting itself is left as it is.
    if (syncMode != "preset" && syncMode != "either" && syncMode != "both")
        syncMode = "room";

    juce::PopupMenu sync;
    addTickItem (sync, syncRoomId,   getUIString ("menu.settings.syncMode.room"),   syncMode == "room",   s);
    addTickItem (sync, syncPresetId, getUIString ("menu.settings.syncMode.preset"), syncMode == "preset", s);
    addTickItem (sync, syncEitherId, getUIString ("menu.settings.syncMode.either"), syncMode == "either", s);
    addTickItem (sync, syncBothId,   getUIString ("menu.settings.syncMode.both"),   syncMode == "both",   s);

    juce::PopupMenu interaction;
    // addSubMenu takes the menu by value, so a submenu must be filled before it is added; items
    // added to it later would not show.
    interaction.addSubMenu (sectionTitle ("menu.settings.syncMode", "Sync mode"), sync);
    addTickItem (interaction, autoDismissId, getUIString ("menu.settings.autoDismissRoomBrowserOnLoad"),
                 setting (Keys::autoDismissRoomBrowserOnLoad, Defaults::autoDismissRoomBrowserOnLoad) == "1", s);
    addTickItem (interaction, dragOtherInstancesId, getUIString ("menu.settings.visuals.dragOtherInstances"),
                 setting (Keys::dragOtherInstances, Defaults::dragOtherInstances) == "1", s);
    addTickItem (interaction, showDragNameId, getUIString ("menu.settings.visuals.showDragName"),
                 setting (Keys::showDragInstanceName, Defaults::showDragInstanceName) == "1", s);

    juce::PopupMenu appearance;
    // Ticked for anything but "0", whereas the clean mode below needs exactly "1". Each test
    // matches the argument order in its toggleSetting call, so a click flips what the tick shows.
    addTickItem (appearance, showVisualisersId, getUIString ("menu.settings.visuals.showVisualizers"),
                 setting (Keys::showVisualisers, Defaults::showVisualisers) != "0", s);
    addTickItem (appearance, cleanModeId, getUIString ("menu.settings.visuals.cleanMode"),
                 setting (Keys::visualsClean, Defaults::visualsClean) == "1", s);

    // Latency and relative cost of each mode at the host's block size and the current room's length.
    const auto currentMode = setting (Keys::convolverMode, Defaults::convolverMode);
    // JUCE reports a block size of 0 until the host has prepared the plug-in; the lower bound of 1
    // keeps zero out of the calculations below.
    const auto blockSize = juce::jmax (1, processor.getBlockSize());
    const auto sampleRate = processor.currentSampleRate.load();
    // The partition layout is asked for only when an engine exists; without one the length counts
    // as 0.
    const auto irLength = processor.convolver.hasCurrentEngine() ? processor.convolver.getCurrentPartitionLayout().totalSpan : 0;
    const auto factors = computeConvolverModeFactors (currentMode, blockSize, irLength, processor.cpuLoad.load());

    juce::PopupMenu convolver;
    // factors and the rows run in the same order, so factors[i] belongs to row i. The row's ID
    // comes back through the default branch of handleSettingsMenuResult.
    for (size_t i = 0; i < convolverModeMenuRows.size(); ++i)
    {
        const auto& row = convolverModeMenuRows[i];
        addTickItem (convolver, row.id, makeConvolverModeMenuText (row, blockSize, sampleRate, factors[i]),
                     currentMode == row.modeName, s);
    }

    const auto openGLMode = setting (Keys::openGLMode, Defaults::openGLMode);
    juce::PopupMenu renderer;
    // Every value other than "force_software" ticks this item, so a setting that forces OpenGL
    // also shows as automatic, and choosing the item replaces it with "auto".
    addTickItem (renderer, rendererAutoId, getUIString ("menu.settings.renderer.auto"), openGLMode != "force_software", s);
    addTickItem (renderer, rendererSoftwareId, getUIString ("menu.settings.renderer.software"), openGLMode == "force_software", s);

    juce::PopupMenu advanced;
    advanced.addSubMenu (sectionTitle ("menu.settings.convolver", "Convolver"), convolver);
    advanced.addSubMenu (sectionTitle ("menu.settings.renderer", "Renderer"), renderer);

    juce::PopupMenu menu;
    // Set on the top menu alone, since JUCE's submenu windows take over the look of their parent.
    // The look-and-feel is an editor member, so the menu must not be used after the editor is
    // gone.
    menu.setLookAndFeel (&lookAndFeel);
    menu.addSubMenu (sectionTitle ("menu.settings.interaction", "Interaction"), interaction);
    menu.addSubMenu (sectionTitle ("menu.settings.appearance", "Appearance"), appearance);
    menu.addSubMenu (sectionTitle ("menu.settings.advanced", "Advanced"), advanced);
    return menu;
}

void LumiscaAudioProcessorEditor::showSettingsMenu (juce::Button* clickedButton)
{
    if (closeOpenMenu (*this))
        return;

    const auto s = getUiScale();
    const auto itemHeight = (int) (32.0f * s);
    auto menu = createSettingsMenu();

    int widest = 0;
    // Visits the top-level rows only, not the submenus' items, because the minimum width is meant
    // for the first menu window.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        int w = 0, h = 0;
        lookAndFeel.getIdealPopupMenuItemSize (it.getItem().text, false, itemHeight, w, h);
        widest = juce::jmax (widest, w);
    }

    // The margin scales too: at scale 1.5 a widest row of 120 pixels gives a minimum width of 135.
    showHeaderMenu (*this, menu, menuOptions (clickedButton, s, widest + juce::roundToInt (10.0f * s)),
                    &LumiscaAudioProcessorEditor::handleSettingsMenuResult);
}

void LumiscaAudioProcessorEditor::handleSettingsMenuResult (int id)
{
    // Cleared before the choice is looked at, so that a dismissed menu (id 0) resets it too. That
    // id then falls through to the default branch, where it matches no row.
    menuOpen = false;

    switch (id)
    {
        case syncRoomId:   SharedResources::setSetting (Keys::syncMode, "room");   break;
        case syncPresetId: SharedResources::setSetting (Keys::syncMode, "preset"); break;
        case syncEitherId: SharedResources::setSetting (Keys::syncMode, "either"); break;
        case syncBothId:   SharedResources::setSetting (Keys::syncMode, "both");   break;

        case autoDismissId:        toggleSetting (Keys::autoDismissRoomBrowserOnLoad, Defaults::autoDismissRoomBrowserOnLoad, "1", "0"); break;
        case dragOtherInstancesId: toggleSetting (Keys::dragOtherInstances, Defaults::dragOtherInstances, "1", "0"); break;
        case showDragNameId:       toggleSetting (Keys::showDragInstanceName, Defaults::showDragInstanceName, "1", "0"); break;

        // Every other window follows through its timer's settings poll.
        case showVisualisersId:
            // "0" comes first here, so a missing or odd value counts as shown and the first click
            // hides the row. The returned text is the new state, which this window applies at
            // once.
            setVisualisersVisible (toggleSetting (Keys::showVisualisers, Defaults::showVisualisers, "0", "1") == "1");
            break;
        case cleanModeId:
            setCleanVisuals (toggleSetting (Keys::visualsClean, Defaults::visualsClean, "1", "0") == "1");
            break;

        case rendererAutoId:
        case rendererSoftwareId:
        {
            // Only the setting and a note change here; the running renderer is left alone. The
            // category's earlier entries go first, so switching back and forth leaves one restart
            // note in the log instead of a pile.
            SharedResources::setSetting (Keys::openGLMode, id == rendererAutoId ? "auto" : "force_software");
            auto& log = SharedResources::getDiagnosticLog();
            log.removeCategory ("RendererMode");
            log.add (DiagnosticLog::warning, getUIString ("notification.system.rendererRestartNote"), "RendererMode");
            break;
        }

        default:
            // The convolver IDs come from a table and cannot be case labels here, so they are
            // looked up. An id found in no row changes nothing.
            for (const auto& row : convolverModeMenuRows)
            {
                if (row.id == id)
                {
                    SharedResources::setSetting (Keys::convolverMode, row.modeName);
                    // Takes no mode as argument, so the setting has to be written before this
                    // call.
                    processor.applyConvolverModeSetting();
                }
            }
            break;
    }
}

//==================================================================================================
juce::PopupMenu LumiscaAudioProcessorEditor::createHelpMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);
    menu.addItem (onlineHelpId, "Online Help");
    menu.addItem (manualId, "Manual");
    menu.addSeparator();
    menu.addItem (diagnosticsId, "Gather Diagnostics");
    menu.addItem (roomsHelpId, getUIString ("help.rooms.menuShow"));
    return menu;
}

void LumiscaAudioProcessorEditor::showHelpMenu (juce::Button* clickedButton)
{
    if (closeOpenMenu (*this))
        return;

    const auto s = getUiScale();
    // The width is fixed instead of measured as for the settings menu: 220 pixels at scale 1, 275
    // at 1.25. Longer item texts still widen the menu, as this is a minimum.
    showHeaderMenu (*this, createHelpMenu(), menuOptions (clickedButton, s, (int) (220.0f * s)),
                    &LumiscaAudioProcessorEditor::handleHelpMenuResult);
}

void LumiscaAudioProcessorEditor::handleHelpMenuResult (int id)
{
    menuOpen = false;

    if (id == onlineHelpId)
    {
        openOrWarn ({ getOnlineHelpAddress() }, "Could not open online help at: " + getOnlineHelpAddress() + ".");
    }
    else if (id == manualId)
    {
        // The local manual, when the opener finds it, goes to the desktop's handler only; it is
        // never started itself.
        const auto manual = getLocalManualFile();
        // The order matters, as the opener stops at the first address that opens: the local file
        // as a file URL, then the online manual. The warning names both because it appears only
        // after both have failed.
        openOrWarn ({ juce::URL (manual).toString (false), getOnlineManualAddress() }, "Could not open local manual at: " + manual.getFullPathName()
                                   + ". Could not open online manual at: " + getOnlineManualAddress() + ".");
    }
    else if (id == diagnosticsId)
    {
        showDiagnosticsWindow();
    }
    else if (id == roomsHelpId)
    {
        showRoomsHelp();
    }
}

void LumiscaAudioProcessorEditor::openOrWarn (juce::StringArray addresses, const juce::String& warning)
{
    // The handler's verdict arrives later: without a handler, or when it finds no browser or
    // viewer, the user is told.
    documentOpener.open (std::move (addresses), [safeThis = juce::Component::SafePointer<LumiscaAudioProcessorEditor> (this), warning] (bool opened)
    {
        // The editor may have been closed while the handler was working, so the pointer is tested
        // before the processor is reached through it.
        if (opened || safeThis == nullptr)
            return;

        safeThis->processor.diagnosticLog.add (DiagnosticLog::warning, warning, "Help");
        SharedResources::getDiagnosticLog().add (DiagnosticLog::warning, warning, "Help");
    });
}

//==================================================================================================
void LumiscaAudioProcessorEditor::showDiagnosticsWindow()
{
    // The pointer turns null by itself when the window is deleted, so a closed window leads to a
    // new one here, while an open one is just raised and given the focus.
    if (auto* open = diagnosticsWindow.getComponent())
    {
        open->toFront (true);
        return;
    }

    // The OpenGL flag is read once; the processor and the build text at every report.
    const auto attached = usesOpenGL();
    // The content calls this function for its reports later on, through a plain pointer to the
    // editor. The window therefore must not outlive the editor.
    auto content = std::make_unique<DiagnosticsReportComponent> ([this, attached]
                                                                 { return makeDiagnosticsContext (processor, attached, getBuildText()); });
    content->setSize (720, 480);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Diagnostics";
    options.dialogBackgroundColour = TessvaneDSP::Palette::backgroundMain;
    // Ownership passes to the options and, with create(), on to the window, which deletes the
    // content with itself.
    options.content.setOwned (content.release());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;

    auto* window = options.create();
    // Sets the window's final size as well as its place: 760 by 520, replacing the size it took
    // from the 720 by 480 content.
    window->centreAroundComponent (this, 760, 520);
    // Entering the modal state also makes the window visible. The last argument has JUCE delete it
    // when that state ends, so nothing here may delete it by hand on closing or keep a plain
    // pointer to it.
    window->enterModalState (true, nullptr, true);
    diagnosticsWindow = window;
}

void LumiscaAudioProcessorEditor::saveDiagnosticsReportSilently()
{
    // The context is made during this call, before the job is handed over, so the job builds its
    // report from that captured copy and does not ask the editor for anything. It passes the
    // editor pointer on to the continuation without using it.
    diagnosticsGatherer.run (*this, [this, context = makeDiagnosticsContext (processor, usesOpenGL(), getBuildText())]
                                    () -> DiagnosticsReportGatherer::Continuation
    {
        const auto text = buildDiagnosticsReport (context, false);
        const auto saved = DiagnosticsReportFile::saveAsNewFile (text, DiagnosticsReportFile::getFolder(), juce::Time::getCurrentTime());

        // Runs only while the editor lives.
        return [this, saved]
        {
            // Success shows just a toast with the full path; a failure becomes an error entry in
            // this processor's log, with the path that was tried and the reason.
            if (saved.result.wasOk())
                toast.showMessage ("Diagnostics report saved to " + saved.file.getFullPathName(), DiagnosticLog::info);
            else
                processor.diagnosticLog.add (DiagnosticLog::error, "The diagnostics report could not be saved to "
                                                                       + saved.file.getFullPathName() + ": " + saved.result.getErrorMessage(),
                                             "Diagnostics");
        };
    });
}
