#pragma once

#include <juce_core/juce_core.h>

/** What instance sync shares, as the "sync_mode" setting names it. */
enum class SyncMode { room, preset, either, both };

/** The setting's text as a mode; anything unknown is SyncMode::room. */
inline SyncMode parseSyncMode (const juce::String& text) noexcept
{
    if (text == "preset")  return SyncMode::preset;
    if (text == "either")  return SyncMode::either;
    if (text == "both")    return SyncMode::both;
    return SyncMode::room;
}

inline bool syncSharesRooms (SyncMode mode) noexcept     { return mode != SyncMode::preset; }
inline bool syncSharesPresets (SyncMode mode) noexcept   { return mode != SyncMode::room; }
