#include "browser/RoomBrowserComponent.h"
#include "browser/RoomBrowserLayout.h"
#include "browser/RoomBrowserPopupContent.h"
#include "core/IncludedFilesCopy.h"
#include "core/LumiscaAudioProcessor.h"
#include "core/Parameters.h"
#include "core/SettingsFile.h"
#include "core/UiStrings.h"
#include "core/UserDataFolder.h"
#include "rooms/IRLibrary.h"
#include "rooms/LibraryBundles.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/EditorOnScreen.h"
#include "tests/ui/PeerClick.h"
#include "ui_kit/Fonts.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <thread>

using TestEnvironment::pumpMessagesUntil;
using TestEnvironment::pumpMessagesFor;

namespace
{
    /** Waits for the browser's worker to go idle, then for what its jobs posted to run. */
    bool waitForWorkerAndItsResults()
    {
        return pumpMessagesUntil ([] { return RoomBrowserComponent::waitForWorker (1); }, 10000)
            && TestEnvironment::runPostedCalls();
    }

    /** A selector on a desktop window, with its first catalogue read delivered. */
    struct ShownSelector
    {
        LumiscaAudioProcessor processor;
        juce::Component window;
        RoomBrowserComponent selector { processor };

        ShownSelector()
        {
            window.setBounds (100, 100, 400, 60);
            selector.setBounds (10, 10, 300, 34);
            window.addAndMakeVisible (selector);
            window.addToDesktop (0);
            window.setVisible (true);
            pumpMessagesUntil ([this] { return selector.getCatalogue()->isRead; });
        }

        ~ShownSelector() { window.removeFromDesktop(); }
    };

    /** Holds every library scan at its start, as a slow or hung disk would, until released
        (or for a minute at most, so that a fault shows as a failure rather than a hang). The
        minute is far longer than any window takes to close, which is not always quick: a window
        system without a window manager can wait seconds for one to withdraw each window (an
        editor with its four shadow windows took ten). */
    struct HeldScans
    {
        HeldScans()     { IRLibrary::scanStartHookForTests = &hold; }
        ~HeldScans()    { release(); IRLibrary::scanStartHookForTests = nullptr; }

        void release()  { letGo().signal(); }

        static bool isHolding() { return holding().load(); }

    private:
        static std::atomic<bool>& holding()   { static std::atomic<bool> flag { false }; return flag; }
        static juce::WaitableEvent& letGo()   { static juce::WaitableEvent event (true); return event; }

        static void hold()
        {
            letGo().reset();
            holding() = true;
            letGo().wait (60000);
            holding() = false;
        }
    };

    juce::Component* findChildNamed (juce::Component& parent, const juce::String& name)
    {
        for (auto* child : parent.getChildren())
            if (child->getName() == name)
                return child;

        return nullptr;
    }

    /** A short decaying stereo impulse response that imports as a user IR. */
    juce::File writeUserIRWav (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::AudioBuffer<float> samples (2, 4800);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < samples.getNumSamples(); ++i)
                samples.setSample (ch, i, (float) std::exp (-i / 800.0) * (i % 7 == ch ? 0.5f : -0.2f));

        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));

        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        }

        return file;
    }

    /** How many components of type T the desktop's windows hold. */
    template <typename T>
    int countOnTheDesktop()
    {
        std::function<int (juce::Component&)> count = [&] (juce::Component& c)
        {
            int n = dynamic_cast<T*> (&c) != nullptr ? 1 : 0;

            for (auto* child : c.getChildren())
                n += count (*child);

            return n;
        };

        int n = 0;

        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            n += count (*juce::Desktop::getInstance().getComponent (i));

        return n;
    }

    RoomBrowserComponent* findSelector (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* selector = dynamic_cast<RoomBrowserComponent*> (child))
                return selector;

            if (auto* inside = findSelector (*child))
                return inside;
        }

        return nullptr;
    }
}

