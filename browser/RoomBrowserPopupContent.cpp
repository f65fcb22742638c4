/*
 * Shows the room browser in a call-out box: bundles or filter tags on the left, rooms or recent
 * user IRs in the middle, painted details on the right. Its data is a read-only catalogue snapshot
 * that setCatalogue swaps as a whole; bundle items, rows and details are rebuilt from it. A click
 * changes the selection here and is passed to the owner's callbacks, and the loaded room comes
 * back through setCurrentRoom. Slow file work goes to the owner's background calls, whose answers
 * pass through safe pointers because the popup may have closed by then.
 */
#include "browser/RoomBrowserPopupContent.h"

#include "browser/RoomBrowserComponent.h"
#include "browser/RoomBrowserLayout.h"
#include "core/LumiscaAudioProcessor.h"
#include "core/Parameters.h"
#include "core/UiStrings.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"

#include "BinaryData.h"

using namespace TessvaneDSP;
using RoomBrowserLayout::px;
namespace Model = RoomBrowserModel;

/** The Spatialize switch. It reports every change of its state, whatever made it, and tells the
    user's own from those its parameter attachment makes by what the click leaves behind: the
    attachment writes the parameter only after a click has been reported, so a user's click
    (a mouse click, or Return and an accessibility press, whose click JUCE posts) leaves the
    switch away from the parameter, while a click the attachment makes to follow automation or
    a restore leaves the two equal. */
class RoomBrowserPopupContent::SpatialiseToggle : public TessvaneDSPToggleButton
{
public:
    // Keeps a reference to the parameter, so the parameter must outlive the switch.
    explicit SpatialiseToggle (const juce::RangedAudioParameter& p) : parameter (p) {}

    // Runs inside the click, before the attachment's own listener has written the parameter. A
    // handler that needs the new parameter value has to wait for a later message.
    std::function<void (bool byUser)> onToggled;

protected:
    void clicked() override
    {
        TessvaneDSPToggleButton::clicked();

        // The parameter value is normalised, so 0.5 is the border between off and on. With the
        // parameter at 0, a user's click leaves the switch on, and true against false reports
        // byUser as true. When automation has moved the parameter to 1, the attachment turns the
        // switch on, both sides are true and byUser is false.
        if (onToggled)
            onToggled (getToggleState() != (parameter.getValue() >= 0.5f));
    }

private:
    const juce::RangedAudioParameter& parameter;
};

namespace
{
    // An empty string from the lookup counts as a missing text, so the caller gets readable
    // English instead of a blank label.
    juce::String textOr (const char* key, const char* fallback)
    {
        const auto text = getUIString (key);
        return text.isNotEmpty() ? text : juce::String (fallback);
    }

    /** Cuts `h` rows (or what is left) off the top of the area. */
    juce::Rectangle<int> take (juce::Rectangle<int>& area, int h)
    {
        // The caller's area shrinks by what is cut, so successive calls stack downwards. With 10
        // rows left and h at 22 it returns 10 rows and leaves an empty area; later calls then
        // return rectangles of no height, and nothing is drawn outside the pane.
        return area.removeFromTop (juce::jmin (h, area.getHeight()));
    }

    void drawLine1 (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> r)
    {
        // The last argument shortens a text that is too wide with an ellipsis instead of clipping
        // it in the middle of a letter.
        g.drawText (text, r, juce::Justification::centredLeft, true);
    }

    void drawFitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> r, int lines)
    {
        // A minimum horizontal scale of 1.0 forbids squeezing the letters: the text wraps to at
        // most the given number of lines at its natural width.
        g.drawFittedText (text, r, juce::Justification::topLeft, lines, 1.0f);
    }
}

//==================================================================================================
RoomBrowserPopupContent::RoomBrowserPopupContent (RoomBrowserComponent& o, float s)
    : owner (o), scale (s), catalogue (o.getCatalogue())
{
    setName ("roomBrowserPopup");

    // A click on a row (rows take no focus) leaves the focus here, so Escape can leave search
    // mode before it reaches the call-out box, which closes on Escape.
    setWantsKeyboardFocus (true);
    // Must come before the first selection: laying out the bundle column dereferences the
    // Spatialize switch, which is made in here.
    buildChildren();

    current = owner.getCurrentRoom();
    selectedBundleId = Model::bundlePartOf (current.id);
    selectedRowId = current.id;
    rebuildBundleColumn();
    // The id is passed as a copy because selectBundle takes a reference and rewrites the member it
    // would otherwise refer to. An empty id makes the call return at once.
    selectBundle (juce::String (selectedBundleId));

    if (selectedRowId.isNotEmpty() && ! isUserBundleShown())
        if (const auto* entry = catalogue->findRoom (selectedRowId))
            selectedDetails = entry->info;

    // Comes last because the height depends on the bundle and room counts that the selection has
    // just filled in, and because setting the size runs resized(), which needs the children.
    takeCatalogueSize();
}

RoomBrowserPopupContent::~RoomBrowserPopupContent()
{
    // The attachments go before the widgets they listen to.
    spatialiseAttachment.reset();
    widthAttachment.reset();
    depthAttachment.reset();
}

