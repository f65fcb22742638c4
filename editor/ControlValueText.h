#pragma once

#include <juce_core/juce_core.h>

/** The control panel's knob texts: what a value box shows, what it offers for typing, and how
    typed text becomes a value. Pure functions of the value and of what the processor reports, so
    the knobs and the tests share them.

    Any thread. Rounding to an integer is to the nearest, ties to even. */
namespace ControlValueText
{
    /** What the reverb-time texts depend on besides the value. */
    struct ReverbTimeContext
    {
        bool bpmLock = false;           // the value is in beats (0.25 .. 64), else a fraction of the IR
        double lastHostBpm = 0.0;       // 0 or less: no host tempo seen yet
        double irLengthSeconds = 0.0;   // 0 or less: no impulse response
    };

    /** The eighth-note sign that ends a beats value. */
    inline constexpr juce::juce_wchar noteSign = 0x266a;

    juce::String formatFrequency (double hz);
    juce::String frequencyEditText (double hz);
    /** Hertz; "k" means kilohertz ("1.5k", "1.5 kHz"); "off" gives `offHz`, the knob's off end;
        blank text keeps `current`. */
    double parseFrequency (const juce::String& text, double current, double offHz);

    juce::String formatFadeTime (double ms);
    juce::String fadeTimeEditText (double ms);
    /** Milliseconds; "s" without "ms" means seconds; blank text keeps `current`. */
    double parseFadeTime (const juce::String& text, double current);

    juce::String formatReverbTime (double value, const ReverbTimeContext&);
    juce::String reverbTimeEditText (double value, const ReverbTimeContext&);
    /** Beats under BPM lock, else milliseconds (or seconds with "s") turned into the fraction of
        the IR; "off" gives the knob's off end; blank text, or a time without an IR, keeps `current`. */
    double parseReverbTime (const juce::String& text, double current, const ReverbTimeContext&);
}
