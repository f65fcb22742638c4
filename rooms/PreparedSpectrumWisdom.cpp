/*
 * Picks the wisdom text at compile time: Windows gets its own, any other platform the Linux one.
 */
#include "rooms/PreparedSpectrumWisdom.h"

const char* const preparedSpectrumWisdom =
#if defined (_WIN32)
#include "rooms/PreparedSpectrumWisdomWindows.inc"
#else
#include "rooms/PreparedSpectrumWisdomLinux.inc"
#endif
    ;