TEST (RoomBrowser, AnImportThatFailsBeforeTheRecentListIsWrittenLeavesNoRecentEntry)
{
    using TessvaneDSP::SharedResources;
    const auto broken = TestEnvironment::getHome().getChildFile ("irs").getChildFile ("broken.wav");
    ASSERT_TRUE (broken.getParentDirectory().createDirectory());
    ASSERT_TRUE (broken.replaceWithText ("not a wave file"));
    const auto path = broken.getFullPathName();

    // With the browser's worker held on a slow disk the import fails first; with it free either
    // may come first. The failure's removal wins both ways, in the settings and in the rows.
    for (const auto workerHeld : { true, false })
    {
        SharedResources::setSetting (TessvaneDSP::SettingsKeys::recentUserIRs, "");
        ShownSelector shown;
        bool failed = false;
        shown.selector.onUserIRFileSelected = [&] (const juce::File& file) { shown.processor.requestUserIRLoad (file); };
        shown.processor.onUserIRLoadFailed = [&] (const juce::String& text) { failed = true; shown.selector.showUserIRError (text); };
        shown.selector.openPopup();
        auto* popup = shown.selector.getPopupContent();
        ASSERT_NE (popup, nullptr);

        std::optional<HeldScans> scans;

        if (workerHeld)
        {
            scans.emplace();
            shown.selector.requestCatalogue (true);
            ASSERT_TRUE (pumpMessagesUntil ([] { return HeldScans::isHolding(); }));
        }

        popup->userIRFileChosen (broken);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return failed; }));
        scans.reset();
        ASSERT_TRUE (waitForWorkerAndItsResults());

        EXPECT_FALSE (SharedResources::getRecentUserIRs().contains (path)) << "worker held: " << workerHeld;
        popup = shown.selector.getPopupContent();
        ASSERT_NE (popup, nullptr);
        popup->selectBundle (RoomBrowserModel::userBundleId);

        for (const auto& row : popup->getRoomItems())
            EXPECT_NE (row->id, RoomBrowserModel::userPathPrefix + path) << "worker held: " << workerHeld;

        shown.selector.closePopup();
    }
}

TEST (RoomBrowser, APopupOpenedBeforeTheFirstReadShowsTheCurrentRoomAndTakesItsSizeOnceTheReadArrives)
{
    LumiscaAudioProcessor processor;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return readCurrentRoom (processor).id.isNotEmpty(); }));
    const auto room = readCurrentRoom (processor).id;

    // A library whose bundle holds the current room among more rooms than an unread catalogue
    // leaves room for.
    const auto bundle = LibraryLocations::getDefaultLibraryFolder().getChildFile ("bundle");
    ASSERT_TRUE (bundle.createDirectory());
    juce::String rooms = "{ \"room_name\": \"" + room.fromFirstOccurrenceOf (":", false, false) + "\", \"file\": \"room.lmcroom\" }";

    for (int i = 0; i < 13; ++i)
        rooms << ", { \"room_name\": \"Other" << i << "\", \"file\": \"other" << i << ".lmcroom\" }";

    ASSERT_TRUE (bundle.getChildFile ("bundle.json").replaceWithText (
        "{ \"id\": \"" + RoomBrowserModel::bundlePartOf (room) + "\", \"name\": \"Bundle\", \"rooms\": [ " + rooms + " ] }"));

    // The selector's first read has to scan a catalogue afresh, and is held there.
    HeldScans scans;
    TessvaneDSP::SharedResources::releaseRoomLibrary();
    juce::Component window;
    RoomBrowserComponent selector (processor);
    window.setBounds (100, 100, 400, 60);
    selector.setBounds (10, 10, 300, 34);
    window.addAndMakeVisible (selector);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([] { return HeldScans::isHolding(); }));

    selector.openPopup();
    auto* popup = selector.getPopupContent();
    ASSERT_NE (popup, nullptr);
    scans.release();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return selector.getCatalogue()->isRead; }, 10000));
    ASSERT_TRUE (waitForWorkerAndItsResults());

    EXPECT_EQ (popup->getSelectedBundleId(), RoomBrowserModel::bundlePartOf (room));
    EXPECT_EQ (popup->getSelectedRowId(), room);

    // Sized for what was read, as if opened after it, and the box around it with it.
    const auto& read = *selector.getCatalogue();
    const auto rows = juce::jmax ((int) read.bundles.size() + 1, (int) read.roomsOfBundle (RoomBrowserModel::bundlePartOf (room)).size());
    ASSERT_GE (rows, 14);
    const auto expected = RoomBrowserLayout::popupSize (1.0f, rows, popup->getStatusMessage().isNotEmpty());
    EXPECT_EQ (juce::Point<int> (popup->getWidth(), popup->getHeight()), expected);
    ASSERT_NE (popup->getParentComponent(), nullptr);
    EXPECT_EQ (popup->getParentComponent()->getLocalBounds(), popup->getBounds());

    if (auto* box = popup->findParentComponentOfClass<juce::CallOutBox>())
        EXPECT_GE (box->getHeight(), expected.y);
    else
        ADD_FAILURE() << "the popup is not in its call-out box";

    selector.closePopup();
    window.removeFromDesktop();
    bundle.deleteRecursively();
    TessvaneDSP::SharedResources::releaseRoomLibrary();
}

