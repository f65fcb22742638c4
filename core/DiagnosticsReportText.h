#pragma once

#include "core/DiagnosticsReport.h"

/** The diagnostics document as the report text that users read, copy and save: four header
    lines, then per section a blank line, "[name]" and its keys as indented "key: value" lines
    whose colons line up within each object. Lines are joined with "\n" (files get "\r\n").

    Pure; any thread.
*/
juce::String formatDiagnosticsText (const DiagnosticsDocument&);

/** Appends the lines of one object, its names padded to one more than the longest. */
void appendDiagnosticsObjectLines (juce::StringArray& lines, const juce::DynamicObject&, int indent);

/** One scalar: "(unknown)" for null, yes/no for bools, "<count> (<readable size>)" for an
    integer under a key ending in "_bytes", else the value's own text. */
juce::String formatDiagnosticsValue (const juce::String& key, const juce::var& value);
