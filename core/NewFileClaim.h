#pragma once

#include <juce_core/juce_core.h>

/** Claims a file name: creates the file, empty, only when nothing of that name exists, in one
    step that no other thread or process can come between (JUCE and the standard library have no
    such create, so this is the system's: open with O_EXCL on Linux, _wopen with _O_EXCL and the
    UTF-16 path on Windows). Any thread; it touches the disk, so not the message thread.
*/
namespace NewFileClaim
{
    enum class Outcome { claimed, taken, failed };

    struct Claim
    {
        Outcome outcome;
        juce::String error;   // the system's reason when it failed
    };

    Claim claim (const juce::File&);
}
