#pragma once

#include <juce_core/juce_core.h>

/** True for an ASCII letter or digit, and above ASCII for a letter, a combining mark or a
    decimal digit of any script. Unlike iswalnum it does not depend on the process locale, which
    a host may set to anything, so names built from it are the same on every machine. */
bool isUnicodeLetterOrDigit (juce::juce_wchar c) noexcept;