// Runs once, from the constructor, and makes the widgets that live as long as the popup. Bundle
// items, room rows and tag chips are not made here; they are replaced whenever the catalogue or
// the selection changes.
void RoomBrowserPopupContent::buildChildren()
{
    for (auto* viewport : { &bundleViewport, &roomViewport, &tagViewport })
    {
        viewport->setScrollBarsShown (true, false, false, false);
        viewport->setScrollBarThickness (6);
        viewport->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, Palette::controlInactive);
        viewport->getVerticalScrollBar().setColour (juce::ScrollBar::backgroundColourId,
                                                    Palette::panelOutline.withAlpha ((juce::uint8) 0x4c));
        addAndMakeVisible (*viewport);
    }

    // False leaves ownership with this class: the three lists are members, and a viewport that
    // deleted them would free them twice.
    bundleViewport.setViewedComponent (&bundleList, false);
    roomViewport.setViewedComponent (&roomList, false);
    tagViewport.setViewedComponent (&tagArea, false);
    tagViewport.setVisible (false);

    searchButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The button does not flip itself. Its state is set in setSearchMode, so it stays right when
    // Escape ends the search instead of a click.
    searchButton.setClickingTogglesState (false);
    searchButton.setTooltip ("Search and filter rooms");
    searchButton.onClick = [this] { setSearchMode (! searchMode); };
    addAndMakeVisible (searchButton);

    searchField.setName ("roomBrowserSearchField");
    searchField.setMultiLine (false);
    searchField.setReturnKeyStartsNewLine (false);
    searchField.setScrollbarsShown (false);
    searchField.setColour (juce::TextEditor::backgroundColourId, RoomBrowserWidgets::searchFieldBackground);
    searchField.setColour (juce::TextEditor::textColourId, Palette::textPrimary);
    searchField.setColour (juce::TextEditor::highlightColourId, Palette::controlActive.withAlpha ((juce::uint8) 0x59));
    searchField.setColour (juce::TextEditor::highlightedTextColourId, Palette::textPrimary);
    searchField.setColour (juce::TextEditor::outlineColourId, Palette::panelOutline.withAlpha ((juce::uint8) 0xcc));
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, Palette::controlActive.withAlpha ((juce::uint8) 0xcc));
    searchField.setTextToShowWhenEmpty ("Search...", Palette::textDisabled);
    // The filter runs on typing only while search mode is on, so a change of the text outside it
    // cannot replace the rows of a bundle.
    searchField.onTextChange = [this] { if (searchMode) applySearchFilter(); };
    searchField.onEscape = [this] { setSearchMode (false); };
    addChildComponent (searchField);

    noMatchLabel.setText ("No matching rooms", juce::dontSendNotification);
    noMatchLabel.setJustificationType (juce::Justification::centred);
    noMatchLabel.setColour (juce::Label::textColourId, Palette::textDisabled);
    // The label is a child of the list but not one of the row items, so it survives when the rows
    // are cleared and is merely shown or hidden.
    roomList.addChildComponent (noMatchLabel);

    mouseBlocker.onClick = [this] (const juce::MouseEvent& e)
    {
        // The click position is relative to the blocker and the panel's bounds to the popup. They
        // can be compared because resized() lays the blocker over the popup's whole area, which
        // gives both the same origin.
        if (errorPanel != nullptr && ! errorPanel->getBounds().contains (e.getPosition()))
            hideUserIRError();
    };
    mouseBlocker.onEscape = [this] { hideUserIRError(); };
    addChildComponent (mouseBlocker);

    // Made once with an empty message and kept hidden; showUserIRError fills in the text each
    // time.
    errorPanel = std::make_unique<RoomBrowserWidgets::UserIRErrorDialogPanel> (
        textOr ("dialog.userIR.loadFailed.title", "User IR Import Failed"), juce::String(), scale);
    errorPanel->onClose = [this] { hideUserIRError(); };
    addChildComponent (*errorPanel);

    changeLibraryPathButton.setName ("changeLibraryPath");
    changeLibraryPathButton.setButtonText (getUIString ("label.roomBrowser.changeLibraryPath"));
    changeLibraryPathButton.setColour (juce::TextButton::buttonColourId, RoomBrowserWidgets::changeLibraryButtonColour);
    changeLibraryPathButton.setColour (juce::TextButton::textColourOffId, Palette::textSecondary);
    changeLibraryPathButton.onClick = [this] { chooseLibraryFolder(); };
    addAndMakeVisible (changeLibraryPathButton);

    // The lookup result is dereferenced without a check, so the processor must have registered a
    // parameter under this id before a popup is opened.
    auto& spatialise = *owner.getProcessor().parameters.getParameter (ParameterIds::spatialiseUserIRs);
    spatialiseToggle = std::make_unique<SpatialiseToggle> (spatialise);
    spatialiseToggle->setName ("spatialiseUserIRs");
    spatialiseToggle->setButtonText (getUIString ("label.roomBrowser.spatialiseUserIRs"));
    spatialiseToggle->setIcons (loadEmbeddedDrawable ("spatialize_svg"), loadEmbeddedDrawable ("nospatialize_svg"));
    spatialiseToggle->setIconSize (7.5f, 7.5f);
    spatialiseToggle->setColour (juce::ToggleButton::textColourId, Palette::textSecondary);
    spatialiseToggle->setScale (scale);
    spatialiseToggle->setTooltip (getUIString ("tooltip.roomBrowser.spatialiseUserIRsUnlocked"));
    // The switch sits in the scrolled list with the bundles, so it moves with them when the column
    // is taller than its viewport.
    bundleList.addAndMakeVisible (*spatialiseToggle);
    spatialiseAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        owner.getProcessor().parameters, ParameterIds::spatialiseUserIRs, *spatialiseToggle);

    // Set after the attachment is made, so that the attachment's first sync of the switch with the
    // parameter finds no handler and cannot lay out the column while the label and knobs below are
    // not yet set up.
    spatialiseToggle->onToggled = [this] (bool byUser)
    {
        // The knobs show or hide with the switch, whatever moved it.
        layoutBundleColumn();

        // Automation or a restore that moves the switch changes the layout but asks for no import
        // from here.
        if (! byUser)
            return;

        // The user IR is imported again with the new setting, once the attachment has written it.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<RoomBrowserPopupContent> (this)]
        {
            // The popup may close between posting and running, hence the safe pointer. The owner
            // is asked for the room at this moment rather than the copy held here, and with no
            // user IR path there is nothing to import again.
            if (safe != nullptr && safe->owner.getCurrentRoom().userIRPath.isNotEmpty() && safe->owner.onSpatialiseChanged)
                safe->owner.onSpatialiseChanged();
        });
    };

    soundStageLabel.setText (textOr ("label.roomBrowser.soundStage", "Sound Stage"), juce::dontSendNotification);
    soundStageLabel.setColour (juce::Label::textColourId, Palette::textSecondary);
    soundStageLabel.setJustificationType (juce::Justification::centred);
    bundleList.addAndMakeVisible (soundStageLabel);

    setUpSoundStageKnob (widthKnob, ParameterIds::userIRWidth, "tooltip.roomBrowser.userIRWidth", "width_svg", widthAttachment);
    setUpSoundStageKnob (depthKnob, ParameterIds::userIRDepth, "tooltip.roomBrowser.userIRDepth", "depth_svg", depthAttachment);
}

// Sets up one distance knob shown in metres. The slot is a reference to the member that owns the
// attachment, which lets the destructor drop it while the knob still exists.
void RoomBrowserPopupContent::setUpSoundStageKnob (TessvaneDSPRotarySlider& knob, const char* parameterId,
                                                   const char* tooltipKey, const char* svgResource,
                                                   std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& slot)
{
    knob.setName (parameterId);
    knob.showValueLabel();
    knob.setValueFontHeight (11.9f);
    knob.setLayoutMetrics (14.0f, 0.0f, 2.0f, 4.0f);
    knob.setKnobMargin (2.0f);
    knob.setIconInRing (false);

    int size = 0;

    // The resource lookup gives null for an unknown name; the knob then simply has no icon.
    if (const auto* svg = BinaryData::getNamedResource (svgResource, size))
        knob.setIcon (svg, (size_t) size, 16.0f);

    knob.setScale (scale);
    knob.setTooltip (getUIString (tooltipKey));
    knob.setDoubleClickReturnValue (true, 12.0);
    knob.setDecimalPlaces (1);
    knob.setUnitSuffix (" m");
    bundleList.addAndMakeVisible (knob);
    slot = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (owner.getProcessor().parameters,
                                                                                   parameterId, knob);
}

