/*
 * Turns knob values into text and typed text back into values, for frequencies, fade times and
 * reverb times. Each quantity has a display form with units, a bare edit form and a parser, and a
 * number without a unit is read as hertz, milliseconds or, under BPM lock, beats. Nothing is
 * stored here, so a parser is given the current value to return for blank text.
 */
#include "editor/ControlValueText.h"

namespace ControlValueText
{
namespace
{
    // The beats value from which the locked texts read "off", and also what typing "off" yields,
    // so the two directions agree.
    constexpr double fullBeats = 64.0;
    constexpr double shortestReverbSeconds = 0.08;

    /** Nearest integer, ties to even. */
    juce::int64 roundHalfEven (double v)
    {
        return (juce::int64) std::nearbyint (v);
    }

    juce::String fixed (double v, int decimals)
    {
        return juce::String (v, decimals, false);
    }

    /** The number in typed text: only digits, '.' and '-' kept; no digits give 0. */
    double numberIn (const juce::String& trimmed)
    {
        return trimmed.retainCharacters ("0123456789.-").getDoubleValue();
    }

    /** "2 s" or "0.5S" but not "20ms". */
    bool meansSeconds (const juce::String& trimmed)
    {
        return trimmed.containsIgnoreCase ("s") && ! trimmed.containsIgnoreCase ("ms");
    }
}

juce::String formatFrequency (double hz)
{
    // 1234 gives "1.23 kHz", while 440 stays in whole hertz.
    if (hz >= 1000.0)
        return fixed (hz / 1000.0, 2) + " kHz";

    return juce::String (roundHalfEven (hz)) + " Hz";
}

juce::String frequencyEditText (double hz)
{
    return juce::String (roundHalfEven (hz));
}

double parseFrequency (const juce::String& text, double current, double offHz)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return current;

    if (trimmed.equalsIgnoreCase ("off"))
        return offHz;

    const auto n = numberIn (trimmed);
    return trimmed.containsIgnoreCase ("k") ? n * 1000.0 : n;
}

juce::String formatFadeTime (double ms)
{
    if (ms >= 1000.0)
        return fixed (ms / 1000.0, 2) + " s";

    // From 100 ms up the decimal is dropped: 250.4 gives "250 ms", but 12.34 gives "12.3 ms".
    if (ms >= 100.0)
        return juce::String (roundHalfEven (ms)) + " ms";

    return fixed (ms, 1) + " ms";
}

juce::String fadeTimeEditText (double ms)
{
    return fixed (ms, 1);
}

double parseFadeTime (const juce::String& text, double current)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return current;

    const auto n = numberIn (trimmed);
    return meansSeconds (trimmed) ? n * 1000.0 : n;
}

juce::String formatReverbTime (double value, const ReverbTimeContext& context)
{
    if (context.bpmLock)
    {
        if (value >= fullBeats)
            return "off";

        if (context.lastHostBpm <= 0.0)
            return "--";

        // The leading space keeps one-digit and two-digit beats equally wide: " 4.00" and "16.00".
        juce::String text (value < 10.0 ? " " : "");
        text << fixed (value, 2) << " x ";
        text += juce::String::charToString (noteSign);
        return text;
    }

    if (value >= 1.0)
        return "off";

    // Narrowed to float and back here, in reverbTimeEditText() and in parseReverbTime(), so that
    // parsing divides by exactly the length the texts multiply by.
    const auto length = (double) (float) context.irLengthSeconds;

    if (length <= 0.0)
        return "--";

    // The floor applies to the time, not the fraction: 0.01 of a 2 s response is 0.02 s and shows
    // as "80 ms".
    const auto t = juce::jmax (value * length, shortestReverbSeconds);

    if (t < 1.0)
        return juce::String (roundHalfEven (t * 1000.0)) + " ms";

    return fixed (t, 1) + " s";
}

juce::String reverbTimeEditText (double value, const ReverbTimeContext& context)
{
    if (context.bpmLock)
        return value >= fullBeats ? juce::String ("off") : fixed (value, 2);

    if (value >= 1.0)
        return "off";

    const auto length = (double) (float) context.irLengthSeconds;

    // Without a response parseReverbTime() keeps the current value, so confirming this "0" changes
    // nothing.
    if (length <= 0.0)
        return "0";

    // Whole milliseconds without a unit, which the parser takes as milliseconds: 0.25 of 2 s gives
    // "500", and 500 / 1000 / 2 is 0.25 again.
    return juce::String (roundHalfEven (juce::jmax (value * length * 1000.0, shortestReverbSeconds * 1000.0)));
}

double parseReverbTime (const juce::String& text, double current, const ReverbTimeContext& context)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return current;

    if (trimmed.equalsIgnoreCase ("off"))
        return context.bpmLock ? fullBeats : 1.0;

    const auto n = numberIn (trimmed);

    // Beats are returned as typed, with no unit handling and no limit to the knob's range.
    if (context.bpmLock)
        return n;

    const auto length = (double) (float) context.irLengthSeconds;

    if (length <= 0.0)
        return current;

    const auto ms = meansSeconds (trimmed) ? n * 1000.0 : n;
    // The length check above keeps this from dividing by zero. "1.5 s" against a 3 s response
    // gives 0.5; a time longer than the response gives more than 1, which the texts show as "off".
    return juce::jmax (ms / 1000.0, shortestReverbSeconds) / length;
}
}
