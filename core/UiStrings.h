#pragma once

#include <juce_core/juce_core.h>
#include <initializer_list>
#include <map>
#include <utility>

/** The user-interface texts by dotted key, built once per process from the embedded
    "uistrings_json" resource and read-only afterwards (any thread may read it). */
using UiStringTable = std::map<juce::String, juce::String>;

/** The process-wide table, built on its first call (concurrent first callers wait). */
const UiStringTable& getUiStringTable();

/** Parses a text resource of the form {"strings": {key: text, ...}}; empty on any fault. */
UiStringTable parseUiStringTable (const char* data, int size);

/** The text of a key, or an empty text when the table has no such key. */
juce::String getUIString (const juce::String& key);

using UiSubstitutions = std::initializer_list<std::pair<const char*, juce::String>>;

/** The text of a key with each "{name}" placeholder replaced by its value, pair by pair. */
juce::String getUIString (const juce::String& key, UiSubstitutions substitutions);

/** Placeholder filling on its own, for texts that are already resolved. */
juce::String substitutePlaceholders (juce::String text, UiSubstitutions substitutions);
