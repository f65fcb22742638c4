#pragma once

#include <juce_core/juce_core.h>

/** Where diagnostics reports go and how a report file is written: UTF-8 without a byte-order
    mark, "\r\n" line ends, through a hidden temporary file that then replaces the target.

    Threads: the names are pure; everything that touches the disk runs on a background thread.
*/
namespace DiagnosticsReportFile
{
    /** The per-user folder TessvaneDSP/Lumisca; reports go into its child "Diagnostics". */
    juce::File getUserFolder();
    juce::File getFolder();

    /** "system-diagnostics-" + the time as ISO 8601 with ":" as "-" and "T" as "_" + ".txt". */
    juce::String makeFileName (juce::Time);

    /** The text with every line end as "\r\n" (a "\r\n" already there stays one). */
    juce::String withCrLfLineEnds (const juce::String& text);

    /** Writes the text to the file; the reason when that failed. */
    juce::Result write (const juce::String& text, const juce::File& file);

    struct Saved
    {
        juce::File file;       // where it went (or was meant to go)
        juce::Result result;   // ok, or the reason it failed
    };

    /** Writes the text to a new file named for the time in the folder (made when missing). An
        existing file is never replaced: a taken name gets "-2", "-3", ... before ".txt", and the
        name is claimed atomically, so two reports in one millisecond, from this process or
        another, land in two files. */
    Saved saveAsNewFile (const juce::String& text, const juce::File& folder, juce::Time);
}