//==================================================================================================
juce::String RoomBrowserPopupContent::getStatusMessage() const
{
    // The error of a library folder change wins over the catalogue's own scan message. It stays
    // until a later folder change replaces it, with an empty text on success.
    return libraryChangeError.isNotEmpty() ? libraryChangeError : catalogue->scanMessage;
}

void RoomBrowserPopupContent::takeCatalogueSize()
{
    // The taller of the two columns decides the row count. Three catalogue bundles plus the user
    // bundle make 4 rows; with 9 rooms in the selected bundle, 9 is passed on. A status message
    // changes the size too, as its bar needs room.
    const auto size = RoomBrowserLayout::popupSize (scale, (int) juce::jmax (bundles.size(), bundleRooms.size()),
                                                    getStatusMessage().isNotEmpty());
    setSize (size.x, size.y);
}

bool RoomBrowserPopupContent::isUserBundleShown() const
{
    // False during a search even if the user bundle is still the selected one: the rows are then
    // catalogue rooms, and clicks and details have to treat them as such.
    return ! searchMode && selectedBundleId == Model::userBundleId;
}

// Swaps in a new snapshot and restores the user's state on top of it. The tags and the row are
// saved first because rebuilding the column makes new, unselected chips and selectBundle picks its
// own row.
void RoomBrowserPopupContent::setCatalogue (std::shared_ptr<const BrowserCatalogue> newCatalogue)
{
    if (newCatalogue == nullptr)
        return;

    // What the user set up stays, as far as the new catalogue still has it.
    const auto tags = activeTags();
    const auto row = selectedRowId;
    // Has to be worked out before the old catalogue is replaced, since it compares the two.
    const auto firstRead = ! catalogue->isRead && newCatalogue->isRead;
    catalogue = std::move (newCatalogue);
    rebuildBundleColumn();

    if (searchMode)
    {
        // The chips are new objects by now, so the earlier choice is put back by tag text. A tag
        // the new catalogue no longer has gets no chip and drops out of the filter.
        for (auto& chip : tagChips)
            chip->setSelected (tags.contains (chip->tag));

        applySearchFilter();    // keeps the selected row while it is among the results
    }
    else
    {
        // Reads the bundle's rooms from the new catalogue. During a search this is left out,
        // because ending the search calls selectBundle anyway.
        selectBundle (juce::String (selectedBundleId));

        // The earlier row is chosen again only if the rebuilt list still holds it; otherwise the
        // row that selectBundle picked stands. Headings do not count.
        if (row.isNotEmpty() && std::any_of (roomItems.begin(), roomItems.end(), [&] (auto& item)
                                             { return item->kind == BrowserListItem::Kind::room && item->id == row; }))
        {
            selectedRowId = row;

            if (const auto* entry = catalogue->findRoom (row))
                selectedDetails = entry->info;
        }
    }

    // A popup opened before the first read was sized for an empty catalogue: it takes the size
    // it would have had, once. Later reads leave the size alone.
    if (firstRead)
        takeCatalogueSize();

    // Needed even when the size is unchanged: the new catalogue may bring or remove a status
    // message, and that moves the cells.
    resized();
    repaint();
}

void RoomBrowserPopupContent::setCurrentRoom (const CurrentRoom& room)
{
    // An unchanged room costs no rebuild. Only the busy marks are brought up to date, so this may
    // be called often.
    if (room == current)
    {
        updateLoadingRows();
        return;
    }

    current = room;

    // A user IR the last read did not look at (a restore, a load elsewhere): its file is
    // checked with a new read.
    if (current.userIRPath.isNotEmpty() && catalogue->findUserIR (current.userIRPath) == nullptr)
        owner.requestCatalogue (false);

    // While the user bundle is shown, the details follow the newly loaded user IR. In a catalogue
    // bundle or a search the user's own selection is left alone.
    if (isUserBundleShown() && current.isUserIR() && current.userIRPath.isNotEmpty())
        selectedRowId = Model::userPathPrefix + current.userIRPath;

    // The mark of the loaded room is fixed when a row is made, so moving it to another row means
    // making the rows again.
    rebuildRoomRows();
    repaint();
}

//==================================================================================================
void RoomBrowserPopupContent::rebuildBundleColumn()
{
    // The user bundle is appended to a copy of the catalogue's list. It comes last, and it keeps
    // the list from being empty, which makes the front() below valid even for a catalogue without
    // bundles.
    bundles = catalogue->bundles;
    BundleInfo user;
    user.id = Model::userBundleId;
    user.name = getUIString ("label.roomBrowser.userBundle");
    bundles.push_back (user);

    // Before the first read only "User IRs" is listed: the current room's bundle is not gone,
    // just not read yet, and is shown once the read arrives.
    if (catalogue->isRead && std::none_of (bundles.begin(), bundles.end(), [&] (auto& b) { return b.id == selectedBundleId; }))
        selectedBundleId = bundles.front().id;

    bundleItems.clear();

    for (const auto& bundle : bundles)
    {
        auto item = std::make_unique<BrowserListItem> (BrowserListItem::Kind::bundle, bundle.id, bundle.name,
                                                       juce::Colours::transparentBlack, false,
                                                       bundle.id == selectedBundleId, scale);
        // Selecting a bundle clears these items, including the one whose click is being handled.
        // The call is posted so that the item is destroyed after its own handler has returned, and
        // the id is captured by value for the same reason.
        item->onClick = [safe = juce::Component::SafePointer<RoomBrowserPopupContent> (this), id = bundle.id]
        {
            juce::MessageManager::callAsync ([safe, id]
            {
                if (safe != nullptr)
                    safe->selectBundle (id);
            });
        };
        bundleList.addAndMakeVisible (*item);
        bundleItems.push_back (std::move (item));
    }

    layoutBundleColumn();
    // Bundle items and chips come from the same snapshot and are renewed together; the new chips
    // start unselected.
    rebuildTagChips();
}

