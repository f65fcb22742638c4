/*
 * Pins how the diagnostic log numbers, bounds, filters and counts its entries. Sequence numbers
 * start at 1 and go on across dropped entries and clearing, so a number is not used twice, while a
 * separate counter moves on with each add, clear and category removal. The tests read the log's
 * fields directly, and each builds its own log.
 */
#include "core/DiagnosticLog.h"

#include <gtest/gtest.h>

namespace
{
    DiagnosticLog makeLogWith (std::initializer_list<std::pair<int, const char*>> levelsAndCategories)
    {
        DiagnosticLog log;
        int index = 0;

        // The running index keeps the messages distinct; the levels are plain ints, 0 for info and
        // 1 for warning.
        for (auto& [level, category] : levelsAndCategories)
            log.add (level, "message " + juce::String (index++), category);

        return log;
    }
}

TEST (DiagnosticLog, CapsAtFiftyEntriesKeepingTheNewest)
{
    DiagnosticLog log;
    EXPECT_EQ (log.nextSequence, 1);

    for (int i = 0; i < 60; ++i)
        log.add (DiagnosticLog::info, "entry", "System");

    ASSERT_EQ (log.entries.size(), 50u);
    // Of 60 entries the oldest ten, 1 to 10, have gone, so 11 is in front.
    EXPECT_EQ (log.entries.front().sequence, 11);
    EXPECT_EQ (log.entries.back().sequence, 60);
    EXPECT_EQ (log.changeCount, 60);
}

TEST (DiagnosticLog, ClearKeepsCountingSequenceNumbers)
{
    DiagnosticLog log;

    for (int i = 0; i < 60; ++i)
        log.add (DiagnosticLog::info, "entry", "System");

    log.clear();
    EXPECT_TRUE (log.entries.empty());
    // Clearing counts as one change however many entries it drops: 60 adds and one clear.
    EXPECT_EQ (log.changeCount, 61);

    log.add (DiagnosticLog::warning, "after clear", "RoomLoad");
    EXPECT_EQ (log.entries.back().sequence, 61);
}

TEST (DiagnosticLog, EntryRecordsLevelTextCategoryAndWallClock)
{
    DiagnosticLog log;
    const auto before = juce::Time::currentTimeMillis();
    log.add (DiagnosticLog::error, "Room failed", "RoomLoad");
    const auto& entry = log.entries.back();

    EXPECT_EQ (entry.level, DiagnosticLog::error);
    EXPECT_EQ (entry.message, "Room failed");
    EXPECT_EQ (entry.category, "RoomLoad");
    // Two clock readings bracket the entry's time, as its exact value cannot be known.
    EXPECT_GE (entry.timeMs, before);
    EXPECT_LE (entry.timeMs, juce::Time::currentTimeMillis());
}

TEST (DiagnosticLog, RemoveCategoryIsExactStableAndAlwaysCountsAChange)
{
    auto log = makeLogWith ({ { 0, "System" }, { 1, "system" }, { 1, "RoomLoad" }, { 0, "System" }, { 2, "Sync" } });
    const auto changesBefore = log.changeCount;

    log.removeCategory ("System");

    // Entries 1 and 4 go; "system" stays because case matters, and the survivors keep their
    // numbers and order.
    ASSERT_EQ (log.entries.size(), 3u);
    EXPECT_EQ (log.entries[0].category, "system");
    EXPECT_EQ (log.entries[0].sequence, 2);
    EXPECT_EQ (log.entries[1].sequence, 3);
    EXPECT_EQ (log.entries[2].sequence, 5);
    EXPECT_EQ (log.changeCount, changesBefore + 1);

    log.removeCategory ("NoSuchCategory");
    EXPECT_EQ (log.entries.size(), 3u);
    // Removing nothing still moves the counter.
    EXPECT_EQ (log.changeCount, changesBefore + 2);
}

TEST (DiagnosticLog, CountsEntriesByLevel)
{
    auto log = makeLogWith ({ { 1, "Sync" }, { 1, "Sync" }, { 0, "System" } });

    EXPECT_EQ (log.countEntriesWithLevel (DiagnosticLog::warning), 2);
    EXPECT_EQ (log.countEntriesWithLevel (DiagnosticLog::info), 1);
    EXPECT_EQ (log.countEntriesWithLevel (DiagnosticLog::error), 0);
    EXPECT_EQ (DiagnosticLog().countEntriesWithLevel (DiagnosticLog::error), 0);
}
