/*
 * Shows the entries of up to two diagnostic logs as one time-ordered list, with buttons to copy or
 * clear them. A timer compares the logs' change counts with the last ones seen; on a difference
 * rebuildRows() copies the entries, sorts them, measures the rows and sets the popup's size, and
 * the list scrolls to its end. Painting, hit testing and the menu anchor take their row heights
 * from one cache, filled by rowMetricsAt(). Expanded rows are remembered by a key that survives a
 * rebuild, not by index. The outer container paints the frame and passes its bounds to the
 * content.
 */
#include "ui_kit/NotificationPopup.h"

#include "ui_kit/Fonts.h"
#include "ui_kit/Palette.h"
#include "ui_kit/PixelRounding.h"

#include <algorithm>

namespace TessvaneDSP
{
juce::Colour notificationLevelColour (int level)
{
    switch (level)
    {
        case DiagnosticLog::info:    return Palette::controlActive;
        case DiagnosticLog::warning: return Palette::accentColour;
        case DiagnosticLog::error:   return Palette::errorColour;
        default:                     return Palette::textDisabled;
    }
}

namespace
{
    constexpr float messageLayoutMaxHeight = 1000.0f;

    juce::String levelName (int level)
    {
        // A level outside the three reads as Info here, while notificationLevelColour() gives it
        // the disabled text colour.
        switch (level)
        {
            case DiagnosticLog::warning: return "Warning";
            case DiagnosticLog::error:   return "Error";
            default:                     return "Info";
        }
    }

    // A missing log counts as 0 for good, so it never triggers a rebuild.
    int changeCountOf (const DiagnosticLog* log)
    {
        return log != nullptr ? log->changeCount : 0;
    }

    // Used both to count lines and to paint expanded rows, so at equal widths the counted lines
    // are the lines drawn.
    juce::TextLayout balancedMessageLayout (const juce::String& text, const juce::Font& font, float width)
    {
        juce::AttributedString attributed;
        attributed.setJustification (juce::Justification::centredLeft);
        attributed.setWordWrap (juce::AttributedString::byWord);
        attributed.append (text, font, juce::Colours::white);

        juce::TextLayout layout;
        layout.createLayoutWithBalancedLineLengths (attributed, juce::jmax (width, 1.0f), messageLayoutMaxHeight);
        return layout;
    }
}

//==============================================================================
NotificationPopupContent::NotificationPopupContent (DiagnosticLog* first, DiagnosticLog* second, float s)
    : firstLog (first), secondLog (second)
{
    scale = s;
    lastChangeCountFirst = changeCountOf (firstLog);
    lastChangeCountSecond = changeCountOf (secondLog);

    const auto buttonFill = Palette::panelBackground.brighter (0.15f);
    for (auto* button : { &clearAllButton, &copyAllButton })
    {
        button->setColour (juce::TextButton::buttonColourId, buttonFill);
        button->setColour (juce::TextButton::textColourOffId, Palette::textSecondary);
        addAndMakeVisible (*button);
    }

    clearAllButton.onClick = [this] { clearAll(); };
    copyAllButton.onClick = [this] { copyAll(); showCopiedFeedback(); };

    menuLookAndFeel.setColour (juce::PopupMenu::backgroundColourId, Palette::backgroundMain);
    menuLookAndFeel.setColour (juce::PopupMenu::textColourId, Palette::textPrimary);
    menuLookAndFeel.setColour (juce::PopupMenu::headerTextColourId, Palette::textSecondary);
    menuLookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::controlActive.withAlpha ((juce::uint8) 0x1a));
    menuLookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, Palette::textPrimary);

    // The row container is a member, so the viewport must not delete it; the destructor detaches
    // it before the members go.
    viewport.setViewedComponent (&rowContainer, false);
    viewport.setScrollBarsShown (true, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, Palette::controlInactive);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::backgroundColourId, Palette::panelOutline.withAlpha ((juce::uint8) 0x4c));
    addAndMakeVisible (viewport);

    rebuildRows();
    scrollToNewest();
    startTimer (pollIntervalMs);
}

NotificationPopupContent::~NotificationPopupContent()
{
    stopTimer();

    // An open menu uses menuLookAndFeel, which goes with this popup.
    if (menuOpen)
        juce::PopupMenu::dismissAllActiveMenus();

    viewport.setViewedComponent (nullptr, false);
}

juce::Font NotificationPopupContent::rowFont() const
{
    return makeFont (18.0f * scale);
}

