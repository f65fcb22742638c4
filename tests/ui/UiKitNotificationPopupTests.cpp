/*
 * Checks the notification popup, which merges two diagnostic logs into one list of rows with
 * buttons to copy and clear them. The popup learns of new entries by polling on a timer, so a test
 * either calls timerCallback itself or pumps messages until the rows appear. Rows expand on a
 * click, and the popup and its container resize to follow the list up to a limit. Entries get
 * fixed times and the mouse events are synthetic, which keeps order, heights and pixels
 * predictable; clipboard and menu tests use the real system services.
 */
#include "tests/support/TestEnvironment.h"
#include "tests/ui/SyntheticMouse.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/NotificationPopup.h"
#include "ui_kit/Palette.h"

#include <gtest/gtest.h>

using namespace TessvaneDSP;

namespace
{
    using Row = NotificationPopupContent::Entry;

    // Long enough to need more than one line at the popup's normal width, which the expansion test
    // depends on.
    const juce::String longMessage ("The room 'Kilnhouse' appears to be damaged - see Help/Rooms; run the installer "
                                    "again to restore the included bundles and their room files");

    // The log stamps its own time on add, so the time is overwritten afterwards. This gives tests
    // control over the order of rows, including ties, and works because the new entry is the last
    // one.
    void addEntry (DiagnosticLog& log, int level, const juce::String& message, juce::int64 timeMs,
                   const juce::String& category = "RoomLoad")
    {
        log.add (level, message, category);
        log.entries.back().timeMs = timeMs;
    }

    /** Lines of a message at a width, measured the way the popup does. */
    int linesAt (const juce::String& message, float width)
    {
        juce::AttributedString text;
        text.setJustification (juce::Justification::centredLeft);
        text.setWordWrap (juce::AttributedString::byWord);
        text.append (message, makeFont (18.0f), juce::Colours::white);
        juce::TextLayout layout;
        layout.createLayoutWithBalancedLineLengths (text, width, 1000.0f);
        return layout.getNumLines();
    }

    // Counts modal components of whatever kind, so it means a menu only as long as nothing else
    // modal is open.
    bool anyMenuOpen()
    {
        return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
    }

    // Gives one flag for each item at the top level of the menu, in menu order; submenus are not
    // entered. next() has to succeed before getItem() may be read, so the loop calls it first.
    std::vector<bool> enabledItems (const juce::PopupMenu& menu)
    {
        std::vector<bool> enabled;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            enabled.push_back (it.getItem().isEnabled);
        return enabled;
    }
}

TEST (UiKitNotificationPopup, EmptyLogsShowNoNotificationsAtTheMinimumSize)
{
    struct Case { float scale; int width, height; };

    // The height is a 28-pixel button row and a 32-pixel list, both scaled, plus 2 unscaled
    // pixels: 62 at scale 1, 56 + 64 + 2 = 122 at scale 2, and 35 + 40 + 2 = 77 at 1.25. Widths
    // are cut to whole pixels, so 437.5 becomes 437.
    for (const auto& c : { Case { 1.0f, 350, 62 }, Case { 2.0f, 700, 122 }, Case { 1.25f, 437, 77 } })
    {
        DiagnosticLog first, second;
        NotificationPopupContainer container (&first, &second, c.scale);
        auto& popup = container.getContent();

        EXPECT_TRUE (popup.getRows().empty());
        EXPECT_EQ (popup.getTotalHeight(), (int) (32.0f * c.scale));
        EXPECT_EQ (popup.getWidth(), c.width) << c.scale;
        EXPECT_EQ (popup.getHeight(), c.height) << c.scale;
        EXPECT_EQ (container.getBounds(), popup.getBounds());
        // The empty list is still 32 pixels high, but y 5 belongs to no row.
        EXPECT_EQ (popup.rowIndexAt (5), -1);
    }

    // Missing logs count as empty ones that never change.
    NotificationPopupContent popup (nullptr, nullptr, 1.0f);
    // Called directly in place of waiting for the timer. With both logs null it must find no
    // change and leave the size alone.
    popup.timerCallback();
    EXPECT_TRUE (popup.getRows().empty());
    EXPECT_EQ (popup.getHeight(), 62);

    // "No notifications" is drawn in the disabled text colour in the middle of the list.
    juce::Image image (juce::Image::ARGB, 350, 32, true);
    juce::Graphics g (image);
    popup.getRowContainer().paintEntireComponent (g, true);
    auto sawText = false;
    // The image starts out transparent, so a pixel with some alpha on the middle line, y 16, can
    // come only from the drawn text.
    for (int x = 100; x < 250; ++x)
        sawText = sawText || image.getPixelAt (x, 16).getAlpha() > 0;
    EXPECT_TRUE (sawText);
}

