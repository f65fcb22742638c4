/*
 * Serves the table of shipped files, built once on first use, and hashes a file on disk into the
 * same hex form.
 */
#include "core/IncludedFilesList.h"

#include <juce_cryptography/juce_cryptography.h>

const IncludedFilesList::Files& IncludedFilesList::shipped()
{
    static const Files files {
       #include "generated/IncludedFiles.inc"
    };

    return files;
}

juce::String IncludedFilesList::checksumOf (const juce::File& file)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return {};

    return juce::SHA256 (stream).toHexString();
}