// Stacks the bundles, the switch and the knobs from the top. Taking the px numbers at face value
// with 4 bundles: the items end at 112, the switch covers 116 to 138, the label 138 to 162, the
// width knob 162 to 226 and the depth knob 230 to 294, both knobs at x 46.
void RoomBrowserPopupContent::layoutBundleColumn()
{
    const auto width = px (142, scale), rowHeight = px (28, scale);
    auto y = 0;

    for (auto& item : bundleItems)
    {
        item->setBounds (0, y, width, rowHeight);
        y += rowHeight;
    }

    const auto showUser = isUserBundleShown();
    // The knobs need both conditions: the user bundle on show and the switch on. Hidden parts take
    // no height, because y is advanced only inside the matching branch.
    const auto showKnobs = showUser && spatialiseToggle->getToggleState();
    spatialiseToggle->setVisible (showUser);
    soundStageLabel.setVisible (showKnobs);
    widthKnob.setVisible (showKnobs);
    depthKnob.setVisible (showKnobs);

    if (showUser)
    {
        y += px (4, scale);
        spatialiseToggle->setBounds (px (6, scale), y, juce::jmax (1, width - 2 * px (6, scale)), px (22, scale));
        y += px (22, scale);
    }

    if (showKnobs)
    {
        soundStageLabel.setFont (makeMediumFont (18.0f * scale));
        soundStageLabel.setBounds (0, y, width, px (24, scale));
        const auto k = px (50, scale), kh = px (50, scale) + px (14, scale), x0 = (width - k) / 2;
        widthKnob.setBounds (x0, y + px (24, scale), k, kh);
        depthKnob.setBounds (x0, y + px (24, scale) + kh + px (4, scale), k, kh);
        y = depthKnob.getBottom();
    }

    // The height of the content is what the viewport scrolls over, so it has to follow each change
    // of the parts shown.
    bundleList.setSize (width, y);
}

// Shows a bundle's rooms and picks the row whose details appear. It loads nothing: the loaded room
// changes only through a click on a row.
void RoomBrowserPopupContent::selectBundle (const juce::String& bundleId)
{
    if (searchMode)
    {
        // A bundle click is posted and may arrive after search mode was switched on. The id is
        // then just remembered, and the bundle is shown when the search ends.
        selectedBundleId = bundleId;
        return;
    }

    if (bundleId.isEmpty())
        return;

    selectedBundleId = bundleId;
    // This may replace selectedBundleId with the first bundle when the wanted one is gone from a
    // read catalogue. The code below therefore uses the member, not the argument.
    rebuildBundleColumn();
    bundleRooms.clear();

    if (selectedBundleId != Model::userBundleId)
        bundleRooms = catalogue->roomsOfBundle (selectedBundleId);

    rebuildRoomRows();

    if (selectedBundleId == Model::userBundleId)
    {
        // The loaded user IR is selected if there is one, else the "Load..." row, so the details
        // pane always has something to describe here.
        selectedRowId = current.isUserIR() && current.userIRPath.isNotEmpty() ? Model::userPathPrefix + current.userIRPath
                                                                              : juce::String (Model::loadRowId);
        selectedDetails.reset();
    }
    else
    {
        const auto currentIsHere = Model::bundlePartOf (current.id) == selectedBundleId
                                && std::any_of (bundleRooms.begin(), bundleRooms.end(), [&] (auto& r) { return r.id == current.id; });
        // The loaded room comes first, then the bundle's first room, then nothing for an empty
        // bundle. If the loaded room is "a:two" and bundle "a" lists "a:one" and "a:two", "a:two"
        // is selected; in bundle "b" its first room is.
        selectedRowId = currentIsHere ? current.id : bundleRooms.empty() ? juce::String() : bundleRooms.front().id;
        selectedDetails.reset();

        // A copy of the details is kept so the pane can still show them when a later catalogue
        // entry comes without any.
        if (const auto* entry = catalogue->findRoom (selectedRowId))
            selectedDetails = entry->info;
    }

    rebuildRoomRows();
    hoveredRowId.clear();
    repaint();
}

//==================================================================================================
void RoomBrowserPopupContent::addRoomRow (BrowserListItem::Kind kind, const juce::String& id, const juce::String& text,
                                          juce::Colour dot, bool isCurrent, int& y)
{
    // Only the loaded room is marked: the selected row (a bundle's first room, "Load...", the
    // first search result) shows in the details pane, never as if it were loaded.
    auto item = std::make_unique<BrowserListItem> (kind, id, text, dot, isCurrent, false, scale);

    // Headings get no handlers and so cannot be clicked, hovered or selected.
    if (kind == BrowserListItem::Kind::room)
    {
        // Capturing the popup directly is sound because it owns the rows, so they cannot outlive
        // it.
        item->onClick = [this, id] { handleRowClicked (id); };
        item->onMouseEnter = [this, id] { hoveredRowId = id; repaint(); };
        item->onMouseExit = [this] { hoveredRowId.clear(); repaint(); };
    }

    item->setBounds (0, y, RoomBrowserLayout::roomRowWidth (scale, roomViewport.getScrollBarThickness()),
                     RoomBrowserLayout::rowHeight (scale));
    // The caller's y is moved on by one row and ends up as the height of the list.
    y += RoomBrowserLayout::rowHeight (scale);
    roomList.addAndMakeVisible (*item);
    roomItems.push_back (std::move (item));
}

bool RoomBrowserPopupContent::keyPressed (const juce::KeyPress& key)
{
    // Returning false passes the key on to the parents. In search mode the first Escape is used up
    // here, and the next one reaches the call-out box and closes it.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || ! searchMode)
        return false;

    setSearchMode (false);
    return true;
}

// Makes the rows anew from one of three sources: the search results, the user bundle's fixed rows
// and recent files, or the selected bundle's rooms. It destroys the existing rows, so it must not
// run inside a row's own handler; postRoomRowsRebuild is there for that.
void RoomBrowserPopupContent::rebuildRoomRows()
{
    // The rows go without telling they lost the mouse: a hover can only come from the new ones.
    hoveredRowId.clear();
    roomItems.clear();
    noMatchLabel.setVisible (false);
    auto y = 0;
    const auto rowWidth = RoomBrowserLayout::roomRowWidth (scale, roomViewport.getScrollBarThickness());

    if (searchMode)
    {
        for (const auto& row : searchResults)
            addRoomRow (BrowserListItem::Kind::room, row.entry.id, row.displayName,
                        Model::statusColour (row.entry.status), row.entry.id == current.id, y);

        if (searchResults.empty())
        {
            noMatchLabel.setBounds (0, 0, rowWidth, juce::jmax (px (120, scale), 4 * RoomBrowserLayout::rowHeight (scale)));
            noMatchLabel.setVisible (true);
            // The label's bottom serves as the list height; without it the list would have no
            // height and the label would not be seen.
            y = noMatchLabel.getBottom();
        }
    }
    else if (selectedBundleId == Model::userBundleId)
    {
        addRoomRow (BrowserListItem::Kind::room, Model::loadRowId, getUIString ("label.roomBrowser.load"),
                    Palette::controlActive, false, y);
        addRoomRow (BrowserListItem::Kind::heading, Model::recentHeadingId, getUIString ("label.roomBrowser.recent"),
                    juce::Colours::transparentBlack, false, y);

        // The dot tells a usable file from one in the error colour. The path must match the loaded
        // one exactly for the row to be marked.
        for (const auto& recent : catalogue->recentUserIRs)
            addRoomRow (BrowserListItem::Kind::room, Model::userPathPrefix + recent.path,
                        Model::fileNameForDisplay (recent.path),
                        recent.available ? Palette::controlActive : Palette::errorColour,
                        recent.path == current.userIRPath, y);
    }
    else
    {
        for (const auto& entry : bundleRooms)
            addRoomRow (BrowserListItem::Kind::room, entry.id, entry.roomName, Model::statusColour (entry.status),
                        entry.id == current.id, y);
    }

    roomList.setSize (px (162, scale), y);
    // New rows do not know about a pending load, so the busy mark is put on again at once rather
    // than disappearing until the next update.
    updateLoadingRows();
}