TEST (UiKitNotificationPopup, ButtonsSplitTheBottomRow)
{
    DiagnosticLog log;
    NotificationPopupContent popup (&log, nullptr, 1.0f);
    const auto listHeight = popup.getHeight() - 28;

    // Across 350 pixels: 4 of margin, 168 of button, a gap of 6, 168 of button and 4 of margin.
    // The buttons start 2 pixels below the list and end 2 above the popup's bottom edge.
    EXPECT_EQ (popup.getCopyAllButton().getBounds(), juce::Rectangle<int> (4, listHeight + 2, 168, 24));
    EXPECT_EQ (popup.getClearAllButton().getBounds(), juce::Rectangle<int> (178, listHeight + 2, 168, 24));
    EXPECT_EQ (popup.getViewport().getBounds(), juce::Rectangle<int> (0, 0, 350, listHeight));
    EXPECT_EQ (popup.getCopyAllButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff273037));
}

TEST (UiKitNotificationPopup, RowsMergeBothLogsByTimeFirstLogFirstAtEqualTimes)
{
    // Added out of time order and with three entries at 300, so both the sort by time and the rule
    // for ties are put to the test.
    DiagnosticLog first, second;
    addEntry (first, 0, "f1 at 300", 300);
    addEntry (second, 1, "s1 at 200", 200);
    addEntry (second, 2, "s2 at 300", 300);
    addEntry (first, 1, "f2 at 300", 300);
    addEntry (first, 0, "f3 at 100", 100);

    NotificationPopupContent popup (&first, &second, 1.0f);

    std::vector<juce::String> order;
    for (const auto& row : popup.getRows())
        order.push_back (row.message);

    // At 300 the first log's two entries come before the second's, and within one log the order of
    // adding is kept.
    EXPECT_EQ (order, (std::vector<juce::String> { "f3 at 100", "s1 at 200", "f1 at 300", "f2 at 300", "s2 at 300" }));
    // The key holds the log's index in the upper 32 bits and the entry's sequence number in the
    // lower ones. This is the second log, index 1, and its second entry, sequence 2, so equal
    // numbers in the two logs do not clash.
    EXPECT_EQ (popup.getRows()[4].sortKey, (juce::int64 (1) << 32) | 2);
}

TEST (UiKitNotificationPopup, LongMessagesExpandInPlaceAndShortOnesIgnoreClicks)
{
    DiagnosticLog log;
    addEntry (log, 1, "Short", 100);
    addEntry (log, 2, longMessage, 200);
    NotificationPopupContainer container (&log, nullptr, 1.0f);
    auto& popup = container.getContent();
    auto& rows = popup.getRowContainer();
    const auto width = rows.getWidth();
    ASSERT_EQ (width, 350);

    EXPECT_FALSE (popup.isRowExpandable (0, width));
    EXPECT_TRUE (popup.isRowExpandable (1, width));
    EXPECT_EQ (popup.getRowHeight (0, width), 32);
    EXPECT_EQ (popup.getRowHeight (1, width), 32);

    // A click on the short row does nothing.
    rows.mouseDown (mouseAt (rows, { 200, 10 }));
    EXPECT_FALSE (popup.isExpanded (popup.getRows()[0].sortKey));

    // Rows are 32 pixels high while collapsed, so y 40 lies in the second one.
    rows.mouseDown (mouseAt (rows, { 200, 40 }));
    ASSERT_TRUE (popup.isExpanded (popup.getRows()[1].sortKey));

    // Laid out 16 px narrower than the one-line test: 350 - 142 pixels.
    const auto lines = juce::jmax (linesAt (longMessage, 350.0f - 142.0f), 1);
    // Guards the rest of the test: a message that fitted on one line would have nothing to expand.
    ASSERT_GT (lines, 1);
    // Each line adds 18 pixels on top of 10 of padding, and a row is never lower than 32: two
    // lines make 46, three make 64.
    const auto expanded = juce::jmax (32, (int) std::ceil ((float) lines * 18.0f + 10.0f));
    EXPECT_EQ (popup.getRowHeight (1, width), expanded);
    // The row's last pixel still counts as part of it and the next one is already below the list,
    // so the hit test uses the expanded height.
    EXPECT_EQ (popup.rowIndexAt (32 + expanded - 1), 1);
    EXPECT_EQ (popup.rowIndexAt (32 + expanded), -1);

    // The popup and its container follow; the list scrolls from about eight rows on.
    EXPECT_EQ (popup.getHeight(), 28 + 2 + juce::jmin (250, popup.getTotalHeight()));
    EXPECT_EQ (container.getHeight(), popup.getHeight());

    rows.mouseDown (mouseAt (rows, { 200, 40 }));
    EXPECT_FALSE (popup.isExpanded (popup.getRows()[1].sortKey));
    // Collapsed again, the two rows take 2 x 32 pixels.
    EXPECT_EQ (popup.getTotalHeight(), 64);

    // An expansion lasts while its row exists.
    rows.mouseDown (mouseAt (rows, { 200, 40 }));
    // Kept as a key because a row's index may shift when entries arrive, while its key stays with
    // the entry.
    const auto key = popup.getRows()[1].sortKey;
    addEntry (log, 0, "Newer", 300);
    popup.timerCallback();
    EXPECT_TRUE (popup.isExpanded (key));
    log.clear();
    // The poll after clearing drops the expansion together with its row.
    popup.timerCallback();
    EXPECT_FALSE (popup.isExpanded (key));
}