int NotificationPopupContent::lineCountAt (const juce::String& text, float width) const
{
    return balancedMessageLayout (text, rowFont(), width).getNumLines();
}

//==============================================================================
void NotificationPopupContent::timerCallback()
{
    const auto first = changeCountOf (firstLog);
    const auto second = changeCountOf (secondLog);

    // An idle tick ends here, so the list is not scrolled away from where the user is reading.
    if (first == lastChangeCountFirst && second == lastChangeCountSecond)
        return;

    lastChangeCountFirst = first;
    lastChangeCountSecond = second;
    rebuildRows();
    scrollToNewest();
    resizeParentToFit();
}

void NotificationPopupContent::rebuildRows()
{
    rows.clear();

    const auto append = [this] (const DiagnosticLog* log, juce::int64 source) {
        if (log == nullptr)
            return;

        // The source goes into the high 32 bits of the key and the sequence into the low ones:
        // sequence 7 gives key 7 in the first log and 4294967303 in the second. The cast through
        // uint32 keeps a negative sequence from spilling into the source bits.
        for (const auto& e : log->entries)
            rows.push_back ({ e.sequence, e.level, e.message, e.category, e.timeMs,
                              (source << 32) | (juce::int64) (juce::uint32) e.sequence });
    };

    append (firstLog, 0);
    append (secondLog, 1);

    // Oldest first. Entries of the same millisecond go by key, so the first log's come before the
    // second's, and within a log the sequence decides.
    std::stable_sort (rows.begin(), rows.end(), [] (const Entry& a, const Entry& b) {
        return a.timeMs != b.timeMs ? a.timeMs < b.timeMs : a.sortKey < b.sortKey;
    });

    // Keys of entries that have left the logs are dropped, so the set does not grow without end.
    // erase() returns the next iterator, which keeps the loop valid while it removes.
    for (auto it = expandedKeys.begin(); it != expandedKeys.end();)
    {
        const auto key = *it;
        const auto stillThere = std::any_of (rows.begin(), rows.end(), [key] (const Entry& r) { return r.sortKey == key; });
        it = stillThere ? std::next (it) : expandedKeys.erase (it);
    }

    const auto s = scale;
    const auto popupWidth = truncateToInt (350.0f * s);
    const auto rowsWidth = popupWidth - 2;

    // The cache checks only width and row count, and toggling a row changes neither, so it must be
    // dropped by hand or the old heights would be used.
    cachedMetricsWidth = -1;
    // An empty list still gets one row's height, for the text paintRows() shows in it.
    totalHeight = rows.empty() ? truncateToInt (32.0f * s) : 0;
    for (const auto& m : rowMetricsAt (rowsWidth))
        totalHeight += m.height;

    rowContainer.setSize (rowsWidth, totalHeight);
    // At scale 1, three collapsed rows give 28 + 2 + 96 = 126. Ten rows need 320, are capped at
    // 250 and give 280; the rest is reached by scrolling.
    setSize (popupWidth, truncateToInt (28.0f * s) + 2 + juce::jmin (truncateToInt (250.0f * s), totalHeight));
    // setSize() calls resized() only when the size changes. From ten rows to eleven the popup
    // stays 280 high, yet the row container has to grow, so the call is made here.
    resized();
    repaint();
}

const std::vector<NotificationPopupContent::RowMetrics>& NotificationPopupContent::rowMetricsAt (int containerWidth) const
{
    if (containerWidth == cachedMetricsWidth && cachedMetrics.size() == rows.size())
        return cachedMetrics;

    const auto s = scale;
    const auto collapsed = truncateToInt (32.0f * s);
    const auto fontHeight = rowFont().getHeight();

    cachedMetrics.clear();
    for (const auto& row : rows)
    {
        // The room a collapsed message has without an arrow: at width 350 and scale 1, 350 - 126 =
        // 224. A message that needs more than one line there is expandable.
        const auto oneLineWidth = juce::jmax ((float) containerWidth - 126.0f * s, 80.0f * s);
        const auto expandable = lineCountAt (row.message, oneLineWidth) > 1;

        // A key can stay in the set while its row is not expandable at this width; the row is then
        // shown collapsed.
        if (! expandable || expandedKeys.count (row.sortKey) == 0)
        {
            cachedMetrics.push_back ({ collapsed, expandable });
            continue;
        }

        // The arrow takes another 16, leaving 208 in the same example. Three lines at a font
        // height of 18 give 3 * 18 + 10 = 64; the result is never less than a collapsed row.
        const auto expandedWidth = juce::jmax ((float) containerWidth - 142.0f * s, 80.0f * s);
        const auto lines = juce::jmax (lineCountAt (row.message, expandedWidth), 1);
        cachedMetrics.push_back ({ juce::jmax (collapsed, (int) std::ceil ((float) lines * fontHeight + 10.0f * s)), true });
    }

    cachedMetricsWidth = containerWidth;
    return cachedMetrics;
}

