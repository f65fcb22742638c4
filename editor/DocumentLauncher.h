#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Opens web addresses and documents through the desktop's handler (xdg-open), found on PATH.
    The address is passed as one argument, never through a shell, and a document is only ever
    handed to the handler, never run itself. Any thread. */
namespace DocumentLauncher
{
    /** The handler's executable on PATH, or an empty file when there is none. */
    juce::File findHandler();

    /** Starts the handler and waits for its verdict: true when it exits successfully, or is still
        running (showing the document) after graceMilliseconds; false when there is no handler,
        it fails (no browser or viewer, say), or shouldStop returns true while waiting. Blocks,
        so never call it on the message thread. */
    bool openAndWait (const juce::String& address, int graceMilliseconds, const std::function<bool()>& shouldStop);
}