// Rebuilds the rows in a later message. A row's click handler runs inside an object the rebuild
// destroys, and the row id it passes around lives in that same object.
void RoomBrowserPopupContent::postRoomRowsRebuild()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<RoomBrowserPopupContent> (this)]
    {
        if (safe != nullptr)
        {
            safe->rebuildRoomRows();
            safe->repaint();
        }
    });
}

void RoomBrowserPopupContent::handleRowClicked (const juce::String& rowId)
{
    // The selection moves even if nothing is loaded afterwards, so the details pane follows any
    // click.
    selectedRowId = rowId;

    if (isUserBundleShown())
    {
        if (rowId == Model::loadRowId)
        {
            chooseUserIRFile();
            return;
        }

        if (rowId.startsWith (Model::userPathPrefix))
        {
            // Only entries that were regular files when the list was read are ever loaded.
            const auto path = rowId.substring ((int) std::strlen (Model::userPathPrefix));
            // The path is the row id without its prefix: "user:path:/a/b.wav" gives "/a/b.wav".
            // The prefix is plain ASCII, so its byte length equals its length in characters.
            const auto* file = catalogue->findUserIR (path);

            // A file that is unknown, was unavailable at the last read or is already loaded is not
            // loaded; its rows are just drawn afresh.
            if (file != nullptr && file->available && path != current.userIRPath)
                userIRFileChosen (juce::File (path));
            else
                postRoomRowsRebuild();
        }

        return;
    }

    // Cleared before the lookup, so that a room without details cannot show those of the room
    // selected before it.
    selectedDetails.reset();

    if (const auto* entry = catalogue->findRoom (rowId))
        selectedDetails = entry->info;

    // A click on the loaded room selects it but does not load it a second time.
    if (rowId.isNotEmpty() && rowId != current.id)
    {
        if (owner.onRoomSelected)
            owner.onRoomSelected (rowId);

        postRoomRowsRebuild();
    }
    else
    {
        repaint();
    }
}

// The common end of both ways to a user IR, a recent row and the file dialog. The path and the
// selection are set at once, so the rebuilt rows mark the file without waiting for the owner to
// report it.
void RoomBrowserPopupContent::userIRFileChosen (const juce::File& file)
{
    current.userIRPath = file.getFullPathName();
    selectedRowId = Model::userPathPrefix + current.userIRPath;
    hoveredRowId.clear();

    // The recent list is written and read again on the worker; the rows follow when it is back.
    owner.addRecentUserIRInBackground (file.getFullPathName());

    // Called after the recent list was asked to take the path, so adding it does not wait for the
    // outcome of the import.
    if (owner.onUserIRFileSelected)
        owner.onUserIRFileSelected (file);

    postRoomRowsRebuild();
}

namespace
{
    // The choosers live in the popup's call-out box, which JUCE dismisses once the process loses
    // the focus. A Linux desktop's dialog is a program of its own that takes the focus, so the box,
    // the chooser and that program would go 200 ms after it opens: the window's own dialog keeps
    // the focus in the process. Windows' dialog belongs to the process.
   #if JUCE_LINUX
    constexpr bool useSystemDialogs = false;
   #else
    constexpr bool useSystemDialogs = true;
   #endif
}

void RoomBrowserPopupContent::chooseUserIRFile()
{
    // The chooser is a member because the dialog runs on after this function returns; a local one
    // would be destroyed together with its dialog. Opening another replaces the one before. The
    // filter names both spellings for file systems that tell upper from lower case.
    fileChooser = std::make_unique<TessvaneDSP::SystemFileChooser> (getUIString ("label.roomBrowser.selectUserIRFile"),
                                                                    juce::File(), "*.wav;*.WAV", useSystemDialogs);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::Component::SafePointer<RoomBrowserPopupContent> (this)] (const juce::FileChooser& chooser)
    {
        // A cancelled dialog gives an empty path. Nothing has been changed by then, so returning
        // is enough.
        if (safe == nullptr || chooser.getResult().getFullPathName().isEmpty())
            return;

        // Whether it is a regular file is asked on the worker: the path may lie on a slow mount.
        safe->owner.checkUserIRFileInBackground (chooser.getResult(), [safe] (const juce::File& file)
        {
            // Checked again because the popup can close while the worker is looking at the file.
            if (safe != nullptr)
                safe->userIRFileChosen (file);
        });
    });
}

void RoomBrowserPopupContent::chooseLibraryFolder()
{
    // The dialog starts in the present library folder. It shares its member with the user IR
    // dialog, so opening either one discards the other.
    fileChooser = std::make_unique<TessvaneDSP::SystemFileChooser> (getUIString ("label.roomBrowser.selectLibraryFolder"),
                                                                    juce::File (catalogue->libraryFolder), juce::String(),
                                                                    useSystemDialogs);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safe = juce::Component::SafePointer<RoomBrowserPopupContent> (this)] (const juce::FileChooser& chooser)
    {
        if (safe == nullptr || chooser.getResult().getFullPathName().isEmpty())
            return;

        safe->owner.changeLibraryFolderInBackground (chooser.getResult(), [safe] (const juce::String& error)
        {
            if (safe == nullptr)
                return;

            // An empty error means success and clears an earlier message. The layout is redone
            // because the status bar appears or goes with the text.
            safe->libraryChangeError = error;
            safe->resized();
            safe->repaint();
        });
    });
}

void RoomBrowserPopupContent::updateLoadingRows()
{
    auto& processor = owner.getProcessor();
    const auto pending = processor.isRoomLoadPending();
    const auto& requested = processor.getRequestedRoomId();
    // The angle comes from the clock, not from a count of calls: 0.012 radians per millisecond is
    // one turn in about 524 ms, however often this runs, and rebuilt rows carry on where the old
    // ones were. The remainder is taken in double before the cast, since the large millisecond
    // count would lose its fine steps in a float.
    const auto angle = (float) std::fmod (juce::Time::getMillisecondCounterHiRes() * 0.012, juce::MathConstants<double>::twoPi);

    for (auto& item : roomItems)
        if (item->kind == BrowserListItem::Kind::room)
            item->setBusy (pending && item->id == requested, angle);
}

