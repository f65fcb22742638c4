#pragma once

#include <juce_core/juce_core.h>

/** A fresh folder in the temporary folder for one test, gone with what it holds when the test ends. */
struct TemporaryFolder
{
    TemporaryFolder()  { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::createTempFile ("lumisca-test");
};
