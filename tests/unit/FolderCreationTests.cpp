#include "core/FolderCreation.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Makers racing for the same folders (an instance's library copy and its first saved setting,
// two programs starting at once) each find them made: none reports a failure because another
// made a parent first.
TEST (FolderCreation, MakersRacingForTheSameFoldersAllSucceed)
{
    const auto base = TestEnvironment::getHome().getChildFile ("racing");
    constexpr int makers = 8;

    for (int round = 0; round < 200; ++round)
    {
        const auto root = base.getChildFile (juce::String (round));
        std::atomic<int> ready { 0 }, failures { 0 };
        std::vector<std::thread> threads;

        for (int i = 0; i < makers; ++i)
            threads.emplace_back ([&, i]
            {
                // Each a different leaf below the same new parents, as the copy and the settings.
                const auto folder = root.getChildFile ("TessvaneDSP").getChildFile ("Lumisca").getChildFile ("leaf" + juce::String (i % 2));
                ++ready;

                while (ready.load() < makers) {}

                if (FolderCreation::make (folder).failed() || ! folder.isDirectory())
                    ++failures;
            });

        for (auto& t : threads)
            t.join();

        ASSERT_EQ (failures.load(), 0) << "round " << round;
    }

    base.deleteRecursively();
}

TEST (FolderCreation, WhatCannotBeAFolderFailsWithAReason)
{
    const auto base = TestEnvironment::getHome().getChildFile ("blocked");
    ASSERT_TRUE (base.createDirectory());
    const auto file = base.getChildFile ("a file");
    ASSERT_TRUE (file.replaceWithText ("x"));

    struct Case { const char* name; juce::File folder; bool made; };
    const Case cases[] =
    {
        { "exists already",         base,                                        true },
        { "new, two levels",        base.getChildFile ("one").getChildFile ("two"), true },
        { "a file in its place",    file,                                        false },
        { "a file in a parent's",   file.getChildFile ("below"),                 false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = FolderCreation::make (c.folder);
        EXPECT_EQ (result.wasOk(), c.made);
        EXPECT_EQ (c.folder.isDirectory(), c.made);

        if (! c.made)
            EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
    }

    base.deleteRecursively();
}