//==================================================================================================
juce::StringArray RoomBrowserPopupContent::activeTags() const
{
    // The chips themselves hold the filter state, so the answer is read from them afresh and there
    // is no second list to keep in step.
    juce::StringArray tags;

    for (const auto& chip : tagChips)
        if (chip->selected)
            tags.add (chip->tag);

    return tags;
}

// The single place where search mode changes. A call with the present mode does nothing, so
// repeated calls do not rebuild the rows or take the focus.
void RoomBrowserPopupContent::setSearchMode (bool on)
{
    if (on == searchMode)
        return;

    // Set before the calls below, which read it to decide what to show: applySearchFilter takes
    // its leaving branch, and selectBundle does its full work, only once this is false.
    searchMode = on;
    searchButton.setToggleState (on, juce::dontSendNotification);

    if (! on)
        hoveredRowId.clear();

    applySearchFilter();
    layoutBundleColumn();
    resized();
    repaint();

    // Comes last because a component can take the keyboard focus only while it is showing, and
    // applySearchFilter has just made the field visible.
    if (on)
        searchField.grabKeyboardFocus();
}

// Does two jobs by mode: it filters and lists the rooms during a search, and it clears the search
// and brings the bundle back after one.
void RoomBrowserPopupContent::applySearchFilter()
{
    searchField.setVisible (searchMode);
    tagViewport.setVisible (searchMode);
    bundleViewport.setVisible (! searchMode);

    if (searchMode)
    {
        searchResults = Model::filterRooms (catalogue->rooms, searchField.getText(), activeTags());
        const auto keep = hoveredRowId.isNotEmpty() ? hoveredRowId : selectedRowId;

        // The row whose details are on show, hovered before selected, has to be among the results;
        // if not, both ids are dropped so the pane does not describe a room that is not listed.
        if (keep.isNotEmpty() && std::none_of (searchResults.begin(), searchResults.end(), [&] (auto& r) { return r.entry.id == keep; }))
        {
            hoveredRowId.clear();
            selectedRowId.clear();
        }

        // With nothing selected, the first result is taken. If "a:one" was selected and the
        // results are "b:two" and "b:three", the details change to "b:two". With no results the
        // selection stays empty.
        if (selectedRowId.isEmpty() && ! searchResults.empty())
        {
            selectedRowId = searchResults.front().entry.id;
            selectedDetails = searchResults.front().entry.info;
        }

        rebuildRoomRows();
        repaint();      // the details pane follows the selection
        return;
    }

    noMatchLabel.setVisible (false);
    searchResults.clear();
    // False sends no change message, so clearing the text does not start another filter run.
    searchField.setText ({}, false);     // also forgets the undo history

    // The next search starts without tags, just as it starts without text.
    for (auto& chip : tagChips)
        chip->setSelected (false);

    // With no bundle chosen, the loaded room's bundle is taken; if that is empty as well, the rows
    // are left as they are.
    if (selectedBundleId.isEmpty())
        selectedBundleId = Model::bundlePartOf (current.id);

    if (selectedBundleId.isNotEmpty())
        selectBundle (juce::String (selectedBundleId));
}

void RoomBrowserPopupContent::rebuildTagChips()
{
    tagChips.clear();
    // Sorted in a copy, since the shared catalogue is read-only; true ignores case.
    auto tags = catalogue->tags;
    tags.sort (true);

    for (const auto& tag : tags)
    {
        // Blank tags are skipped, but other tags go to their chips untrimmed, because filterRooms
        // compares tags exactly and a trimmed one could fail to match its rooms.
        if (tag.trim().isEmpty())
            continue;

        auto chip = std::make_unique<RoomBrowserWidgets::TagChip> (tag, scale);
        // The new state passed by the chip is not needed: the filter reads the state of the chips
        // through activeTags.
        chip->onToggle = [this] (bool) { applySearchFilter(); };
        tagArea.addAndMakeVisible (*chip);
        tagChips.push_back (std::move (chip));
    }

    layoutTagChips();
}

void RoomBrowserPopupContent::layoutTagChips()
{
    std::vector<int> widths;

    for (auto& chip : tagChips)
        widths.push_back (chip->getPreferredWidth());

    const auto layout = RoomBrowserLayout::layoutTagChips (widths, scale);

    // The widths were collected in chip order, so the rectangle at index i belongs to the chip at
    // index i.
    for (size_t i = 0; i < tagChips.size(); ++i)
        tagChips[i]->setBounds (layout.chips[i]);

    tagArea.setSize (layout.areaWidth, layout.areaHeight);
}

//==================================================================================================
void RoomBrowserPopupContent::showUserIRError (const juce::String& message)
{
    if (errorPanel == nullptr)
        return;

    // An empty message is replaced by a general one, so the dialog never opens without a text.
    errorPanel->setMessage (message.isNotEmpty() ? message : juce::String ("Unable to import this user IR."));
    // Must be set before resized(), which gives the blocker and the panel their bounds only while
    // this is true.
    errorShown = true;
    mouseBlocker.setVisible (true);
    errorPanel->setVisible (true);
    resized();
    repaint();
    // The order matters: the blocker goes over the rows and knobs, then the panel over the
    // blocker. The other way round, the blocker would cover the panel and take its clicks.
    mouseBlocker.toFront (false);
    errorPanel->toFront (true);
    errorPanel->grabKeyboardFocus();
}

// Reached from the panel's close action, from a click beside the panel and from Escape on the
// blocker. A second call finds errorShown false and does nothing. The panel is kept for the next
// error.
void RoomBrowserPopupContent::hideUserIRError()
{
    if (! errorShown)
        return;

    errorShown = false;
    mouseBlocker.setVisible (false);

    if (errorPanel != nullptr)
        errorPanel->setVisible (false);

    repaint();
}

//==================================================================================================
void RoomBrowserPopupContent::resized()
{
    // Also called directly when the status message, the search mode or the error dialog changes,
    // as the layout depends on them and not just on the size.
    const auto cells = RoomBrowserLayout::computeCells (getWidth(), getHeight(), scale, getStatusMessage().isNotEmpty());
    changeLibraryPathButton.setBounds (cells.changeLibraryPathButton);
    searchButton.setBounds (cells.searchButton);
    searchField.setBounds (cells.searchField);
    searchField.setVisible (searchMode);
    bundleViewport.setBounds (cells.bundleColumn);
    // Tags and bundles share the same column; the visibility set below makes sure that just one of
    // the two is seen.
    tagViewport.setBounds (cells.bundleColumn);
    layoutTagChips();
    bundleViewport.setVisible (! searchMode);
    tagViewport.setVisible (searchMode);
    roomViewport.setBounds (cells.roomColumn);

    if (searchMode && searchResults.empty())
        noMatchLabel.setBounds (0, 0, RoomBrowserLayout::roomRowWidth (scale, roomViewport.getScrollBarThickness()),
                                juce::jmax (roomViewport.getHeight(), px (120, scale)));

    if (errorShown)
    {
        mouseBlocker.setBounds (getLocalBounds());

        if (errorPanel != nullptr)
        {
            errorPanel->setScale (scale);
            errorPanel->setBounds (RoomBrowserLayout::errorPanelBounds (getWidth(), getHeight(), scale));
        }

        // Repeated on each layout so that the stacking holds, with the panel again raised after
        // the blocker.
        mouseBlocker.toFront (false);

        if (errorPanel != nullptr)
            errorPanel->toFront (true);
    }
}

