/*
 * Turns log entries into a timed line of text driven by a 16 ms timer. Construction records how
 * far each log has been read and shows the newest qualifying entry; from then on the timer polls
 * both logs, hands the winning new entry to showEntry and moves the text. showEntry fixes the
 * timing, and both scroll and opacity are derived from the time elapsed since the start, not
 * accumulated per tick. Expiry, clicks and an empty strip all end in hideToast, which resets the
 * state that drawing and hit testing read.
 */
#include "ui_kit/ToastOverlay.h"

#include "ui_kit/Fonts.h"
#include "ui_kit/Palette.h"
#include "ui_kit/PixelRounding.h"

namespace TessvaneDSP
{
namespace
{
    bool qualifies (const DiagnosticLog::Entry& entry)
    {
        return entry.level == DiagnosticLog::warning || entry.level == DiagnosticLog::error;
    }

    // Walks backwards, so the first match is the latest one stored. The result points into the
    // log's own container and must be used before the log changes.
    const DiagnosticLog::Entry* newestQualifying (const DiagnosticLog* log)
    {
        if (log == nullptr)
            return nullptr;

        for (auto it = log->entries.rbegin(); it != log->entries.rend(); ++it)
            if (qualifies (*it))
                return &*it;

        return nullptr;
    }
}

// A 300 px text gives 3000 + 1500 = 4500 ms, dimming from 3500 and fading from 4000. A 50 px text
// gives 2000, is raised to 2500, and dims from 1500 and fades from 2000; neither phase begins
// before the hold ends.
ToastOverlay::Timing ToastOverlay::computeTiming (float textWidth)
{
    // 10 ms per pixel of text after the hold; short texts get half a second more.
    auto b = (double) juce::jmax (textWidth, 0.0f) / scrollPixelsPerSecond * 1000.0 + holdMs;

    if (b - 1000.0 < holdMs || b - 500.0 < holdMs)
        b += 500.0;

    Timing t;
    t.totalMs = juce::jmax (b, 2000.0);
    t.dimStartMs = b - 1000.0 < holdMs ? holdMs : juce::jmin (t.totalMs, b - 1000.0);
    t.fadeStartMs = b - 500.0 < holdMs ? holdMs : juce::jmin (t.totalMs, b - 500.0);
    return t;
}

ToastOverlay::ToastOverlay (DiagnosticLog* first, DiagnosticLog* second)
    : firstLog (first), secondLog (second)
{
    // The component is not on screen yet, so a toast found here waits with its clock stopped until
    // a timer tick can start it.
    initialiseFromQueues();
    startTimer (tickIntervalMs);
}

ToastOverlay::~ToastOverlay()
{
    // A toast still visible here reports false to the listener, so whatever the listener captured
    // must outlive this overlay.
    hideToast();
    stopTimer();
}

void ToastOverlay::initialiseFromQueues()
{
    const auto remember = [] (const DiagnosticLog* log, int& changeCount, int& sequence) {
        if (log == nullptr)
            return;

        changeCount = log->changeCount;
        // Relies on sequence numbers rising towards the back. An empty log gives 0, so later
        // entries need a sequence above 0 to be noticed.
        sequence = log->entries.empty() ? 0 : log->entries.back().sequence;
    };

    remember (firstLog, lastChangeCountFirst, lastSequenceFirst);
    remember (secondLog, lastChangeCountSecond, lastSequenceSecond);

    const auto* fromFirst = newestQualifying (firstLog);
    const auto* fromSecond = newestQualifying (secondLog);

    // At equal times the first log wins here; in a poll the later one does.
    const auto* winner = fromFirst;
    if (fromSecond != nullptr && (fromFirst == nullptr || fromSecond->timeMs > fromFirst->timeMs))
        winner = fromSecond;

    if (winner != nullptr)
        showEntry (*winner);
}

// The unchanged change count skips the scan. Both logs are polled with the same candidate, so the
// second competes with the first's winner, and >= lets the later-read entry win a tie.
void ToastOverlay::pollLog (DiagnosticLog* log, int& lastChangeCount, int& lastSequence,
                            const DiagnosticLog::Entry*& candidate)
{
    if (log == nullptr || log->changeCount == lastChangeCount)
        return;

    lastChangeCount = log->changeCount;

    for (const auto& entry : log->entries)
    {
        if (entry.sequence <= lastSequence)
            continue;

        // Advances for info entries too, so they are not examined again.
        lastSequence = entry.sequence;

        if (qualifies (entry) && (candidate == nullptr || entry.timeMs >= candidate->timeMs))
            candidate = &entry;
    }
}

juce::Font ToastOverlay::toastFont() const
{
    return makeFont (18.0f * scale);
}

// Keeps a toast from running out its time while nobody can see it.
bool ToastOverlay::canStartClock() const
{
    return isShowing() && ! getLocalBounds().isEmpty();
}

void ToastOverlay::showEntry (const DiagnosticLog::Entry& entry)
{
    // An entry without text is not shown, and does not blank a toast already on screen.
    if (entry.message.isEmpty())
        return;

    level = entry.level;
    message = entry.message;

    // Measured once at the current scale; a later scale change does not alter a running toast's
    // timing.
    const auto timing = computeTiming (toastFont().getStringWidthFloat (message));
    totalMs = timing.totalMs;
    dimStartMs = timing.dimStartMs;
    fadeStartMs = timing.fadeStartMs;

    toastVisible = true;
    scrollOffset = 0.0;

    if (canStartClock())
    {
        startTimeMs = clock();
        animationStarted = true;
    }
    else
    {
        animationStarted = false;
    }

    if (onVisibilityChanged)
        onVisibilityChanged (true);

    repaint();
}

// Bypasses the level filter and the sequence bookkeeping, so polling is unaffected. Empty text is
// ignored by showEntry.
void ToastOverlay::showMessage (const juce::String& text, int entryLevel)
{
    DiagnosticLog::Entry entry;
    entry.level = entryLevel;
    entry.message = text;
    showEntry (entry);
}

void ToastOverlay::setBoundsProvider (std::function<juce::Rectangle<int>()> provider)
{
    boundsProvider = std::move (provider);
    repaint();
}

void ToastOverlay::setOnVisibilityChanged (std::function<void (bool)> listener)
{
    onVisibilityChanged = std::move (listener);

    if (onVisibilityChanged)
        onVisibilityChanged (toastVisible);
}

// At scale 1 the default strip of a 600 x 40 overlay is x 148, y 6, 446 wide and 28 high. An
// overlay no wider than 154 or lower than 28 yields an empty strip.
juce::Rectangle<int> ToastOverlay::getToastBounds() const
{
    if (boundsProvider)
        return boundsProvider();

    const auto s = scale;
    const auto pad = roundAwayFromZero (6.0f * s);
    const auto stripHeight = roundAwayFromZero (28.0f * s);
    const auto left = roundAwayFromZero (12.0f * s) + roundAwayFromZero (130.0f * s);

    if (getWidth() > left + 2 * pad && getHeight() >= stripHeight)
        return { left + pad, (getHeight() - stripHeight) / 2, getWidth() - left - 2 * pad, stripHeight };

    return {};
}

void ToastOverlay::hideToast()
{
    // Makes repeated calls harmless and limits the false notification to a real change from
    // visible to hidden.
    if (! toastVisible)
        return;

    toastVisible = false;
    animationStarted = false;
    scrollOffset = 0.0;
    totalMs = 0.0;
    dimStartMs = 0.0;
    fadeStartMs = 0.0;
    message.clear();

    if (onVisibilityChanged)
        onVisibilityChanged (false);

    repaint();
}

bool ToastOverlay::hitTest (int x, int y)
{
    return toastVisible && getToastBounds().contains (x, y);
}

void ToastOverlay::mouseDown (const juce::MouseEvent& e)
{
    if (toastVisible && getToastBounds().contains (e.getPosition()))
        hideToast();
}

void ToastOverlay::timerCallback()
{
    const auto now = clock();

    // Runs before the visibility check below, because a hidden overlay must still notice new
    // entries.
    if (now - lastPollMs >= pollIntervalMs)
    {
        const DiagnosticLog::Entry* candidate = nullptr;
        pollLog (firstLog, lastChangeCountFirst, lastSequenceFirst, candidate);
        pollLog (secondLog, lastChangeCountSecond, lastSequenceSecond, candidate);

        if (candidate != nullptr)
            showEntry (*candidate);

        lastPollMs = now;
    }

    if (! toastVisible)
        return;

    const auto strip = getToastBounds();
    if (strip.isEmpty())
    {
        // The entry already counts as seen, so the toast does not return when space becomes
        // available.
        hideToast();
        return;
    }

    if (! animationStarted)
    {
        if (canStartClock())
        {
            startTimeMs = now;
            animationStarted = true;
            scrollOffset = 0.0;
            repaint();
        }
        return;
    }

    const auto elapsed = now - startTimeMs;
    if (elapsed >= totalMs)
    {
        hideToast();
        return;
    }

    // At 2500 ms elapsed the offset is 100 px. The clamp also covers a toast shown earlier in this
    // same tick, whose start time can be slightly later than now.
    scrollOffset = juce::jmax (elapsed - holdMs, 0.0) / 1000.0 * scrollPixelsPerSecond;
    repaint (strip.expanded (2));
}

// For the 4500 ms toast, 4250 ms gives dim 0.7 and fade 0.5, so 0.35. A waiting toast counts as 0
// ms elapsed and is fully opaque; the 1.0 minimums prevent division by zero.
float ToastOverlay::getOpacity() const
{
    const auto elapsed = animationStarted ? clock() - startTimeMs : 0.0;

    auto dim = 1.0;
    if (elapsed > dimStartMs)
        dim = 1.0 - 0.4 * juce::jlimit (0.0, 1.0, (elapsed - dimStartMs) / juce::jmax (totalMs - dimStartMs, 1.0));

    auto fade = 1.0;
    if (elapsed > fadeStartMs)
        fade = juce::jlimit (0.0, 1.0, juce::jmax (totalMs - elapsed, 0.0) / juce::jmax (totalMs - fadeStartMs, 1.0));

    return (float) (dim * fade);
}

juce::Colour ToastOverlay::colourForLevel (int entryLevel)
{
    switch (entryLevel)
    {
        case DiagnosticLog::warning: return Palette::accentColour;
        case DiagnosticLog::error:   return Palette::errorColour;
        default:                     return Palette::controlActive;
    }
}

void ToastOverlay::paint (juce::Graphics& g)
{
    if (! toastVisible)
        return;

    const auto strip = getToastBounds();
    if (strip.isEmpty())
    {
        hideToast();
        return;
    }

    const auto opacity = getOpacity();
    const auto alpha = opacity <= 0.0f ? 0 : (opacity >= 1.0f ? 255 : juce::roundToInt (opacity * 255.0f));

    const auto font = toastFont();
    const auto textWidth = font.getStringWidthFloat (message);

    juce::Graphics::ScopedSaveState saved (g);
    // Keeps text that has scrolled left, or runs past the right edge, inside the strip.
    g.reduceClipRegion (strip);
    g.setFont (font);
    g.setColour (colourForLevel (level).withAlpha ((juce::uint8) alpha));
    g.drawText (message,
                juce::Rectangle<float> ((float) (strip.getX() - scrollOffset), (float) strip.getY(),
                                        8.0f * scale + textWidth, (float) strip.getHeight()),
                juce::Justification::centredLeft, false);
}
} // namespace TessvaneDSP
