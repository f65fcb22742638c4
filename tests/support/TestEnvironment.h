#pragma once

#include <juce_core/juce_core.h>

namespace TestEnvironment
{
    /** Points the per-user root (LUMISCA_USER_DATA_DIR), and on Linux HOME and XDG_CONFIG_HOME,
        at a fresh temporary folder named like a profile with accented letters (TemporaryHome),
        so tests never touch the user's own settings, presets or library; the machine-wide root
        (LUMISCA_COMMON_DATA_DIR) is its child "common", absent until a test makes it. Call
        before anything reads per-user files. */
    void isolateUserFiles();

    /** The temporary home made by isolateUserFiles; the per-user root is its child ".config". */
    juce::File getHome();

    /** Runs the message loop until `condition` holds or `timeoutMs` passes (several times that in
        a sanitizer build); true if it held. */
    bool pumpMessagesUntil (std::function<bool()> condition, int timeoutMs = 5000);

    /** Posts a call and runs the message loop until it has run (bounded as pumpMessagesUntil):
        every call posted before it, by this thread or by one that posted before this was
        called, has run by then. True if it ran. */
    bool runPostedCalls (int timeoutMs = 5000);

    /** Asks a deferred action of its own (DeferredMessageThreadAction) to run and runs the
        message loop until it has, twice: every deferred action asked for before, by this thread
        or by one that asked before this was called, has run by then (bounded as
        pumpMessagesUntil). True if it ran. */
    bool runRequestedActions (int timeoutMs = 5000);

    /** Waits, without running the message loop, until `condition` holds or `timeoutMs` passes
        (several times that in a sanitizer build); true if it held. */
    bool waitUntil (std::function<bool()> condition, int timeoutMs = 5000);

    /** Runs the message loop for `milliseconds`, as long in every build. */
    void pumpMessagesFor (int milliseconds);
}