TEST (UiKitNotificationPopup, PixelsShowDotTimeAndHover)
{
    DiagnosticLog first, second;
    addEntry (first, 0, "Info", 100);
    addEntry (first, 1, "Warning", 200);
    addEntry (second, 2, "Error", 300);
    addEntry (second, 5, "Odd level", 400);
    // The odd level, 5, is last by time. At scale 2 a row is 64 pixels high, so row i starts at 64
    // x i.
    NotificationPopupContent popup (&first, &second, 2.0f);
    auto& rows = popup.getRowContainer();

    rows.mouseMove (mouseAt (rows, { 300, 64 + 10 }));
    EXPECT_EQ (popup.getHoveredRow(), 1);

    juce::Image image (juce::Image::ARGB, rows.getWidth(), rows.getHeight(), true);
    {
        // The block ends the drawing context before the image's pixels are read.
        juce::Graphics g (image);
        rows.paintEntireComponent (g, true);
    }

    // In row order for levels 0, 1, 2 and 5; a level outside the known three gets the disabled
    // text colour.
    const juce::Colour dots[] = { Palette::controlActive, Palette::accentColour, Palette::errorColour, Palette::textDisabled };
    for (int i = 0; i < 4; ++i)
    {
        const auto top = 64 * i;   // collapsed rows are trunc(32 x 2) high
        EXPECT_EQ (image.getPixelAt (18, top + 32), dots[i]) << i;
        // Only the hovered row, index 1, is tinted, with the active colour at alpha 0x1a, 26 of
        // 255 or about 10 %. The probe sits near the right edge, away from dot and text.
        const auto expected = i == 1 ? Palette::backgroundMain.overlaidWith (Palette::controlActive.withAlpha ((juce::uint8) 0x1a))
                                     : Palette::backgroundMain;
        const auto actual = image.getPixelAt (rows.getWidth() - 8, top + 10);
        EXPECT_NEAR (actual.getRed(), expected.getRed(), 1) << i;
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 1) << i;
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 1) << i;
    }

    rows.mouseExit (mouseAt (rows, { -5, -5 }));
    EXPECT_EQ (popup.getHoveredRow(), -1);
}

TEST (UiKitNotificationPopup, FormattedLinesNameTimeLevelCategoryAndFlattenLineBreaks)
{
    // Months count from 0 in juce::Time, so this is a day in May. Building and formatting both use
    // local time, so the result is 07:05 in whatever time zone the test runs.
    const auto time = juce::Time (2024, 4, 9, 7, 5).toMilliseconds();
    const auto hhmm = juce::Time (time).formatted ("%H:%M");
    ASSERT_EQ (hhmm, "07:05");

    struct Case { int level; const char* message; const char* line; };
    // A "\r\n" pair becomes one space, not two, and blanks at the ends are trimmed. An unknown
    // level such as 9 is named Info here, although its dot has the disabled colour.
    for (const auto& c : { Case { 0, "Ready", "07:05 [Info] Sync: Ready" },
                           Case { 1, "a\r\nb\nc\rd", "07:05 [Warning] Sync: a b c d" },
                           Case { 2, "  padded \n", "07:05 [Error] Sync: padded" },
                           Case { 9, "Odd", "07:05 [Info] Sync: Odd" } })
    {
        Row row;
        row.level = c.level;
        row.message = c.message;
        row.category = "Sync";
        row.timeMs = time;
        EXPECT_EQ (NotificationPopupContent::formatEntryLine (row), c.line) << c.message;
    }
}

TEST (UiKitNotificationPopup, CopyAllPutsEveryLineOnTheClipboardAndSaysCopied)
{
    DiagnosticLog first, second;
    addEntry (first, 0, "one", 100, "System");
    addEntry (second, 1, "two\nlines", 200, "RoomLoad");
    NotificationPopupContent popup (&first, &second, 1.0f);

    popup.getCopyAllButton().triggerClick();
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return popup.getCopyAllButton().getButtonText() == "Copied"; }, 1000));

    // Lines are joined by a single line break with none after the last. The message's own break
    // has become a space, so each entry stays on one line.
    const auto expected = NotificationPopupContent::formatEntryLine (popup.getRows()[0]) + "\n"
                          + NotificationPopupContent::formatEntryLine (popup.getRows()[1]);
    // This reads the system clipboard, so running the test replaces what was there.
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), expected);
    EXPECT_TRUE (expected.endsWith ("[Warning] RoomLoad: two lines"));

    // The label is only a short notice and returns to its first text by itself after some time in
    // the message loop.
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return popup.getCopyAllButton().getButtonText() == "Copy All"; }, 3000));
}