void RoomBrowserPopupContent::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto status = getStatusMessage();
    // Uses the same inputs as resized(), so the painted lines and texts agree with the children's
    // positions.
    const auto cells = RoomBrowserLayout::computeCells (w, h, scale, status.isNotEmpty());
    // The left and middle columns keep their widths as long as there is room, and the details get
    // the rest. Taking the px numbers at face value, a width of 600 gives 142, 162 and 296, and a
    // width of 200 gives 142, 58 and 0, never a negative one.
    const auto c = juce::jmin (w, px (142, scale)), m = juce::jmin (w - c, px (162, scale)), d = w - c - m;
    const auto t = juce::jmin (h, px (24, scale)), pad = px (6, scale);

    g.setFont (makeMediumFont (18.0f * scale));
    g.setColour (Palette::textSecondary);

    // The bundle heading is left out during a search, when the column below it holds tags instead.
    if (! searchMode)
        drawLine1 (g, getUIString ("label.roomBrowser.headerBundles"), { pad, 0, juce::jmax (0, c - 2 * pad), t });

    drawLine1 (g, getUIString ("label.roomBrowser.headerRooms"), { c + pad, 0, juce::jmax (0, m - 2 * pad), t });
    drawLine1 (g, getUIString ("label.roomBrowser.headerDetails"), { c + m + pad, 0, juce::jmax (0, d - 2 * pad), t });

    g.setColour (RoomBrowserWidgets::separatorColour);
    const auto top = px (24, scale);
    g.drawHorizontalLine (top - 1, 0.0f, (float) w);
    g.drawVerticalLine (px (142, scale), (float) top, (float) cells.separatorBottom);
    g.drawVerticalLine (px (142, scale) + px (162, scale), (float) top, (float) cells.separatorBottom);

    paintDetails (g, cells.details);

    if (status.isNotEmpty())
    {
        g.setColour (Palette::errorColour.withAlpha ((juce::uint8) 0x26));
        g.fillRect (cells.statusBar);
        g.setColour (Palette::errorColour);
        // The glyphs carry no colour of their own and are drawn in the one set just before.
        statusMessageGlyphs (status, cells.statusText, scale).draw (g);
    }

    // Set again because the status branch may have left the error colour in place.
    g.setColour (RoomBrowserWidgets::separatorColour);
    g.drawHorizontalLine (cells.separatorBottom, 0.0f, (float) w);

    if (status.isNotEmpty())
        g.drawHorizontalLine (h - px (28, scale), 0.0f, (float) w);
}

void RoomBrowserPopupContent::paintDetails (juce::Graphics& g, juce::Rectangle<int> area)
{
    // A hovered row is previewed without changing the selection; when the mouse leaves, the
    // selected row's details return.
    const auto shownId = hoveredRowId.isNotEmpty() ? hoveredRowId : selectedRowId;

    if (isUserBundleShown())
        paintUserDetails (g, area, shownId);
    else
        paintCatalogueDetails (g, area, shownId);
}

void RoomBrowserPopupContent::paintCatalogueDetails (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& shownId)
{
    const auto line = px (22, scale);

    if (shownId.isEmpty())
    {
        g.setColour (Palette::textDisabled);
        g.setFont (makeFont (14.0f * scale));
        drawLine1 (g, getUIString ("label.roomBrowser.selectRoom"), area);
        return;
    }

    const auto* entry = catalogue->findRoom (shownId);
    // A room the catalogue does not hold counts as not yet checked, which leads to the "verifying"
    // text rather than to an error.
    const auto status = entry != nullptr ? entry->status : RoomFileStatus::Unverified;
    auto info = entry != nullptr ? entry->info : std::optional<RoomInfo>();

    // The remembered details belong to the selected row, so they fill in only while nothing is
    // hovered. Otherwise a hovered room without details would be shown with those of another room.
    if (! info.has_value() && hoveredRowId.isEmpty())
        info = selectedDetails;

    // Tested before the details, so a room whose details are known but whose file is missing or
    // damaged shows the problem and not its data.
    if (status == RoomFileStatus::Missing || status == RoomFileStatus::Damaged)
    {
        g.setColour (Palette::errorColour);
        g.setFont (makeFont (14.0f * scale));
        drawFitted (g, getUIString (status == RoomFileStatus::Missing ? "label.roomBrowser.roomFileMissing"
                                                                      : "label.roomBrowser.roomFileDamaged"), area, 4);
        return;
    }

    if (! info.has_value())
    {
        g.setColour (Palette::textDisabled);
        g.setFont (makeFont (14.0f * scale));
        drawLine1 (g, getUIString (status == RoomFileStatus::Unverified ? "label.roomBrowser.verifying"
                                                                        : "label.roomBrowser.loading"), area);
        return;
    }

    g.setColour (Palette::controlActive);
    g.setFont (makeFont (18.0f * scale));
    drawLine1 (g, info->displayName, take (area, line));
    take (area, px (2, scale));

    if (info->description.isNotEmpty())
    {
        // The description gets half of the remaining height, but at least three lines if they fit.
        // With a line of 22, a height of 200 gives 100, a height of 100 gives 66 instead of 50,
        // and a height of 40 gives 40. The inner minimum keeps the lower limit from exceeding the
        // upper one.
        const auto block = take (area, juce::jlimit (juce::jmin (3 * line, area.getHeight()), area.getHeight(), area.getHeight() / 2));
        RoomBrowserWidgets::drawWrappedText (g, info->description, makeMediumFont (18.0f * scale), Palette::textSecondary, block);
    }

    take (area, px (4, scale));

    if (! info->tags.isEmpty())
    {
        const auto chipHeight = px (18, scale), gap = px (4, scale), padding = px (6, scale);
        const auto font = makeFont (12.0f * scale);
        auto x = area.getX(), y = area.getY();
        g.setFont (font);

        for (auto tag : info->tags)
        {
            tag = tag.trim();

            if (tag.isEmpty())
                continue;

            // The text width is rounded up and gets padding on both sides: 41.3 with a padding of
            // 6 gives 42 + 12 = 54. The next line keeps very short tags from becoming too narrow
            // and long ones from leaving the pane.
            const auto natural = (int) std::ceil (font.getStringWidthFloat (tag)) + 2 * padding;
            const auto width = natural < px (24, scale) ? px (24, scale) : juce::jmin (natural, area.getWidth());

            // A chip that would cross the right edge starts a new row. With the area from 0 to
            // 200, x at 160 and a width of 54, the end would be 214, so it moves down. A chip as
            // wide as the whole area still fits at the left edge.
            if (x + width > area.getRight())
            {
                x = area.getX();
                y += chipHeight + gap;
            }

            const auto chip = juce::Rectangle<int> (x, y, width, chipHeight).toFloat();
            g.setColour (RoomBrowserWidgets::searchFieldBackground);
            g.fillRoundedRectangle (chip, 6.0f * scale);
            g.setColour (Palette::panelOutline.withAlpha ((juce::uint8) 0xb2));
            g.drawRoundedRectangle (chip, 6.0f * scale, juce::jmax (0.8f * scale, 1.0f));
            g.setColour (Palette::textSecondary);
            // The text area is inset by slightly less than the padding, so it is a little wider
            // than the measured text and rounding does not bring in an ellipsis.
            drawLine1 (g, tag, chip.toNearestInt().reduced (padding - px (2, scale), 0));
            x += width + gap;
        }

        // Moves the area below the last row of chips. The limit stops the top from passing the
        // bottom when the chips need more height than there is, and the rows below then get no
        // height.
        area.setTop (juce::jmin (area.getBottom(), y + chipHeight + padding));
    }

    const auto row = [&] (const juce::String& label, const juce::String& value)
    {
        // The area is captured by reference, so each call takes the next line down.
        auto r = take (area, line);
        const auto labelPart = r.removeFromLeft (juce::jmin (r.getWidth(), px (55, scale)));
        g.setFont (makeFont (18.0f * scale));
        g.setColour (Palette::textSecondary);
        drawLine1 (g, label, labelPart);
        g.setColour (Palette::textPrimary);
        drawLine1 (g, value, r);
    };

    // Lengths have one decimal and the decay time two: 12.34, 8 and 4.5 give "12.3 x 8.0 x 4.5 m".
    row ("Size", juce::String (info->roomSizeX, 1) + " x " + juce::String (info->roomSizeY, 1) + " x "
                 + juce::String (info->roomSizeZ, 1) + " m");
    row ("RT60", juce::String (info->decayTime, 2) + " s");
}

