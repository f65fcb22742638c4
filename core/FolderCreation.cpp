#include "core/FolderCreation.h"

juce::Result FolderCreation::make (const juce::File& folder)
{
    if (folder.isDirectory())
        return juce::Result::ok();

    const auto parent = folder.getParentDirectory();

    if (parent == folder)
        return juce::Result::fail ("There is no folder " + folder.getFullPathName());

    if (const auto parentMade = make (parent); parentMade.failed())
        return parentMade;

    // The parent is there: this is one mkdir, and losing its race to another maker is no failure.
    const auto made = folder.createDirectory();
    return made.wasOk() || folder.isDirectory() ? juce::Result::ok() : made;
}