TEST (RoomBrowser, ACatalogueArrivingWhileThePopupIsOpenKeepsTheChipsTheSearchAndTheSelection)
{
    ShownSelector shown;
    shown.selector.openPopup();
    auto* popup = shown.selector.getPopupContent();
    ASSERT_NE (popup, nullptr);

    const auto makeCatalogue = [&] (std::vector<std::pair<const char*, juce::StringArray>> rooms)
    {
        auto catalogue = std::make_shared<BrowserCatalogue> (*shown.selector.getCatalogue());
        BundleInfo bundle;
        bundle.id = "fixture";
        bundle.name = "Fixture";
        catalogue->bundles = { bundle };
        catalogue->rooms.clear();
        catalogue->tags.clear();

        for (const auto& [name, tags] : rooms)
        {
            RoomEntry entry;
            entry.bundleId = "fixture";
            entry.roomName = name;
            entry.id = "fixture:" + entry.roomName;
            entry.tags = tags;
            catalogue->rooms.push_back (entry);

            for (const auto& tag : tags)
                catalogue->tags.addIfNotAlreadyThere (tag);
        }

        return catalogue;
    };
    const auto chipsSelected = [&]
    {
        juce::StringArray selected;

        for (const auto& chip : popup->getTagChips())
            if (chip->selected)
                selected.add (chip->tag);

        return selected;
    };

    // Browsing: the bundle and the row the user picked stay.
    popup->setCatalogue (makeCatalogue ({ { "Alpha", { "warm" } }, { "Beta", { "warm", "dark" } }, { "Gamma", { "dark" } } }));
    popup->selectBundle ("fixture");
    popup->handleRowClicked ("fixture:Beta");
    popup->setCatalogue (makeCatalogue ({ { "Alpha", { "warm" } }, { "Beta", { "warm", "dark" } }, { "Gamma", { "dark" } } }));
    EXPECT_EQ (popup->getSelectedBundleId(), "fixture");
    EXPECT_EQ (popup->getSelectedRowId(), "fixture:Beta");

    // Searching: the text, the chips and the selected result stay.
    popup->setSearchMode (true);
    popup->getSearchField().setText ("a", true);
    for (auto& chip : popup->getTagChips())
        chip->selected = chip->tag == "dark";
    popup->applySearchFilter();
    popup->handleRowClicked ("fixture:Gamma");
    ASSERT_EQ (popup->getRoomItems().size(), 2u);

    popup->setCatalogue (makeCatalogue ({ { "Alpha", { "warm" } }, { "Beta", { "warm", "dark" } }, { "Gamma", { "dark" } },
                                          { "Delta", { "dark" } } }));
    EXPECT_TRUE (popup->isSearchMode());
    EXPECT_EQ (popup->getSearchField().getText(), "a");
    EXPECT_EQ (chipsSelected(), juce::StringArray ("dark"));
    EXPECT_EQ (popup->getRoomItems().size(), 3u) << "Beta, Delta and Gamma: the filter runs over the new rooms";
    EXPECT_EQ (popup->getSelectedRowId(), "fixture:Gamma");

    // What the new catalogue no longer has is let go.
    popup->setCatalogue (makeCatalogue ({ { "Alpha", { "warm" } }, { "Beta", { "warm" } } }));
    EXPECT_TRUE (chipsSelected().isEmpty());
    EXPECT_EQ (popup->getSearchField().getText(), "a");
    EXPECT_NE (popup->getSelectedRowId(), "fixture:Gamma");
    shown.selector.closePopup();
}

