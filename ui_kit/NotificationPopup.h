#pragma once

#include "core/DiagnosticLog.h"
#include "ui_kit/TessvaneDSPComponent.h"
#include "ui_kit/TessvaneDSPLookAndFeel.h"

#include <set>
#include <vector>

namespace TessvaneDSP
{
/** The colour of a notification level (info, warning, error; any other level greyed). */
juce::Colour notificationLevelColour (int level);

/** The list of all notifications of two logs, merged and ordered by time (oldest at the top),
    with level dot, time, category and message. A message too long for one line expands in place
    on a click. "Copy All" and "Clear All" work on every row; a right-click copies one row or all.
    The list follows the logs by polling their change counters four times a second.

    The owner passes the process-wide log first and the processor's second. Message thread only;
    the logs are read without locks and are written here only by "Clear All". */
class NotificationPopupContent : public juce::Component,
                                 public TessvaneDSPComponent,
                                 public juce::Timer
{
public:
    static constexpr int pollIntervalMs = 250;
    static constexpr int copiedFeedbackMs = 1200;

    /** One row, copied from a log entry. sortKey = (source << 32) | sequence, source 0 for the
        first log and 1 for the second; it names the row across rebuilds. */
    struct Entry
    {
        int sequence = 0;
        int level = 0;
        juce::String message;
        juce::String category;
        juce::int64 timeMs = 0;
        juce::int64 sortKey = 0;
    };

    /** Either log may be null (it counts as empty). The popup sizes itself here. */
    NotificationPopupContent (DiagnosticLog* firstLog, DiagnosticLog* secondLog, float scale);
    ~NotificationPopupContent() override;

    void timerCallback() override;
    void resized() override;
    void scaleChanged() override;

    /** Empties both logs (sequence numbers keep counting) and shows the empty list. */
    void clearAll();

    /** Every row's line, joined by newlines, onto the system clipboard. */
    void copyAll();

    /** "Copied" on the Copy All button for a moment. */
    void showCopiedFeedback();

    /** "HH:MM [Level] Category: message", line breaks in the message turned into spaces. */
    static juce::String formatEntryLine (const Entry& row);

    const std::vector<Entry>& getRows() const noexcept { return rows; }
    int getTotalHeight() const noexcept                 { return totalHeight; }
    int getHoveredRow() const noexcept                  { return hoveredRow; }
    bool isExpanded (juce::int64 sortKey) const         { return expandedKeys.count (sortKey) > 0; }

    /** Height of a row laid out in a container this wide. */
    int getRowHeight (int rowIndex, int containerWidth) const;

    /** Whether the row's message needs more than one line at this container width. */
    bool isRowExpandable (int rowIndex, int containerWidth) const;

    /** The row at a y position in row-container coordinates; -1 for none. */
    int rowIndexAt (int y) const;

    /** The right-click menu for a row (-1: below the rows). */
    juce::PopupMenu createRowMenu (int rowIndex) const;

    /** Expands or collapses an expandable row, keeping the scroll position. */
    void toggleRow (int rowIndex);

    juce::Viewport& getViewport() noexcept            { return viewport; }
    juce::Component& getRowContainer() noexcept       { return rowContainer; }
    juce::TextButton& getCopyAllButton() noexcept     { return copyAllButton; }
    juce::TextButton& getClearAllButton() noexcept    { return clearAllButton; }

private:
    class RowContainer : public juce::Component
    {
    public:
        explicit RowContainer (NotificationPopupContent& ownerToUse) : owner (ownerToUse) {}

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;

    private:
        NotificationPopupContent& owner;
    };

    void rebuildRows();
    void scrollToNewest();
    void resizeParentToFit();
    void paintRows (juce::Graphics&, int containerWidth);
    void showRowMenu (int rowIndex, const juce::MouseEvent&);
    int lineCountAt (const juce::String& text, float width) const;
    juce::Font rowFont() const;

    struct RowMetrics
    {
        int height = 0;
        bool expandable = false;
    };

    /** Row heights at one container width, kept until the rows or the width change. */
    const std::vector<RowMetrics>& rowMetricsAt (int containerWidth) const;

    DiagnosticLog* firstLog;
    DiagnosticLog* secondLog;
    std::vector<Entry> rows;
    std::set<juce::int64> expandedKeys;
    juce::TextButton clearAllButton { "Clear All" };
    juce::TextButton copyAllButton { "Copy All" };
    TessvaneDSPLookAndFeel menuLookAndFeel;
    juce::Viewport viewport;
    RowContainer rowContainer { *this };
    int totalHeight = 0;
    int hoveredRow = -1;
    int lastChangeCountFirst = 0, lastChangeCountSecond = 0;
    bool menuOpen = false;

    mutable std::vector<RowMetrics> cachedMetrics;
    mutable int cachedMetricsWidth = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationPopupContent)
};

/** The framed component the footer shows: owns one popup and follows its size. */
class NotificationPopupContainer : public juce::Component
{
public:
    NotificationPopupContainer (DiagnosticLog* firstLog, DiagnosticLog* secondLog, float scale);

    NotificationPopupContent& getContent() noexcept { return content; }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    NotificationPopupContent content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationPopupContainer)
};
} // namespace TessvaneDSP