int NotificationPopupContent::getRowHeight (int rowIndex, int containerWidth) const
{
    if (! juce::isPositiveAndBelow (rowIndex, (int) rows.size()))
        return 0;

    return rowMetricsAt (containerWidth)[(size_t) rowIndex].height;
}

bool NotificationPopupContent::isRowExpandable (int rowIndex, int containerWidth) const
{
    if (! juce::isPositiveAndBelow (rowIndex, (int) rows.size()))
        return false;

    return rowMetricsAt (containerWidth)[(size_t) rowIndex].expandable;
}

int NotificationPopupContent::rowIndexAt (int y) const
{
    if (y < 0 || rows.empty())
        return -1;

    const auto& metrics = rowMetricsAt (rowContainer.getWidth());
    auto top = 0;

    for (size_t i = 0; i < metrics.size(); ++i)
    {
        // A row covers its top pixel but not the one after its end: with rows 32 high, y = 31 is
        // row 0 and y = 32 is row 1. Below the last row the answer is -1.
        if (y >= top && y < top + metrics[i].height)
            return (int) i;

        top += metrics[i].height;
    }

    return -1;
}

//==============================================================================
void NotificationPopupContent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // At 350 x 280 and scale 1 the list gets 252 and the button row 28. Copy All lies at x 4 and
    // Clear All at x 178, both 168 wide with 6 between; an odd pixel goes to Clear All.
    const auto rowHeight = juce::jmin (truncateToInt (28.0f * scale), h);
    const auto listHeight = h - rowHeight;
    const auto buttonHeight = juce::jmax (rowHeight - 4, 0);

    const auto inner = juce::jmax (w - 8, 0);
    const auto half = w - 8 > 0 ? (inner - 6) / 2 : -3;
    const auto first = juce::jmin (half, inner);
    const auto rest = inner - first;
    const auto gap = juce::jmin (6, rest);

    copyAllButton.setBounds (4, listHeight + 2, first, buttonHeight);
    clearAllButton.setBounds (4 + first + gap, listHeight + 2, rest - gap, buttonHeight);

    viewport.setBounds (0, 0, w, listHeight);
    // The viewport scrolls by moving this component, so its position is kept and only its size is
    // set.
    rowContainer.setBounds (rowContainer.getX(), rowContainer.getY(), w, totalHeight);
}

void NotificationPopupContent::scaleChanged()
{
    rebuildRows();
}

void NotificationPopupContent::scrollToNewest()
{
    // The newest row is last. With 320 of rows in a view of 252 the position is 68; shorter lists
    // stay at 0.
    viewport.setViewPosition (0, juce::jmax (totalHeight - viewport.getHeight(), 0));
}

void NotificationPopupContent::resizeParentToFit()
{
    // The container hands its bounds back to the content in its resized(); the size is then the
    // same, so the exchange ends there.
    if (auto* parent = getParentComponent())
        parent->setSize (getWidth(), getHeight());
}

void NotificationPopupContent::clearAll()
{
    for (auto* log : { firstLog, secondLog })
        if (log != nullptr)
            log->clear();

    // The remembered change counts stay, so the next tick rebuilds once more.
    rebuildRows();
    scrollToNewest();
    resizeParentToFit();
}

void NotificationPopupContent::copyAll()
{
    juce::StringArray lines;
    for (const auto& row : rows)
        lines.add (formatEntryLine (row));

    juce::SystemClipboard::copyTextToClipboard (lines.joinIntoString ("\n"));
}

void NotificationPopupContent::showCopiedFeedback()
{
    if (copyAllButton.getButtonText() != "Copied")
        copyAllButton.setButtonText ("Copied");

    // The popup may be closed before the delay ends; the safe pointer is then null.
    juce::Component::SafePointer<NotificationPopupContent> safeThis (this);
    juce::Timer::callAfterDelay (copiedFeedbackMs, [safeThis] {
        if (safeThis != nullptr)
            safeThis->copyAllButton.setButtonText ("Copy All");
    });
}