// A closed box stays with JUCE's modal manager until it deletes it, after the window may be gone:
// its content (rows that call back into the selector, attachments to the processor's parameters)
// must not wait for that, however quickly the popup was opened again.
TEST (RoomBrowser, NoPopupContentOutlivesTheSelectorWhenThePopupWasReopenedAtOnce)
{
    // The processor outlives the boxes, so that a fault fails here rather than crashes later.
    LumiscaAudioProcessor processor;
    juce::Component window;
    window.setBounds (100, 100, 400, 60);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([] { return countOnTheDesktop<juce::CallOutBox>() == 0; })) << "the boxes of earlier tests go";

    {
        RoomBrowserComponent selector (processor);
        selector.setBounds (10, 10, 300, 34);
        window.addAndMakeVisible (selector);
        selector.openPopup();
        selector.closePopup();
        selector.openPopup();      // before the first box has gone
        selector.closePopup();
        ASSERT_EQ (countOnTheDesktop<juce::CallOutBox>(), 2) << "the first box has gone already";
    }

    EXPECT_EQ (countOnTheDesktop<RoomBrowserPopupContent>(), 0) << "a closed popup's content outlived its selector";
    pumpMessagesFor (200);
    window.removeFromDesktop();
}

#if JUCE_LINUX
TEST (RoomBrowser, TheFileChoosersAreTheWindowsOwnDialogsEvenWhereADesktopDialogProgramIsInstalled)
{
    // Dialog programs on the search path that only note that they were started.
    const auto programs = juce::File::createTempFile ("dialog-programs");
    ASSERT_TRUE (programs.createDirectory().wasOk());
    const auto started = programs.getChildFile ("started");

    for (auto* name : { "zenity", "kdialog" })
    {
        const auto program = programs.getChildFile (name);
        ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\ntouch '" + started.getFullPathName() + "'\nexit 1\n", false, false, "\n"));
        ASSERT_TRUE (program.setExecutePermission (true));
    }

    // The search path and the programs are put back however the test ends.
    struct SearchPathWith
    {
        explicit SearchPathWith (const juce::File& folder) : programs (folder)
        {
            ::setenv ("PATH", (folder.getFullPathName() + ":" + original).toRawUTF8(), 1);
        }

        ~SearchPathWith()
        {
            ::setenv ("PATH", original.toRawUTF8(), 1);
            programs.deleteRecursively();
        }

        const juce::File programs;
        const juce::String original { std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "/usr/bin:/bin" };
    } searchPath (programs);

    {
        ShownSelector shown;
        shown.selector.openPopup();
        auto* popup = shown.selector.getPopupContent();
        ASSERT_NE (popup, nullptr);

        for (auto choose : { &RoomBrowserPopupContent::chooseUserIRFile, &RoomBrowserPopupContent::chooseLibraryFolder })
        {
            (popup->*choose)();
            EXPECT_TRUE (pumpMessagesUntil ([] { return countOnTheDesktop<juce::FileChooserDialogBox>() == 1; }, 3000));
            EXPECT_FALSE (started.exists()) << "a dialog program of its own was started";

            for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
                if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)))
                    box->exitModalState (0);

            EXPECT_TRUE (pumpMessagesUntil ([] { return countOnTheDesktop<juce::FileChooserDialogBox>() == 0; }));
            ASSERT_EQ (shown.selector.getPopupContent(), popup) << "the popup closed under its dialog";
        }

        shown.selector.closePopup();
        pumpMessagesFor (200);
    }
}
#endif

TEST (RoomBrowser, AFailedLibraryConfigWriteIsShownAndTheLibraryStays)
{
    ShownSelector shown;
    shown.selector.openPopup();
    ASSERT_NE (shown.selector.getPopupContent(), nullptr);

    // The opening's own read delivered first.
    ASSERT_TRUE (waitForWorkerAndItsResults());
    const auto before = shown.selector.getCatalogue();

    // A folder with something in it where the configuration file should be: no write can replace it.
    const auto config = LibraryLocations::getConfigFile();
    config.deleteRecursively();
    ASSERT_TRUE (config.createDirectory());
    ASSERT_TRUE (config.getChildFile ("keep").replaceWithText ("x"));
    const auto chosen = TestEnvironment::getHome().getChildFile ("chosen");
    ASSERT_TRUE (chosen.createDirectory());

    juce::String reported = "nothing yet";
    shown.selector.changeLibraryFolderInBackground (chosen, [&] (const juce::String& error) { reported = error; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return reported != "nothing yet"; }));

    EXPECT_EQ (reported, RoomBrowserComponent::libraryConfigWriteError (chosen));
    EXPECT_EQ (shown.selector.getCatalogue(), before) << "no rescan: the library stays as it was";
    EXPECT_EQ (LibraryLocations::readConfiguredFolder(), LibraryLocations::getDefaultLibraryFolder().getFullPathName());

    config.deleteRecursively();
    shown.selector.closePopup();
}

