#pragma once

#include "core/DiagnosticLog.h"
#include "ui_kit/TessvaneDSPComponent.h"

#include <functional>

namespace TessvaneDSP
{
/** The toast strip: the newest warning or error of two notification logs as one line of coloured
    text that stands still for 1.5 s, then scrolls left at 100 px/s while it dims and fades out.
    A click on the strip dismisses it (its tooltip holds the whole text); clicks elsewhere pass
    through to what lies below. Info entries never become toasts. Every entry is considered once:
    hiding does not forget what was seen.

    The owner passes the process-wide log first and the processor's second. Message thread only;
    the logs are read without locks. */
class ToastOverlay : public juce::Component,
                     public TessvaneDSPComponent,
                     public juce::TooltipClient,
                     public juce::Timer
{
public:
    static constexpr int tickIntervalMs = 16;
    static constexpr double pollIntervalMs = 250.0;
    static constexpr double holdMs = 1500.0;
    static constexpr double scrollPixelsPerSecond = 100.0;

    /** How long a toast of this text width lives and when it starts to dim and to fade. */
    struct Timing
    {
        double totalMs, dimStartMs, fadeStartMs;
    };
    static Timing computeTiming (float textWidth);

    /** Either log may be null. A warning or error already in the logs shows at once. */
    ToastOverlay (DiagnosticLog* firstLog, DiagnosticLog* secondLog);
    ~ToastOverlay() override;

    /** The strip in the overlay's coordinates; an empty provider means the default strip. */
    void setBoundsProvider (std::function<juce::Rectangle<int>()> provider);

    /** Told true when a toast shows and false when it hides; called at once with the current state. */
    void setOnVisibilityChanged (std::function<void (bool visible)> listener);

    juce::Rectangle<int> getToastBounds() const;
    void hideToast();

    /** Shows a text of this level at once, as if it were a new log entry (an info text too:
        this is how an action tells the user its outcome without filling the logs). */
    void showMessage (const juce::String& text, int level);

    bool hitTest (int x, int y) override;

    /** The whole message while a toast shows: a long one scrolls through its strip. */
    juce::String getTooltip() override { return toastVisible ? message : juce::String(); }
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    bool isToastVisible() const noexcept            { return toastVisible; }
    bool isAnimationStarted() const noexcept        { return animationStarted; }
    const juce::String& getMessage() const noexcept { return message; }
    int getLevel() const noexcept                   { return level; }
    Timing getTiming() const noexcept               { return { totalMs, dimStartMs, fadeStartMs }; }
    double getScrollOffset() const noexcept         { return scrollOffset; }

    /** The text's opacity at the current clock reading (dim x fade). */
    float getOpacity() const;

    /** The colour of a toast of this level. */
    static juce::Colour colourForLevel (int level);

    /** Reads the high-resolution millisecond counter; tests replace it. */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

private:
    void initialiseFromQueues();
    void pollLog (DiagnosticLog* log, int& lastChangeCount, int& lastSequence, const DiagnosticLog::Entry*& candidate);
    void showEntry (const DiagnosticLog::Entry& entry);
    bool canStartClock() const;
    juce::Font toastFont() const;

    DiagnosticLog* firstLog;
    DiagnosticLog* secondLog;
    int lastChangeCountFirst = 0, lastChangeCountSecond = 0;
    int lastSequenceFirst = 0, lastSequenceSecond = 0;
    bool toastVisible = false;
    bool animationStarted = false;
    double scrollOffset = 0.0;
    double totalMs = 0.0;
    double dimStartMs = 0.0, fadeStartMs = 0.0;
    int level = 1;
    juce::String message;
    double startTimeMs = 0.0;
    double lastPollMs = 0.0;
    std::function<juce::Rectangle<int>()> boundsProvider;
    std::function<void (bool)> onVisibilityChanged;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToastOverlay)
};
} // namespace TessvaneDSP
