/*
 * Calls the editor's menu handlers with item IDs, as if an item had been picked, and checks what
 * follows in the settings file, the editor's state, the diagnostic logs and the opened address.
 * Settings are shared by the process, so the tests that write them save them first and put them
 * back. The help test swaps PATH for a folder holding a shell script named xdg-open, which records
 * what it was handed. The last test shows real menus on screen and needs the message loop to see
 * them come and go.
 */
#include "editor/LumiscaAudioProcessorEditor.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/EditorOnScreen.h"

#include "core/SharedResources.h"
#include "editor/DocumentLauncher.h"

#include <gtest/gtest.h>

using TessvaneDSP::SharedResources;

namespace
{
    /** Restores the settings a test changes. */
    struct SavedSettings
    {
        // Reads the values before the test writes any. The default "\x01" marks a key that held
        // nothing, which an empty string could not tell from a key stored empty.
        explicit SavedSettings (juce::StringArray k) : keys (std::move (k))
        {
            for (const auto& key : keys)
                values.add (SharedResources::getSetting (key, "\x01"));
        }

        ~SavedSettings()
        {
            // Keys marked "\x01" are skipped, as there is no former value to write back.
            for (int i = 0; i < keys.size(); ++i)
                if (values[i] != "\x01")
                    SharedResources::setSetting (keys[i], values[i]);
        }

        // Parallel lists: values[i] belongs to keys[i], so neither may be sorted or thinned out
        // alone.
        juce::StringArray keys, values;
    };

    /** PATH pointing at one folder only for a test. */
    struct ScopedPath
    {
        // The folder replaces the whole of PATH, so a real xdg-open on the machine is not found.
        // Scripts run under it can use shell builtins, but must name other programs by full path.
        explicit ScopedPath (const juce::File& folder) : variable ("PATH", folder.getFullPathName()) {}

        EnvironmentVariable::Scoped variable;
    };

    juce::String readSettingsFile (const juce::String& key)
    {
        // What another process would see: the file on disk, not the cached object.
        juce::PropertiesFile::Options options;
        // Held until the return, so that the settings file object stays usable while its path is
        // taken and the file is read.
        const juce::ScopedLock lock (SharedResources::getLock());
        auto* file = SharedResources::getSettingsFile();
        // A second PropertiesFile on the same path parses the file afresh. Without a settings file
        // the result is empty, which matches no value the cases expect.
        return file != nullptr ? juce::PropertiesFile (file->getFile(), options).getValue (key) : juce::String();
    }
}

TEST (EditorMenus, EachSettingsItemWritesItsKeyToTheFileAtOnce)
{
    // Declared before the processor and editor, so it is destroyed after them and restores the
    // settings last.
    SavedSettings saved ({ "sync_mode", "auto_dismiss_room_browser_on_load", "drag_other_instances", "show_drag_instance_name",
                           "show_visualizers", "visuals_clean", "convolver_mode", "opengl_mode" });
    // The toggles need known starting points, as their items flip the current value:
    // show_visualizers starts at "1", so item 400 writes "0" first and "1" the second time.
    SharedResources::setSetting ("show_visualizers", "1");
    SharedResources::setSetting ("visuals_clean", "0");
    SharedResources::setSetting ("auto_dismiss_room_browser_on_load", "0");
    SharedResources::setSetting ("drag_other_instances", "1");
    SharedResources::setSetting ("show_drag_instance_name", "1");

    LumiscaAudioProcessor processor;
    LumiscaAudioProcessorEditor editor (processor);

    struct Case { int id; const char* key; const char* value; };
    // The order matters for the toggles, where a case builds on the one before: 104 takes its key
    // from "0" to "1" and back. The sync, convolver and renderer items write a fixed value each.
    const Case cases[] = {
        { 102, "sync_mode", "preset" }, { 103, "sync_mode", "either" }, { 101, "sync_mode", "both" }, { 100, "sync_mode", "room" },
        { 104, "auto_dismiss_room_browser_on_load", "1" }, { 104, "auto_dismiss_room_browser_on_load", "0" },
        { 410, "drag_other_instances", "0" }, { 411, "show_drag_instance_name", "0" },
        { 400, "show_visualizers", "0" }, { 400, "show_visualizers", "1" },
        { 401, "visuals_clean", "1" }, { 401, "visuals_clean", "0" },
        { 203, "convolver_mode", "T8192LL64" }, { 201, "convolver_mode", "T4096" }, { 200, "convolver_mode", "T8192" },
        { 301, "opengl_mode", "force_software" }, { 300, "opengl_mode", "auto" },
    };

    for (const auto& c : cases)
    {
        // No menu is shown here, so the flag is set by hand to prove that handling a result clears
        // it.
        editor.menuOpen = true;
        editor.handleSettingsMenuResult (c.id);
        EXPECT_EQ (readSettingsFile (c.key), c.value) << c.id;
        EXPECT_FALSE (editor.menuOpen);

        // These two must also reach the running editor, not just the file.
        if (c.id == 400) EXPECT_EQ (editor.areVisualisersVisible(), juce::String (c.value) == "1");
        if (c.id == 401) EXPECT_EQ (editor.isCleanVisuals(), juce::String (c.value) == "1");
    }

    // The renderer note replaces itself rather than piling up.
    auto& log = SharedResources::getDiagnosticLog();
    int notes = 0;
    for (const auto& entry : log.entries)
        notes += entry.category == "RendererMode" ? 1 : 0;
    // Items 301 and 300 both changed the renderer above; a second note kept beside the first would
    // make this 2.
    EXPECT_EQ (notes, 1);
}

