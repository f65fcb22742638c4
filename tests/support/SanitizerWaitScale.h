#pragma once

/** A sanitizer build runs our threads several times slower: a test's wait for something to
    happen lasts this many times longer, so that giving up still means "never", not "not yet". */
namespace SanitizerWaitScale
{
   #if defined (__SANITIZE_THREAD__)
    constexpr int factor = 8;
   #elif defined (__SANITIZE_ADDRESS__)
    constexpr int factor = 3;
   #else
    constexpr int factor = 1;
   #endif
}
