#pragma once

#include <juce_core/juce_core.h>

/** Makes a folder and its parents, counting a folder that exists by the time the call returns
    as made. JUCE's createDirectory fails when another thread or process makes one of the same
    folders between its check and its own mkdir (a plug-in's first instance copies the library
    while its first setting is saved; two programs start at once), which would leave a first run
    without its library.

    Threads: any but the audio thread (it touches the disk).
*/
namespace FolderCreation
{
    juce::Result make (const juce::File& folder);
}