TEST (RoomBrowser, ImportErrorsWaitWhileThePopupCannotShowThem)
{
    LumiscaAudioProcessor processor;
    RoomBrowserComponent selector (processor);      // not on screen
    selector.setBounds (0, 0, 300, 34);

    selector.showUserIRError ({});
    EXPECT_TRUE (selector.getPendingImportError().isEmpty());

    selector.showUserIRError ("bad wav");
    EXPECT_FALSE (selector.isPopupOpen()) << "no desktop popup for a window that is not showing";
    EXPECT_EQ (selector.getPendingImportError(), "bad wav");

    // Shown, a closing popup's content is out of reach at once; the error waits for the next opening.
    ShownSelector shown;
    shown.selector.openPopup();
    shown.selector.closePopup();
    EXPECT_EQ (shown.selector.getPopupContent(), nullptr);
    shown.selector.showUserIRError ("late error");
    EXPECT_EQ (shown.selector.getPendingImportError(), "late error");

    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! shown.selector.isPopupOpen(); }));
    shown.selector.openPopup();
    auto* popup = shown.selector.getPopupContent();
    ASSERT_NE (popup, nullptr);
    EXPECT_TRUE (popup->isErrorShown());
    EXPECT_EQ (popup->getErrorMessage(), "late error");
    EXPECT_TRUE (shown.selector.getPendingImportError().isEmpty());
    shown.selector.closePopup();
}

TEST (RoomBrowser, AUserIRFileIsAvailableOnlyWhileItIsThereListedOrNot)
{
    using TessvaneDSP::SharedResources;

    // The current room's file, not in the recent list (a project restored on another machine
    // from its embedded samples names a file that may not be here).
    for (const auto fileThere : { true, false })
    {
        const auto wav = writeUserIRWav (TestEnvironment::getHome().getChildFile ("irs").getChildFile ("current.wav"));
        ShownSelector shown;
        shown.processor.requestUserIRLoad (wav);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return readCurrentRoom (shown.processor).userIRPath == wav.getFullPathName(); }, 10000));
        SharedResources::setSetting (TessvaneDSP::SettingsKeys::recentUserIRs, "");

        if (! fileThere)
            ASSERT_TRUE (wav.deleteFile());

        shown.selector.openPopup();
        ASSERT_TRUE (waitForWorkerAndItsResults());
        auto* popup = shown.selector.getPopupContent();
        ASSERT_NE (popup, nullptr);
        ASSERT_EQ (popup->getSelectedRowId(), RoomBrowserModel::userPathPrefix + wav.getFullPathName());
        EXPECT_EQ (popup->userIRFileStatusText (wav.getFullPathName()),
                   getUIString (fileThere ? "label.roomBrowser.statusAvailable" : "label.roomBrowser.statusMissing"))
            << "file there: " << fileThere;
        shown.selector.closePopup();
    }
}