TEST (EditorMenus, TheSettingsMenuTicksWhatTheFileHolds)
{
    SavedSettings saved ({ "sync_mode", "convolver_mode" });
    // A value that no sync item writes: the menu must still be built with all its items.
    SharedResources::setSetting ("sync_mode", "garbage");
    SharedResources::setSetting ("convolver_mode", "T2048");

    LumiscaAudioProcessor processor;
    LumiscaAudioProcessorEditor editor (processor);

    std::map<int, juce::String> texts;
    // A std::function rather than auto, as the lambda calls itself for submenus. Entries that open
    // a submenu are entered, not recorded; the others are stored by ID.
    std::function<void (const juce::PopupMenu&)> collect = [&] (const juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.subMenu != nullptr)
                collect (*item.subMenu);
            else
                texts[item.itemID] = item.text;
            EXPECT_TRUE (item.subMenu != nullptr || item.image != nullptr) << item.text;
        }
    };
    collect (editor.createSettingsMenu());

    // The map holds an ID at most once, so this checks that each item is there, not that it is
    // unique.
    for (int id : { 100, 101, 102, 103, 104, 200, 201, 202, 203, 300, 301, 400, 401, 410, 411 })
        EXPECT_EQ (texts.count (id), 1u) << id;
    EXPECT_TRUE (texts[202].startsWith ("Alternative 2"));
    EXPECT_TRUE (texts[203].contains (" ms   "));
}