juce::String NotificationPopupContent::formatEntryLine (const Entry& row)
{
    // The pair is replaced first, so a Windows line end becomes one space, not two. A warning in
    // category net with a break in its text comes out as 14:05 [Warning] net: first second.
    const auto message = row.message.replace ("\r\n", " ").replace ("\n", " ").replace ("\r", " ").trim();

    return juce::Time (row.timeMs).formatted ("%H:%M") + " [" + levelName (row.level) + "] " + row.category
           + ": " + message;
}

void NotificationPopupContent::toggleRow (int rowIndex)
{
    if (! isRowExpandable (rowIndex, rowContainer.getWidth()))
        return;

    const auto key = rows[(size_t) rowIndex].sortKey;
    if (expandedKeys.count (key) > 0)
        expandedKeys.erase (key);
    else
        expandedKeys.insert (key);

    // Unlike a log change, a toggle puts the scroll position back, so the list does not jump to
    // its end.
    const auto viewY = viewport.getViewPositionY();
    rebuildRows();
    viewport.setViewPosition (0, viewY);
    resizeParentToFit();
}

//==============================================================================
juce::PopupMenu NotificationPopupContent::createRowMenu (int rowIndex) const
{
    juce::PopupMenu menu;
    // The item numbers are those showRowMenu() tests; a menu closed without a choice reports 0.
    menu.addItem (1, "Copy message", juce::isPositiveAndBelow (rowIndex, (int) rows.size()));
    menu.addItem (2, "Copy all notifications", ! rows.empty());
    return menu;
}

void NotificationPopupContent::showRowMenu (int rowIndex, const juce::MouseEvent& e)
{
    auto menu = createRowMenu (rowIndex);
    menuLookAndFeel.scale = scale;
    menu.setLookAndFeel (&menuLookAndFeel);

    const auto containerWidth = rowContainer.getWidth();
    juce::Point<int> anchor = e.getEventRelativeTo (&rowContainer).getPosition();

    // Over a row the menu opens near the row's right edge at half its height, not at the mouse: at
    // scale 1 and width 350, row 2 of rows 32 high gives x = 342 and y = 64 + 16 = 80.
    if (rowIndex >= 0 && containerWidth >= 1 && getRowHeight (rowIndex, containerWidth) >= 1)
    {
        auto top = 0;
        for (int i = 0; i < rowIndex; ++i)
            top += getRowHeight (i, containerWidth);

        anchor = { juce::jmax (containerWidth - juce::jmax (roundAwayFromZero (8.0f * scale), 4), 0),
                   top + getRowHeight (rowIndex, containerWidth) / 2 };
    }

    const auto screenArea = rowContainer.localAreaToGlobal (juce::Rectangle<int> (anchor.x, anchor.y, 1, 1));

    juce::Component::SafePointer<NotificationPopupContent> safeThis (this);
    menuOpen = true;
    // The screen area is set after the target component, because setting the component also sets
    // the area to that component's bounds.
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (&rowContainer)
                            .withTargetScreenArea (screenArea)
                            .withStandardItemHeight (juce::jmax (truncateToInt (28.0f * scale), 1)),
                        [safeThis, rowIndex] (int chosen) {
                            if (safeThis == nullptr)
                                return;

                            safeThis->menuOpen = false;

                            // The rows may have been rebuilt while the menu was open, so the index
                            // is checked again.
                            if (chosen == 1 && juce::isPositiveAndBelow (rowIndex, (int) safeThis->rows.size()))
                                juce::SystemClipboard::copyTextToClipboard (formatEntryLine (safeThis->rows[(size_t) rowIndex]));
                            else if (chosen == 2)
                            {
                                safeThis->copyAll();
                                safeThis->showCopiedFeedback();
                            }
                        });
}