TEST (RoomBrowser, TheSpatialiseSwitchReloadsForEveryUserActionAndTheKnobsFollowWhateverChangedIt)
{
    ShownSelector shown;
    const auto wav = writeUserIRWav (TestEnvironment::getHome().getChildFile ("irs").getChildFile ("switch.wav"));
    shown.processor.requestUserIRLoad (wav);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return readCurrentRoom (shown.processor).userIRPath == wav.getFullPathName(); }, 10000));

    int calls = 0;
    shown.selector.onSpatialiseChanged = [&] { ++calls; };
    shown.selector.openPopup();
    auto* popup = shown.selector.getPopupContent();
    ASSERT_NE (popup, nullptr);
    ASSERT_EQ (popup->getSelectedBundleId(), RoomBrowserModel::userBundleId) << "opened on the loaded user IR";

    auto* parameter = shown.processor.parameters.getParameter (ParameterIds::spatialiseUserIRs);
    ASSERT_NE (parameter, nullptr);
    auto* toggle = dynamic_cast<juce::Button*> (findChildNamed (popup->getBundleList(), "spatialiseUserIRs"));
    auto* knob = findChildNamed (popup->getBundleList(), ParameterIds::userIRWidth);
    ASSERT_NE (toggle, nullptr);
    ASSERT_NE (knob, nullptr);
    ASSERT_TRUE (toggle->isShowing());

    const auto agree = [&]
    {
        const auto on = parameter->getValue() > 0.5f;
        return toggle->getToggleState() == on && knob->isVisible() == on;
    };

    // Automation, on the message thread and from a host's audio thread: the switch and the
    // knobs follow, and the editor is not asked to act (the processor follows on its own).
    for (auto value : { 0.0f, 1.0f, 0.0f, 1.0f, 0.0f })
    {
        parameter->setValueNotifyingHost (value);
        EXPECT_TRUE (pumpMessagesUntil (agree)) << "automation to " << value;
    }

    for (auto value : { 1.0f, 0.0f })
    {
        std::thread audio ([&] { parameter->setValueNotifyingHost (value); });
        audio.join();
        EXPECT_TRUE (pumpMessagesUntil (agree)) << "automation from another thread to " << value;
    }

    EXPECT_EQ (calls, 0) << "automation moved the switch, the user did not";

    // Every way a user flips it, including those whose click JUCE posts.
    const std::vector<std::pair<const char*, std::function<void()>>> userActions {
        { "a click", [&] { PeerClick::sendClick (*toggle, toggle->getLocalBounds().getCentre()); } },
        { "Return on the focused switch", [&] { toggle->grabKeyboardFocus();
                                                toggle->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)); } },
        { "an accessibility press", [&] { toggle->getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press); } },
        { "an accessibility toggle", [&] { toggle->getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::toggle); } } };

    for (const auto& [name, act] : userActions)
    {
        const auto before = parameter->getValue() > 0.5f;
        const auto callsBefore = calls;
        act();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return calls == callsBefore + 1 && (parameter->getValue() > 0.5f) != before && agree(); }))
            << name << ": reloads " << (calls - callsBefore) << " time(s), switch " << toggle->getToggleState()
            << ", parameter " << parameter->getValue() << ", knobs shown " << knob->isVisible();
        ASSERT_TRUE (TestEnvironment::runPostedCalls());   // a second call the action posted has run
        EXPECT_EQ (calls, callsBefore + 1) << name << " reloads once";
    }

    shown.selector.closePopup();
}

TEST (RoomBrowser, SearchAndChipsFollowANewCatalogue)
{
    ShownSelector shown;
    shown.selector.openPopup();
    auto* popup = shown.selector.getPopupContent();
    ASSERT_NE (popup, nullptr);

    auto catalogue = std::make_shared<BrowserCatalogue> (*shown.selector.getCatalogue());
    RoomEntry a, b;
    a.bundleId = b.bundleId = "fixture";
    a.roomName = "Alpha"; a.id = "fixture:Alpha"; a.tags = { "warm" };
    b.roomName = "Beta";  b.id = "fixture:Beta";  b.tags = { "warm", "dark" };
    catalogue->rooms = { a, b };
    catalogue->tags = { "dark", "warm" };

    popup->setSearchMode (true);
    popup->setCatalogue (catalogue);
    ASSERT_EQ (popup->getTagChips().size(), 2u);
    ASSERT_EQ (popup->getRoomItems().size(), 2u) << "the results are filtered again over the new rooms";

    popup->getTagChips()[0]->selected = true;     // "dark"
    popup->applySearchFilter();
    ASSERT_EQ (popup->getRoomItems().size(), 1u);
    EXPECT_EQ (popup->getRoomItems()[0]->id, "fixture:Beta");

    popup->setSearchMode (false);
    EXPECT_FALSE (popup->getTagChips()[0]->selected) << "leaving search clears the chips";
    shown.selector.closePopup();
}

TEST (RoomBrowser, AHeldLibraryRescanLeavesEveryOtherWindowRunning)
{
    EditorOnScreen first, second;
    ShownSelector shown;
    using TessvaneDSP::SharedResources;

    HeldScans scans;
    shown.selector.requestCatalogue (true);
    ASSERT_TRUE (pumpMessagesUntil ([] { return HeldScans::isHolding(); }));

    // Both windows' timers read the settings under the shared lock, as does the message thread
    // that changes them: all of it goes on while the rescan waits on its folder.
    SharedResources::setSetting (TessvaneDSP::SettingsKeys::visualsClean, "1");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return first.editor->isCleanVisuals() && second.editor->isCleanVisuals(); }));
    EXPECT_TRUE (HeldScans::isHolding()) << "the windows followed the setting only after the scan was let go";

    scans.release();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return shown.selector.waitForWorker (1); }, 10000));
    SharedResources::setSetting (TessvaneDSP::SettingsKeys::visualsClean, "0");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! first.editor->isCleanVisuals() && ! second.editor->isCleanVisuals(); }));
}