TEST (UiKitNotificationPopup, ClearAllEmptiesBothLogsAndSequencesContinue)
{
    DiagnosticLog first, second;
    addEntry (first, 0, "one", 100);
    addEntry (second, 2, "two", 200);
    addEntry (second, 2, "three", 300);
    NotificationPopupContainer container (&first, &second, 1.0f);
    auto& popup = container.getContent();
    ASSERT_EQ (popup.getRows().size(), 3u);
    // Makes the container taller than its content on purpose, so the later check of 62 shows that
    // clearing really resizes it.
    container.setSize (350, 400);

    popup.getClearAllButton().triggerClick();
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return popup.getRows().empty(); }, 1000));
    EXPECT_TRUE (first.entries.empty());
    EXPECT_TRUE (second.entries.empty());
    EXPECT_EQ (popup.getHeight(), 62);
    EXPECT_EQ (container.getHeight(), 62);

    first.add (1, "after", "Sync");
    // The first log had one entry, number 1. Clearing does not restart the count, so the next is 2
    // and sort keys are not used again.
    EXPECT_EQ (first.entries.back().sequence, 2);
    popup.timerCallback();
    ASSERT_EQ (popup.getRows().size(), 1u);
    EXPECT_EQ (popup.getRows()[0].sequence, 2);
}

TEST (UiKitNotificationPopup, FollowsTheLogsAndScrollsToTheNewest)
{
    DiagnosticLog log;
    NotificationPopupContainer container (&log, nullptr, 1.0f);
    auto& popup = container.getContent();

    for (int i = 0; i < 12; ++i)
        addEntry (log, i % 3, "Entry " + juce::String (i), 100 + i);

    // No messages have run since the entries were added, so the timer has had no chance to fire.
    EXPECT_TRUE (popup.getRows().empty()) << "nothing happens between polls";
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return popup.getRows().size() == 12; }, 2000));

    EXPECT_EQ (popup.getTotalHeight(), 12 * 32);
    // Twelve rows need 384 pixels, but the list part is limited to 250, so the popup stays at 280.
    EXPECT_EQ (popup.getHeight(), 28 + 2 + 250);
    EXPECT_EQ (container.getHeight(), popup.getHeight());
    EXPECT_EQ (popup.getViewport().getHeight(), 280 - 28);
    // The view sits at the bottom to show the newest row: 384 pixels of rows less the 252 visible
    // ones puts its top at 132.
    EXPECT_EQ (popup.getViewport().getViewPositionY(), 12 * 32 - (280 - 28));
}

TEST (UiKitNotificationPopup, RightClickMenuOffersWhatTheRowAllows)
{
    DiagnosticLog log;
    NotificationPopupContent empty (&log, nullptr, 1.0f);
    // The first item needs a row under the mouse and the second needs entries in a log. With an
    // empty log and row -1 both are disabled.
    EXPECT_EQ (enabledItems (empty.createRowMenu (-1)), (std::vector<bool> { false, false }));

    addEntry (log, 1, "Warning", 100);
    NotificationPopupContent popup (&log, nullptr, 1.0f);
    EXPECT_EQ (enabledItems (popup.createRowMenu (0)), (std::vector<bool> { true, true }));
    EXPECT_EQ (enabledItems (popup.createRowMenu (-1)), (std::vector<bool> { false, true }));
    EXPECT_EQ (popup.rowIndexAt (40), -1) << "below the last row";

    // The menu opens, and closing the popup with it open is safe.
    auto* owner = new NotificationPopupContent (&log, nullptr, 1.0f);
    owner->setTopLeftPosition (100, 100);
    owner->addToDesktop (0);
    owner->setVisible (true);
    auto& rows = owner->getRowContainer();
    rows.mouseDown (mouseAt (rows, { 100, 10 }, 1, false, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    // The menu appears in a later turn of the message loop, so the test waits for it before
    // deleting the popup.
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([] { return anyMenuOpen(); }, 2000));
    delete owner;
    // The menu may take some turns to close after its owner has gone. The wait's own result is not
    // used; the check below decides.
    TestEnvironment::pumpMessagesUntil ([] { return ! anyMenuOpen(); }, 2000);
    EXPECT_FALSE (anyMenuOpen());
}
