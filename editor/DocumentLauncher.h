#pragma once

#include <juce_core/juce_core.h>

/** Opens web addresses and documents through the desktop's handler (xdg-open), found on PATH.
    The address is passed as one argument, never through a shell, and a document is only ever
    handed to the handler, never run itself. Any thread. */
namespace DocumentLauncher
{
    /** The handler's executable on PATH, or an empty file when there is none. */
    juce::File findHandler();

    /** Starts the handler on the address; false when there is no handler or it could not start. */
    bool open (const juce::String& address);
}