//==============================================================================
void NotificationPopupContent::paintRows (juce::Graphics& g, int containerWidth)
{
    const auto s = scale;
    const auto W = (float) containerWidth;
    const auto font = rowFont();

    if (rows.empty())
    {
        g.setColour (Palette::textDisabled);
        g.setFont (font);
        g.drawText ("No notifications", rowContainer.getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    const auto metrics = rowMetricsAt (containerWidth);
    auto top = 0;

    // Columns at scale 1: level dot 6 to 12, time 18 to 54, category 58 to 118, message from 122,
    // and the last 16 for the arrow of an expandable row.
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto h = (float) metrics[i].height;
        const auto y = (float) top;
        const auto expandable = metrics[i].expandable;
        const auto expanded = expandable && expandedKeys.count (row.sortKey) > 0;

        g.setColour (Palette::backgroundMain);
        g.fillRect (0.0f, y, W, h);

        if ((int) i == hoveredRow)
        {
            g.setColour (Palette::controlActive.withAlpha ((juce::uint8) 0x1a));
            g.fillRect (2.0f * s, y + s, juce::jmax (0.0f, W - 4.0f * s), juce::jmax (0.0f, h - 2.0f * s));
        }

        if (W - 4.0f * s > 4.0f * s)
        {
            g.setColour (Palette::controlInactive.withAlpha ((juce::uint8) 0x33));
            g.fillRect (4.0f * s, y + h - 1.0f, W - 8.0f * s, 1.0f);
        }

        g.setColour (notificationLevelColour (row.level));
        g.fillEllipse (6.0f * s, y + h / 2.0f - 3.0f * s, 6.0f * s, 6.0f * s);

        g.setFont (font);
        g.setColour (Palette::textSecondary);
        // "HH:MM" is a little wider than its column in the kit's font; squeezed, it stays whole
        // instead of losing its last digit.
        g.drawFittedText (juce::Time (row.timeMs).formatted ("%H:%M"),
                          juce::Rectangle<float> (18.0f * s, y, 36.0f * s, h).toNearestInt(),
                          juce::Justification::centredLeft, 1, 0.6f);
        g.drawText (row.category, juce::Rectangle<float> (58.0f * s, y, 60.0f * s, h),
                    juce::Justification::centredLeft, true);

        // At width 350 and scale 1 this leaves 208 with an arrow and 224 without, the widths
        // rowMetricsAt() measures with, so an expanded message breaks into the lines its height
        // was made for.
        const auto arrowWidth = expandable ? 16.0f * s : 0.0f;
        const auto messageWidth = (int) juce::jmax (W - 122.0f * s - 4.0f * s - arrowWidth, 1.0f);
        const juce::Rectangle<int> messageBox (truncateToInt (122.0f * s), truncateToInt (y + 2.0f * s), messageWidth,
                                               truncateToInt (h - 4.0f * s));

        if (expanded)
        {
            balancedMessageLayout (row.message, font, (float) messageWidth).draw (g, messageBox.toFloat());
        }
        else
        {
            g.setColour (Palette::textPrimary);
            g.drawText (row.message, messageBox, juce::Justification::centredLeft, true);
        }

        if (expandable)
        {
            g.setColour (Palette::textSecondary.withAlpha ((juce::uint8) 0xcc));
            g.drawText (juce::String::charToString (expanded ? (juce::juce_wchar) 0x25b2 : (juce::juce_wchar) 0x25bc),
                        juce::Rectangle<float> (W - arrowWidth, y, arrowWidth, h), juce::Justification::centred, false);
        }

        top += metrics[i].height;
    }
}

void NotificationPopupContent::RowContainer::paint (juce::Graphics& g)
{
    owner.paintRows (g, getWidth());
}

void NotificationPopupContent::RowContainer::mouseDown (const juce::MouseEvent& e)
{
    const auto row = owner.rowIndexAt (e.y);

    // A right click below the last row still opens the menu, with its first item disabled, since
    // the index is then -1.
    if (e.mods.isRightButtonDown())
        owner.showRowMenu (row, e);
    else if (row >= 0)
        owner.toggleRow (row);
}

void NotificationPopupContent::RowContainer::mouseMove (const juce::MouseEvent& e)
{
    const auto row = owner.rowIndexAt (e.y);
    // Repaints only when the pointer reaches another row, not on every move.
    if (row == owner.hoveredRow)
        return;

    owner.hoveredRow = row;
    repaint();
}

void NotificationPopupContent::RowContainer::mouseExit (const juce::MouseEvent&)
{
    if (owner.hoveredRow == -1)
        return;

    owner.hoveredRow = -1;
    repaint();
}

//==============================================================================
NotificationPopupContainer::NotificationPopupContainer (DiagnosticLog* firstLog, DiagnosticLog* secondLog, float scale)
    : content (firstLog, secondLog, scale)
{
    addAndMakeVisible (content);
    setSize (content.getWidth(), content.getHeight());
}

void NotificationPopupContainer::resized()
{
    content.setBounds (getLocalBounds());
}

void NotificationPopupContainer::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (Palette::backgroundMain);
    g.fillRoundedRectangle (bounds, 4.0f);

    g.setColour (Palette::controlInactive.withAlpha ((juce::uint8) 0x4c));
    // Half a pixel in, the one-pixel outline falls on whole pixels instead of being blurred over
    // two.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                            juce::jmax (0.0f, bounds.getHeight() - 1.0f), 4.0f, 1.0f);
}
} // namespace TessvaneDSP