TEST (RoomBrowser, ClosingTheWindowDoesNotWaitForTheBrowsersRescan)
{
    EditorOnScreen screen;
    auto* selector = findSelector (*screen.editor);
    ASSERT_NE (selector, nullptr);

    HeldScans scans;
    selector->requestCatalogue (true);
    ASSERT_TRUE (pumpMessagesUntil ([] { return HeldScans::isHolding(); }));

    screen.closeEditor();
    EXPECT_TRUE (HeldScans::isHolding()) << "the window closed only after the rescan ended";

    // The rescan ends later; its result finds the window gone and is dropped.
    scans.release();
    EXPECT_TRUE (pumpMessagesUntil ([] { return ! HeldScans::isHolding(); }));
    ASSERT_TRUE (waitForWorkerAndItsResults());
}

// The included library, copied from the machine-wide folder while the browser is open, shows in
// the open popup as after any library change.
TEST (RoomBrowser, RoomsCopiedFromTheMachineWideFolderReachTheOpenPopup)
{
    const auto machine = TestEnvironment::getHome().getChildFile ("machine for the browser");
    const auto common = UserDataFolder::lumiscaFolderIn (machine);
    const EnvironmentVariable::Scoped machineRoot (UserDataFolder::commonRootVariable, machine.getFullPathName());
    const auto hasCopiedBundle = [] (const BrowserCatalogue& catalogue)
    {
        return std::any_of (catalogue.bundles.begin(), catalogue.bundles.end(), [] (const BundleInfo& b) { return b.id == "works"; });
    };

    ShownSelector shown;
    shown.selector.openPopup();
    auto* popup = shown.selector.getPopupContent();
    ASSERT_NE (popup, nullptr);
    ASSERT_TRUE (IncludedFilesCopy::waitUntilIdle (10000));
    ASSERT_FALSE (hasCopiedBundle (*shown.selector.getCatalogue()));

    // One bundle the build ships, as the installer puts it machine-wide.
    for (const auto& file : IncludedFilesList::shipped())
        if (file.path.startsWith ("IRLibrary/works/"))
            ASSERT_TRUE (common.getChildFile (file.path).getParentDirectory().createDirectory()
                         && juce::File (LUMISCA_ROOM_LIBRARY_DIR).getChildFile (file.path.substring (10)).copyFileTo (common.getChildFile (file.path)));

    IncludedFilesCopy::requestInBackground();

    EXPECT_TRUE (pumpMessagesUntil ([&] { return shown.selector.getPopupContent() == popup
                                                 && hasCopiedBundle (popup->getCatalogue()); }, 10000));
    shown.selector.closePopup();
    EXPECT_TRUE (IncludedFilesCopy::waitUntilIdle (10000));
    LibraryLocations::getDefaultLibraryFolder().getChildFile ("works").deleteRecursively();
    machine.deleteRecursively();
    TessvaneDSP::SharedResources::getRoomLibrary()->rescan();
}

TEST (RoomBrowser, TheStatusMessageTakesUpToTwoLinesInsideTheStatusBar)
{
    const auto cells = RoomBrowserLayout::computeCells (616, 389, 1.0f, true);
    const auto linesOf = [] (juce::GlyphArrangement glyphs)
    {
        std::set<float> baselines;

        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            baselines.insert (glyphs.getGlyph (i).getBaselineY());

        return (int) baselines.size();
    };

    const juce::String longMessage ("IR Library path not found: /home/someone/Music/Impulse Responses/Studios and Halls/"
                                    "Archive 2019/Recorded on location/Backup copy/Lumisca library");
    const auto twoLines = RoomBrowserPopupContent::statusMessageGlyphs (longMessage, cells.statusText, 1.0f);
    EXPECT_EQ (linesOf (twoLines), 2);
    EXPECT_TRUE (cells.statusText.toFloat().expanded (0.5f).contains (twoLines.getBoundingBox (0, -1, true)));

    const auto oneLine = RoomBrowserPopupContent::statusMessageGlyphs ("IR Library path not found: /x", cells.statusText, 1.0f);
    EXPECT_EQ (linesOf (oneLine), 1);
}