TEST (EditorMenus, HelpOpensAddressesThroughTheHandlerAndWarnsWhenItOpensNeitherManual)
{
   #if defined (_WIN32)
    GTEST_SKIP() << "the stand-in handler is a shell script found on PATH, as xdg-open is; Windows hands documents to the shell's association";
   #endif

    const juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    // The temporary path is only a name so far; this makes it a folder.
    folder.createDirectory();
    const auto record = folder.getChildFile ("opened.txt");

    LumiscaAudioProcessor processor;
    LumiscaAudioProcessorEditor editor (processor);

    {
        // A stand-in handler that records the address it was given.
        const auto handler = folder.getChildFile ("xdg-open");
        // The line end is given because JUCE writes "\r\n" by default, and a "\r" after
        // "#!/bin/sh" would name an interpreter that does not exist. printf adds no newline, so
        // the record equals the address exactly.
        handler.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + record.getFullPathName() + "'\n", false, false, "\n");
        handler.setExecutePermission (true);
        ScopedPath path (folder);

        EXPECT_EQ (DocumentLauncher::findHandler(), handler);
        editor.handleHelpMenuResult (500);
        TestEnvironment::pumpMessagesUntil ([&] { return record.existsAsFile(); }, 3000);
        EXPECT_EQ (record.loadFileAsString(), LumiscaAudioProcessorEditor::getOnlineHelpAddress());
        EXPECT_TRUE (LumiscaAudioProcessorEditor::getOnlineHelpAddress().startsWith ("https://"));
        EXPECT_TRUE (LumiscaAudioProcessorEditor::getOnlineHelpAddress().endsWith ("/support/lumisca"));

        // A handler that finds no browser, and no handler at all, give a warning naming the page.
        for (const bool withHandler : { true, false })
        {
            // Exits with a failure and records nothing. In the second round the script is deleted
            // again, leaving PATH without a handler.
            handler.replaceWithText ("#!/bin/sh\nexit 3\n", false, false, "\n");
            handler.setExecutePermission (true);
            if (! withHandler)
                handler.deleteFile();

            // The log keeps its entries between rounds, so a new warning shows as a rise over this
            // count.
            const auto before = processor.diagnosticLog.countEntriesWithLevel (DiagnosticLog::warning);
            editor.handleHelpMenuResult (500);
            EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return processor.diagnosticLog.countEntriesWithLevel (DiagnosticLog::warning) > before; }, 3000))
                << "with a handler: " << (int) withHandler;
            EXPECT_EQ (processor.diagnosticLog.entries.back().message, "Could not open online help at: " + LumiscaAudioProcessorEditor::getOnlineHelpAddress() + ".");
        }
        handler.deleteFile();
    }

    // The Manual item tries the local manual, then the online one, and warns in both logs, naming
    // the local path and the online address, when the handler is missing or opens neither.
    struct Case { const char* what; const char* handlerBody; bool localManual; bool warns; const char* opened; };
    // In a body, "record" stands for a call that writes down the address, and "opened" says which
    // manual must end up there. With a local manual that cannot be opened, the first run gets a
    // file: address and exits with 4 before recording; the second gets the online address and
    // records it. /bin/sleep has its full path because PATH holds only the test's folder.
    const Case cases[] = {
        { "no handler",                    nullptr,                               false, true,  "" },
        { "a handler that finds no browser", "exit 3",                            false, true,  "" },
        { "a handler that opens it",       "record; exit 0",                      false, false, "online" },
        { "a handler still showing it",    "record; /bin/sleep 4",                false, false, "online" },
        { "a local manual it cannot open", "case \"$1\" in file:*) exit 4;; esac; record", true, false, "online" },
        { "a local manual it opens",       "record",                              true,  false, "local" },
    };

    const auto manual = LumiscaAudioProcessorEditor::getLocalManualFile();
    ScopedPath path (folder);

    for (const auto& c : cases)
    {
        // A record left by the previous case would end the wait below at once and could pass for
        // this case's result.
        record.deleteFile();
        const auto handler = folder.getChildFile ("xdg-open");
        handler.deleteFile();
        if (c.handlerBody != nullptr)
        {
            // Inside a shell function "$1" is the function's own argument, so the script's must be
            // passed on: "record; exit 0" becomes "record "$1"; exit 0". Without that the record
            // would be empty.
            handler.replaceWithText ("#!/bin/sh\nrecord() { printf '%s' \"$1\" > '" + record.getFullPathName() + "'; }\n"
                                         + juce::String (c.handlerBody).replace ("record", "record \"$1\"") + "\n",
                                     false, false, "\n");
            handler.setExecutePermission (true);
        }

        manual.deleteFile();
        if (c.localManual)
            manual.create();

        const auto before = processor.diagnosticLog.countEntriesWithLevel (DiagnosticLog::warning);
        const auto beforeShared = SharedResources::getDiagnosticLog().countEntriesWithLevel (DiagnosticLog::warning);
        editor.handleHelpMenuResult (501);

        // A handler that exits gives its verdict at once; one that keeps running, after the grace period.
        const auto warned = [&] { return processor.diagnosticLog.countEntriesWithLevel (DiagnosticLog::warning) > before; };
        // Ends at the first sign of either outcome, a warning or a record; the checks below decide
        // which was right.
        TestEnvironment::pumpMessagesUntil ([&] { return warned() || record.existsAsFile(); }, DocumentOpenThread::graceMilliseconds + 1500);
        // The first case has a null body, which juce::String takes as empty, so it counts as not
        // running on.
        const auto keepsRunning = juce::String (c.handlerBody).contains ("sleep");
        // A case that must not warn waits this out in full, so that a late warning is still
        // caught: 300 ms after a handler that exits, but beyond the grace period for one that
        // sleeps.
        TestEnvironment::pumpMessagesUntil (warned, keepsRunning ? DocumentOpenThread::graceMilliseconds + 500 : 300);

        EXPECT_EQ (warned(), c.warns) << c.what;
        EXPECT_EQ (SharedResources::getDiagnosticLog().countEntriesWithLevel (DiagnosticLog::warning) > beforeShared, c.warns) << c.what;
        // Stays empty when nothing should be opened, which is also what loading a missing record
        // gives.
        const juce::String expected = juce::String (c.opened) == "online" ? LumiscaAudioProcessorEditor::getOnlineManualAddress()
                                    : juce::String (c.opened) == "local"  ? juce::URL (manual).toString (false)
                                                                          : juce::String();
        EXPECT_EQ (record.loadFileAsString(), expected) << c.what;

        if (c.warns)
        {
            const auto& entry = processor.diagnosticLog.entries.back();
            EXPECT_EQ (entry.category, "Help");
            EXPECT_TRUE (entry.message.contains (manual.getFullPathName())) << c.what;
            EXPECT_TRUE (entry.message.contains (LumiscaAudioProcessorEditor::getOnlineManualAddress())) << c.what;
        }
    }

    manual.deleteFile();
}

TEST (EditorMenus, ASecondPressClosesTheMenuAndAnOpenMenuGoesWithTheWindow)
{
    EditorOnScreen screen;
    // JUCE shows a popup menu as a modal component, so a count above zero means one is open.
    const auto menusShown = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; };

    screen.editor->showSettingsMenu (nullptr);
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil (menusShown, 2000));
    screen.editor->showHelpMenu (nullptr);   // either button closes whichever menu shows
    // The flag must drop at once, while the menu itself may take some messages to disappear.
    EXPECT_FALSE (screen.editor->menuOpen);
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return ! menusShown(); }, 2000));

    screen.editor->showHelpMenu (nullptr);
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil (menusShown, 2000));
    // Closes the editor with its menu still showing; the menu must not stay behind.
    screen.closeEditor();
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return ! menusShown(); }, 2000));
}
