#pragma once

#include <juce_core/juce_core.h>

/** Renames a file or folder to a name on the same disk, only when nothing of that name exists,
    in one step that no other thread or process can come between: whatever is there already is
    never replaced (JUCE's move deletes the target first, and the standard library's rename may
    replace it). The system's own: renameat2 with RENAME_NOREPLACE on Linux (where a file system
    lacks it: a link, or a claimed empty folder renamed over), MoveFileExW without
    MOVEFILE_REPLACE_EXISTING on Windows. renameOver replaces a file of that name instead, also in
    one step, so that the name never goes missing meanwhile: rename on Linux, MoveFileExW with
    MOVEFILE_REPLACE_EXISTING on Windows. Any thread but the message thread: it touches the disk.
*/
namespace NoReplaceRename
{
    enum class Outcome { renamed, taken, failed };

    struct Result
    {
        Outcome outcome;
        juce::String error;   // the system's reason when it failed
    };

    Result rename (const juce::File& from, const juce::File& to);

    /** Renames the file `from` over the file `to` (renamed, or failed). */
    Result renameOver (const juce::File& from, const juce::File& to);
}