TEST (RoomBrowser, TheUserIRWarningsFitTheirLinesAtTheirTextSize)
{
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        const auto px = [scale] (float v) { return RoomBrowserLayout::px (v, scale); };
        const auto size = RoomBrowserLayout::popupSize (scale, RoomBrowserLayout::visibleRowsAtLeast, false);
        auto area = RoomBrowserLayout::computeCells (size.x, size.y, scale, false).details;

        // Below a file's name, its two-line path and two detail rows.
        area.removeFromTop (px (22) + px (2) + 2 * px (22) + px (4) + 2 * px (22));
        const auto texts = RoomBrowserPopupContent::userIRWarnings();
        const auto blocks = RoomBrowserLayout::userIRWarningBlocks (area, scale, texts.size() > 2);
        ASSERT_EQ (blocks.size(), (size_t) texts.size());

        for (size_t i = 0; i < blocks.size(); ++i)
        {
            const auto& block = blocks[i];
            EXPECT_EQ (block.area.getHeight(), block.lines * px (22)) << "not cut by the pane's bottom at " << scale;

            // Drawn as the pane draws it: every character shows, none is lost to an ellipsis.
            juce::GlyphArrangement glyphs;
            glyphs.addFittedText (TessvaneDSP::makeFont (RoomBrowserLayout::userIRWarningFontHeight * scale), texts[(int) i],
                                  (float) block.area.getX(), (float) block.area.getY(), (float) block.area.getWidth(),
                                  (float) block.area.getHeight(), juce::Justification::topLeft, block.lines, 1.0f);
            juce::String drawn;

            for (int g = 0; g < glyphs.getNumGlyphs(); ++g)
                if (! glyphs.getGlyph (g).isWhitespace())
                    drawn << juce::String::charToString (glyphs.getGlyph (g).getCharacter());

            EXPECT_EQ (drawn, texts[(int) i].removeCharacters (" ")) << "at " << scale;
        }
    }
}

TEST (RoomBrowser, ThePopupHeightCountsTheBundlesAndTheSelectedBundlesRoomsOnly)
{
    using TessvaneDSP::SharedResources;
    const auto folder = TestEnvironment::getHome().getChildFile ("irs");
    juce::StringArray recent;

    for (int i = 0; i < 10; ++i)
        recent.add (writeUserIRWav (folder.getChildFile ("recent" + juce::String (i) + ".wav")).getFullPathName());

    SharedResources::setSetting (TessvaneDSP::SettingsKeys::recentUserIRs, recent.joinIntoString (";"));
    ShownSelector shown;
    shown.processor.requestUserIRLoad (juce::File (recent[0]));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return readCurrentRoom (shown.processor).userIRPath == recent[0]; }, 10000));

    // Opened on User IRs: ten recent rows and two more, yet the size counts no user rows.
    shown.selector.openPopup();
    auto* popup = shown.selector.getPopupContent();
    ASSERT_NE (popup, nullptr);
    ASSERT_EQ (popup->getSelectedBundleId(), RoomBrowserModel::userBundleId);
    ASSERT_EQ (popup->getRoomItems().size(), 12u);

    const auto bundles = (int) shown.selector.getCatalogue()->bundles.size() + 1;
    EXPECT_EQ (juce::Point<int> (popup->getWidth(), popup->getHeight()),
               RoomBrowserLayout::popupSize (1.0f, bundles, popup->getStatusMessage().isNotEmpty()));
    shown.selector.closePopup();
    SharedResources::setSetting (TessvaneDSP::SettingsKeys::recentUserIRs, "");
}

// Runs in a process of its own (it shuts JUCE's singletons down).
TEST (RoomBrowserAtShutdown, JucesShutdownWaitsForTheBrowsersRunningJobAndLeavesNoneToTheUnloading)
{
    // A plug-in module is unloaded (and a process ends) after JUCE has shut down: a browser job
    // still running then would be killed, or would finish among freed things. The shutdown
    // waits for it on the message thread, however long it takes.
    std::optional<HeldScans> scans;
    {
        ShownSelector shown;
        scans.emplace();
        shown.selector.requestCatalogue (true);
        ASSERT_TRUE (pumpMessagesUntil ([] { return HeldScans::isHolding(); }));
    }

    std::thread slowDisk ([&]
    {
        juce::Thread::sleep (300);
        scans->release();
    });

    juce::DeletedAtShutdown::deleteAll();
    EXPECT_FALSE (HeldScans::isHolding()) << "JUCE shut down while a browser job still ran";
    slowDisk.join();
}
