#pragma once

#include "browser/BrowserCatalogue.h"
#include "browser/BrowserListItem.h"
#include "browser/CurrentRoom.h"
#include "browser/RoomBrowserModel.h"
#include "browser/RoomBrowserPopupWidgets.h"
#include "ui_kit/SystemFileChooser.h"
#include "ui_kit/TessvaneDSPRotarySlider.h"
#include "ui_kit/TessvaneDSPToggleButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

class RoomBrowserComponent;

/** The room picker inside the room selector's call-out box: Bundles (or, in search mode, a
    search field and tag chips), Rooms (a bundle's rooms, the user IR entries or the search
    results) and Details, with the library status bar and "Change Library Path..." below.

    It shows the catalogue the selector last read in the background and never reads a disk
    itself: folder checks, the library-folder change and its rescan run on the selector's
    worker and come back as posted calls. Rows are rebuilt only from posted calls, never inside
    the clicked row's own handler.

    Message thread only. Lives as long as its call-out box, which the selector dismisses before
    it goes. */
class RoomBrowserPopupContent : public juce::Component
{
public:
    RoomBrowserPopupContent (RoomBrowserComponent& owner, float scale);
    ~RoomBrowserPopupContent() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    /** A background read of the catalogue has arrived: rebuild both columns (and the chips,
        then the search results) and lay the status bar out again. */
    void setCatalogue (std::shared_ptr<const BrowserCatalogue>);

    /** The processor's room changed (the selector's refresh). */
    void setCurrentRoom (const CurrentRoom&);

    void selectBundle (const juce::String& bundleId);
    void rebuildBundleColumn();
    void rebuildRoomRows();
    void handleRowClicked (const juce::String& rowId);
    void userIRFileChosen (const juce::File&);
    void setSearchMode (bool on);
    void applySearchFilter();
    void rebuildTagChips();
    void layoutTagChips();
    void updateLoadingRows();

    void showUserIRError (const juce::String& message);
    void hideUserIRError();

    /** Asks for a folder and, when the user picks one, makes it the library. */
    void chooseLibraryFolder();
    void chooseUserIRFile();

    //==============================================================================================
    // What the window shows, for the selector and the tests.
    const std::vector<std::unique_ptr<BrowserListItem>>& getBundleItems() const noexcept  { return bundleItems; }
    const std::vector<std::unique_ptr<BrowserListItem>>& getRoomItems() const noexcept    { return roomItems; }
    const std::vector<std::unique_ptr<RoomBrowserWidgets::TagChip>>& getTagChips() const noexcept { return tagChips; }

    /** The user-IR warnings under the details of "Load..." and of a user file, in the order
        they are shown (RoomBrowserLayout::userIRWarningBlocks places them). */
    static juce::StringArray userIRWarnings();

    /** The status the details pane gives a user IR file: "Available" or "Missing" as the
        browser's worker last found it, "Verifying..." until it has looked. */
    juce::String userIRFileStatusText (const juce::String& path) const;

    /** The scan's or the library change's message as the status bar draws it: fitted into the
        area on at most two lines. */
    static juce::GlyphArrangement statusMessageGlyphs (const juce::String& message, juce::Rectangle<int> area, float scale);

    bool isSearchMode() const noexcept              { return searchMode; }
    bool isErrorShown() const noexcept              { return errorShown; }
    juce::String getErrorMessage() const            { return errorPanel != nullptr ? errorPanel->getMessage() : juce::String(); }
    juce::String getStatusMessage() const;
    const juce::String& getSelectedBundleId() const noexcept    { return selectedBundleId; }
    const juce::String& getSelectedRowId() const noexcept       { return selectedRowId; }
    juce::Component& getRoomList() noexcept          { return roomList; }
    juce::Component& getBundleList() noexcept        { return bundleList; }
    juce::Component& getTagArea() noexcept           { return tagArea; }
    juce::TextEditor& getSearchField() noexcept      { return searchField; }
    const BrowserCatalogue& getCatalogue() const     { return *catalogue; }

private:
    class SpatialiseToggle;

    void buildChildren();
    void setUpSoundStageKnob (TessvaneDSP::TessvaneDSPRotarySlider&, const char* parameterId,
                              const char* tooltipKey, const char* svgResource,
                              std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>&);
    void layoutBundleColumn();
    void takeCatalogueSize();
    void postRoomRowsRebuild();
    void addRoomRow (BrowserListItem::Kind, const juce::String& id, const juce::String& text,
                     juce::Colour dot, bool isCurrent, int& y);
    void paintDetails (juce::Graphics&, juce::Rectangle<int> area);
    void paintCatalogueDetails (juce::Graphics&, juce::Rectangle<int> area, const juce::String& shownId);
    void paintUserDetails (juce::Graphics&, juce::Rectangle<int> area, const juce::String& shownId);
    juce::StringArray activeTags() const;
    bool isUserBundleShown() const;

    RoomBrowserComponent& owner;
    const float scale;
    std::shared_ptr<const BrowserCatalogue> catalogue;

    std::vector<BundleInfo> bundles;
    std::vector<RoomEntry> bundleRooms;
    std::optional<RoomInfo> selectedDetails;
    juce::String selectedBundleId, selectedRowId, hoveredRowId;
    CurrentRoom current;
    bool searchMode = false;
    std::vector<RoomBrowserModel::RoomRow> searchResults;
    juce::String libraryChangeError;

    std::vector<std::unique_ptr<BrowserListItem>> bundleItems, roomItems;
    std::vector<std::unique_ptr<RoomBrowserWidgets::TagChip>> tagChips;
    juce::TooltipWindow tooltips { this, 750 };   // the popup is a window of its own: the editor's tooltips stop at its edge
    juce::Component bundleList, roomList, tagArea;
    juce::Viewport bundleViewport, roomViewport, tagViewport;
    juce::TextButton changeLibraryPathButton;
    RoomBrowserWidgets::SearchIconButton searchButton;
    RoomBrowserWidgets::SearchTextEditor searchField;
    juce::Label noMatchLabel;
    RoomBrowserWidgets::ModalMouseBlocker mouseBlocker;
    std::unique_ptr<RoomBrowserWidgets::UserIRErrorDialogPanel> errorPanel;
    bool errorShown = false;
    std::unique_ptr<SpatialiseToggle> spatialiseToggle;
    juce::Label soundStageLabel;
    TessvaneDSP::TessvaneDSPRotarySlider widthKnob, depthKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> spatialiseAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> widthAttachment, depthAttachment;
    std::unique_ptr<TessvaneDSP::SystemFileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomBrowserPopupContent)
};