void RoomBrowserPopupContent::paintUserDetails (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& shownId)
{
    const auto line = px (22, scale);

    // The kind of row is read from its id. A file row shows name, path, status and type, the load
    // row a hint, and both go on to the warnings; for other ids a prompt is painted and the
    // function returns.
    if (shownId.startsWith (Model::userPathPrefix))
    {
        const auto path = shownId.substring ((int) std::strlen (Model::userPathPrefix));

        g.setColour (Palette::controlActive);
        g.setFont (makeFont (18.0f * scale));
        drawLine1 (g, Model::fileNameForDisplay (path), take (area, line));
        take (area, px (2, scale));
        g.setColour (Palette::textSecondary);
        g.setFont (makeFont (14.0f * scale));
        drawFitted (g, path, take (area, 2 * line), 2);
        take (area, px (4, scale));

        const auto row = [&] (const juce::String& label, const juce::String& value)
        {
            auto r = take (area, line);
            g.setColour (Palette::textSecondary);
            g.setFont (makeFont (14.0f * scale));
            drawLine1 (g, label, r.removeFromLeft (juce::jmin (r.getWidth(), px (55, scale))));
            g.setColour (Palette::textPrimary);
            g.setFont (makeFont (18.0f * scale));
            drawLine1 (g, value, r);
        };

        row (getUIString ("label.roomBrowser.status"), userIRFileStatusText (path));
        row (getUIString ("label.roomBrowser.type"), getUIString ("label.roomBrowser.userWavType"));
    }
    else if (shownId == Model::loadRowId)
    {
        g.setColour (Palette::textSecondary);
        g.setFont (makeFont (14.0f * scale));
        drawFitted (g, getUIString ("label.roomBrowser.loadUserIRHint"), take (area, 2 * line), 3);
    }
    else
    {
        g.setColour (Palette::textDisabled);
        g.setFont (makeFont (14.0f * scale));
        drawLine1 (g, getUIString ("label.roomBrowser.selectUserIR"), area);
        return;
    }

    const auto warnings = userIRWarnings();
    // Lays the warnings out in what is left of the area, asking for room for an extra text only
    // when there are more than two.
    const auto blocks = RoomBrowserLayout::userIRWarningBlocks (area, scale, warnings.size() > 2);
    g.setColour (RoomBrowserWidgets::userIRWarningColour);
    g.setFont (makeFont (RoomBrowserLayout::userIRWarningFontHeight * scale));

    // The loop runs over the blocks, so a warning without a block is not drawn.
    for (size_t i = 0; i < blocks.size(); ++i)
        drawFitted (g, warnings[(int) i], blocks[i].area, blocks[i].lines);
}

juce::String RoomBrowserPopupContent::userIRFileStatusText (const juce::String& path) const
{
    // A file the worker has not looked at yet is neither: it is being checked.
    const auto* file = catalogue->findUserIR (path);

    if (file == nullptr)
        return getUIString ("label.roomBrowser.verifying");

    // The answer is the one stored at the last read; painting does not touch the disk, which could
    // stall the window on a slow mount.
    return getUIString (file->available ? "label.roomBrowser.statusAvailable" : "label.roomBrowser.statusMissing");
}

juce::StringArray RoomBrowserPopupContent::userIRWarnings()
{
    // The strings contain named placeholders, filled here: the general text gets the manual
    // reference, itself a looked-up string, and the duration text gets 50 for minMs and 10 for
    // maxSec. Changing these numbers changes the wording alone.
    juce::StringArray texts {
        getUIString ("label.roomBrowser.userIRWarning.general",
                     { { "manualReference", getUIString ("label.roomBrowser.userIRWarning.manualReference") } }),
        getUIString ("label.roomBrowser.userIRWarning.duration", { { "minMs", "50" }, { "maxSec", "10" } }) };

    if (const auto other = getUIString ("label.roomBrowserIRWarning.other"); other.isNotEmpty())
        texts.add (other);

    return texts;
}

juce::GlyphArrangement RoomBrowserPopupContent::statusMessageGlyphs (const juce::String& message, juce::Rectangle<int> area,
                                                                    float scale)
{
    juce::GlyphArrangement glyphs;
    // Fits the message into at most two lines without squeezing the letters. The arrangement
    // depends on the arguments alone and needs no graphics context, so the layout can be worked
    // out apart from painting.
    glyphs.addFittedText (makeFont (14.0f * scale), message, (float) area.getX(), (float) area.getY(),
                          (float) area.getWidth(), (float) area.getHeight(), juce::Justification::centredLeft, 2, 1.0f);
    return glyphs;
}
