#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Opens web addresses and documents through the system's handler.
    Linux: the desktop's handler (xdg-open), found on PATH; the address is passed as one argument,
    never through a shell, and a document is only ever handed to the handler, never run itself.
    Windows: the shell's association for the address, a local document given by its path, with
    COM initialised on the calling thread as the shell requires.
    Any thread. */
namespace DocumentLauncher
{
    /** Linux: the handler's executable on PATH, or an empty file when there is none. Windows: an
        empty file (the shell finds the handler itself). */
    juce::File findHandler();

    /** Starts the handler and waits for its verdict: true when it exits successfully, or is still
        running (showing the document) after graceMilliseconds; false when there is no handler,
        it fails (no browser or viewer, say), or shouldStop returns true while waiting. On Windows
        the verdict is the shell's answer to the launch. Blocks, so never call it on the message
        thread. */
    bool openAndWait (const juce::String& address, int graceMilliseconds, const std::function<bool()>& shouldStop);
}
