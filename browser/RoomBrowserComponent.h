#pragma once

#include "browser/BrowserCatalogue.h"
#include "browser/CurrentRoom.h"
#include "ui_kit/LoadingSpinner.h"
#include "ui_kit/TessvaneDSPComponent.h"

#include <atomic>
#include <memory>

class LumiscaAudioProcessor;
class RoomBrowserPopupContent;
class RoomBrowserPopupContainer;

/** The room selector: a drop-down field showing the current room, opening the room browser
    popup in a call-out box.

    The catalogue it shows is read on the browser's worker thread (at construction, at each
    opening, after a library-folder change, and after any scan of the catalogue, such as the one
    that follows a copy of the included library) and posted back; the window never reads a
    disk. The popup never outlives the selector: the destructor deletes an open box at once. The
    destructor never waits for the worker: a job holds only values and a SafePointer, and its
    posted result finds the selector gone and is dropped.

    Message thread only (the worker runs only what this class hands it). The editor installs the
    three callbacks and calls setLoading, refreshFromProcessor, closePopup and showUserIRError. */
class RoomBrowserComponent : public juce::Component,
                             public TessvaneDSP::TessvaneDSPComponent,
                             public juce::SettableTooltipClient,
                             public juce::Timer
{
public:
    explicit RoomBrowserComponent (LumiscaAudioProcessor&);
    ~RoomBrowserComponent() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override    { repaint(); }
    void mouseExit (const juce::MouseEvent&) override     { repaint(); }
    void timerCallback() override;

    std::function<void (const juce::String& roomId)> onRoomSelected;
    std::function<void (const juce::File& wavFile)> onUserIRFileSelected;
    std::function<void()> onSpatialiseChanged;

    /** Marks the selector busy while a room loads. */
    void setLoading (bool isLoading);

    /** Shows the processor's current room, in the field and in an open popup. */
    void refreshFromProcessor();

    void openPopup();

    /** Dismisses the popup; its content is out of reach at once. */
    void closePopup();

    bool isPopupOpen() const;

    /** The open popup's content, or null. */
    RoomBrowserPopupContent* getPopupContent() const;

    /** Shows a failed user IR import over the popup, opening it on the User IRs entry while the
        window shows; an empty text is ignored, a closed popup keeps it for its next opening. */
    void showUserIRError (const juce::String& text);

    bool isLoading() const noexcept { return loading; }
    const juce::String& getDisplayedRoomName() const noexcept { return displayedRoomName; }
    const juce::String& getPendingImportError() const noexcept { return pendingImportError; }
    bool isShowingSpatialisedIcon() const noexcept { return showingUserIR && showingSpatialised; }

    //==============================================================================================
    // For the popup.
    LumiscaAudioProcessor& getProcessor() noexcept    { return processor; }
    std::shared_ptr<const BrowserCatalogue> getCatalogue() const    { return catalogue; }
    CurrentRoom getCurrentRoom() const                 { return readCurrentRoom (processor); }

    /** Reads the catalogue again on the worker (after a rescan when asked) and hands it to the
        popup when it arrives. */
    void requestCatalogue (bool rescanFirst);

    /** Puts the file first in the recent list, then reads the list again, on the worker. Call it
        before the file's import is asked for, so that the import's failure removes it whatever
        runs first. */
    void addRecentUserIRInBackground (const juce::String& path);

    /** Calls `then` with the file, on the message thread, when it is a regular file. */
    void checkUserIRFileInBackground (const juce::File&, std::function<void (const juce::File&)> then);

    /** Makes an existing folder the library: writes "library-config.json" and rescans. When the
        write fails, the library stays as it was and `then` gets the error text; after a
        rescan it gets an empty text. A path that is not a folder changes nothing. */
    void changeLibraryFolderInBackground (const juce::File& folder, std::function<void (const juce::String& error)> then);

    /** The text shown when "library-config.json" cannot be written. */
    static juce::String libraryConfigWriteError (const juce::File& folder);

    /** Waits until the browser's worker has nothing left to do, for every selector (tests). */
    static bool waitForWorker (int timeoutMs);

private:
    void catalogueArrived (std::shared_ptr<const BrowserCatalogue>);
    void placeSpinner();

    /** Deletes the last popup's content and hides its box, open or closing. */
    void discardPopup();

    LumiscaAudioProcessor& processor;
    juce::String displayedRoomName, currentRoomId, currentUserIRPath;
    bool loading = false;
    bool showingUserIR = false, showingSpatialised = false;
    TessvaneDSP::LoadingSpinner spinner;
    std::unique_ptr<juce::Drawable> spatialiseIcon, noSpatialiseIcon;
    juce::Component::SafePointer<juce::CallOutBox> callOutBox;
    juce::Component::SafePointer<juce::Component> popupContent;
    juce::Component::SafePointer<RoomBrowserPopupContainer> popupContainer;
    juce::String pendingImportError;
    juce::uint64 seenScanCount = 0;     // the catalogue scans counted when the last read was asked for
    std::shared_ptr<const BrowserCatalogue> catalogue { std::make_shared<BrowserCatalogue>() };
    std::shared_ptr<std::atomic<bool>> alive { std::make_shared<std::atomic<bool>> (true) };     // false once destroyed: queued reads are skipped

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomBrowserComponent)
};
