#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** What a build ships for IncludedFilesCopy to copy into each user's folder: every file of the
    included room library and the manual, by path relative to the Lumisca folder
    ("IRLibrary/studios/bundle.json", "Lumisca-Manual.pdf") and its SHA-256. The plug-in copies
    only these, and a machine-wide file only while it matches: a file anyone else put in the
    machine-wide folder, under a shipped name or not, never reaches a user's library.

    Threads: any (the list is built in and never changes; checksums read the disk).
*/
namespace IncludedFilesList
{
    struct File
    {
        juce::String path;      // relative to the Lumisca folder, with '/'
        juce::String sha256;    // lower-case hex
    };

    using Files = std::vector<File>;

    /** The files this build ships, generated from the room library and the manual it made. */
    const Files& shipped();

    /** The SHA-256 of a file's bytes in lower-case hex; empty when it cannot be read. */
    juce::String checksumOf (const juce::File& file);
}
