#pragma once

#include <juce_core/juce_core.h>

/** The path the system finally reaches for an existing file or folder: every symbolic link,
    and on Windows every junction, along the way resolved (JUCE follows one symbolic link, and on
    Windows only shortcuts). Staging beside a folder that a link puts on another disk has to
    happen on that disk, or nothing staged can be renamed into it. The system's own: realpath on
    Linux, GetFinalPathNameByHandleW on Windows. Any thread but the message thread: it touches
    the disk.
*/
namespace FinalPath
{
    /** The resolved path; the file as given when it does not exist or cannot be resolved. */
    juce::File of (const juce::File& file);
}
