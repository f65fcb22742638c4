/*
 * Drives a ToastOverlay through its life on a clock the tests set themselves: entries go into one
 * or two logs, a tick is one direct call of timerCallback, and the tests then read the message,
 * level, opacity, scroll offset and visibility reports. ToastHarness holds that setup for most of
 * them. Entries added before it opens the overlay count as already logged, those added afterwards
 * as new. Click routing and the animation clock depend on a real window, so the harness can also
 * put the overlay on the desktop and pump messages until it shows.
 */
#include "tests/support/TestEnvironment.h"
#include "tests/ui/PeerClick.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/Palette.h"
#include "ui_kit/ToastOverlay.h"

#include <gtest/gtest.h>

using namespace TessvaneDSP;

namespace
{
    // Overwrites the stamp after adding, which relies on the new entry being the last in entries.
    // A test can then give two entries equal times, or a later entry an earlier time.
    void addTimedEntry (DiagnosticLog& log, int level, const juce::String& message, juce::int64 timeMs)
    {
        log.add (level, message, "Test");
        log.entries.back().timeMs = timeMs;
    }

    /** Two logs, a window with a button under the strip, and a toast over it on a fake clock. */
    struct ToastHarness
    {
        // The overlay must go first. Its destructor reports a visible toast as hidden, and that
        // callback pushes into heard, which is declared after toast and would already be gone
        // under the normal reverse order of member destruction.
        ~ToastHarness()
        {
            toast.reset();
            window.removeFromDesktop();
        }

        ToastOverlay& open (bool onScreen = true)
        {
            toast = std::make_unique<ToastOverlay> (&first, &second);
            toast->clock = [this] { return now; };
            toast->setOnVisibilityChanged ([this] (bool visible) { heard.push_back (visible); });
            // Registering the callback reports the current state at once. Dropping that report
            // leaves only changes made after opening, so a toast shown at opening and then
            // dismissed gives { false }.
            heard.clear();

            if (onScreen)
                putOnScreen();

            return *toast;
        }

        void putOnScreen()
        {
            window.setBounds (50, 50, 600, 40);
            window.addAndMakeVisible (below);
            below.setBounds (window.getLocalBounds());
            below.onClick = [this] { ++clicksBelow; };
            // Added after the button, so it lies in front of it over the same area. A click
            // reaches the button only where the overlay's hitTest refuses it.
            window.addAndMakeVisible (*toast);
            toast->setBounds (window.getLocalBounds());
            window.addToDesktop (0);
            window.setVisible (true);
            TestEnvironment::pumpMessagesUntil ([this] { return toast->isShowing(); }, 2000);
        }

        /** One timer tick at this clock reading. */
        void tickAt (double ms)
        {
            now = ms;
            toast->timerCallback();
        }

        // The overlay is given the addresses of both logs, so they are declared before it and
        // outlive it.
        DiagnosticLog first, second;
        juce::Component window;
        juce::TextButton below;
        std::unique_ptr<ToastOverlay> toast;
        // Milliseconds, read by the overlay through its clock callback. Only tickAt changes it, so
        // successive steps written as now + n add up.
        double now = 10000.0;
        std::vector<bool> heard;
        int clicksBelow = 0;
    };

    using PeerClick::sendClick;
}

// The rows fit a total of 2000 ms plus 10 ms per pixel below 100 px, and 1500 ms plus 10 ms per
// pixel from there on, with a negative width taken as 0. The fade starts 500 ms before the end and
// the dimming 1000 ms before it, but not earlier than 1500 ms. So 99 px gives a total of 2990,
// while 100 px drops to 2500.
TEST (UiKitToast, LifetimeGrowsWithTheTextWidthAsTheRuleIsWritten)
{
    struct Case { float width; double total, dim, fade; };

    for (const auto& c : { Case { 0.0f, 2000, 1500, 1500 }, Case { 99.0f, 2990, 1990, 2490 }, Case { 100.0f, 2500, 1500, 2000 },
                           Case { 300.0f, 4500, 3500, 4000 }, Case { -20.0f, 2000, 1500, 1500 }, Case { 50.0f, 2500, 1500, 2000 } })
    {
        const auto t = ToastOverlay::computeTiming (c.width);
        EXPECT_DOUBLE_EQ (t.totalMs, c.total) << c.width;
        EXPECT_DOUBLE_EQ (t.dimStartMs, c.dim) << c.width;
        EXPECT_DOUBLE_EQ (t.fadeStartMs, c.fade) << c.width;
    }
}

// The latest stamp wins across both logs, and level 0 is skipped however new it is. Equal stamps
// go to the first log here, whereas a poll gives them to the second.
TEST (UiKitToast, AnOpenedOverlayShowsTheNewestWarningOrErrorAlreadyLogged)
{
    struct Entry { int log, level; const char* message; juce::int64 time; };
    struct Case { std::vector<Entry> entries; const char* shown; };

    const Case cases[] = {
        { { { 0, 1, "old warning", 100 }, { 0, 0, "newer info", 200 } }, "old warning" },
        { { { 0, 1, "first", 100 }, { 1, 2, "second", 100 } }, "first" },          // equal times: the first log
        { { { 0, 1, "first", 100 }, { 1, 2, "second", 101 } }, "second" },
        { { { 1, 1, "older", 100 }, { 1, 2, "newest error", 150 }, { 1, 0, "info", 300 } }, "newest error" },
        { { { 0, 0, "info only", 100 } }, "" },
        { {}, "" },
    };

    for (const auto& c : cases)
    {
        ToastHarness h;
        for (const auto& e : c.entries)
            addTimedEntry (e.log == 0 ? h.first : h.second, e.level, e.message, e.time);

        auto& toast = h.open();
        EXPECT_EQ (toast.isToastVisible(), juce::String (c.shown).isNotEmpty()) << c.shown;
        EXPECT_EQ (toast.getMessage(), c.shown);

        // What was already logged is never shown again.
        toast.hideToast();
        // The first tick after opening polls without waiting for the interval, so an old entry
        // still counted as new would reappear here.
        h.tickAt (h.now);
        EXPECT_FALSE (toast.isToastVisible()) << c.shown;
    }
}

// The latest stamp wins, not the worst level: a warning at 500 beats an error at 400. On equal
// stamps the later entry wins, within one log as well as across the two.
TEST (UiKitToast, APollShowsOnlyTheLatestNewWarningOrError)
{
    struct Entry { int log, level; const char* message; juce::int64 time; };
    struct Case { std::vector<Entry> entries; const char* shown; int level; };

    const Case cases[] = {
        { { { 0, 1, "warning", 500 }, { 1, 2, "error", 400 } }, "warning", 1 },
        { { { 0, 1, "warning", 500 }, { 1, 2, "error", 500 } }, "error", 2 },      // equal times: the later log
        { { { 0, 1, "earlier", 500 }, { 0, 1, "later", 500 } }, "later", 1 },
        { { { 0, 2, "error", 500 }, { 0, 0, "info", 900 } }, "error", 2 },
        { { { 1, 0, "info", 500 } }, "", 1 },
    };

    for (const auto& c : cases)
    {
        ToastHarness h;
        auto& toast = h.open();
        // Uses up the immediate first poll while the logs are still empty, so the 250 ms interval
        // runs from here.
        h.tickAt (h.now);

        for (const auto& e : c.entries)
            addTimedEntry (e.log == 0 ? h.first : h.second, e.level, e.message, e.time);

        h.tickAt (h.now + 100);
        EXPECT_FALSE (toast.isToastVisible()) << "logs are polled every 250 ms";

        // The tick before has already moved now by 100, so this one comes 250 ms after the first
        // poll.
        h.tickAt (h.now + 150);
        EXPECT_EQ (toast.getMessage(), c.shown);
        EXPECT_EQ (toast.isToastVisible(), juce::String (c.shown).isNotEmpty());
        if (toast.isToastVisible())
            EXPECT_EQ (toast.getLevel(), c.level);
    }
}

TEST (UiKitToast, StandsThenScrollsDimsFadesAndHidesOnTime)
{
    ToastHarness h;
    auto& toast = h.open();
    const juce::String text ("Room 'Hollow' failed to load");

    const auto start = h.now;
    addTimedEntry (h.second, 1, text, 1);
    h.tickAt (start);
    ASSERT_TRUE (toast.isToastVisible());
    EXPECT_TRUE (toast.isAnimationStarted());
    EXPECT_EQ (h.heard, (std::vector<bool> { true }));

    const auto timing = toast.getTiming();
    // The width has to be measured in the font the overlay uses, or the expected times would not
    // match.
    const auto expected = ToastOverlay::computeTiming (makeFont (18.0f).getStringWidthFloat (text));
    EXPECT_DOUBLE_EQ (timing.totalMs, expected.totalMs);
    EXPECT_DOUBLE_EQ (timing.dimStartMs, expected.dimStartMs);
    EXPECT_DOUBLE_EQ (timing.fadeStartMs, expected.fadeStartMs);

    h.tickAt (start + 1000);
    EXPECT_DOUBLE_EQ (toast.getScrollOffset(), 0.0);
    EXPECT_FLOAT_EQ (toast.getOpacity(), 1.0f);

    // The text stands for 1500 ms and then moves one pixel per 10 ms: (2500 - 1500) / 10 = 100.
    h.tickAt (start + 2500);
    EXPECT_DOUBLE_EQ (toast.getScrollOffset(), 100.0);

    // Halfway through the fade both effects multiply. With 1000 ms of dimming and 500 ms of
    // fading, e lies 250 ms before the end: dim is 1 - 0.4 * 0.75 = 0.7, fade is 0.5 and the
    // opacity 0.35.
    const auto e = (timing.fadeStartMs + timing.totalMs) / 2.0;
    h.tickAt (start + e);
    const auto dim = 1.0 - 0.4 * (e - timing.dimStartMs) / (timing.totalMs - timing.dimStartMs);
    const auto fade = (timing.totalMs - e) / (timing.totalMs - timing.fadeStartMs);
    EXPECT_NEAR (toast.getOpacity(), dim * fade, 1.0e-5);

    h.tickAt (start + timing.totalMs - 1.0);
    EXPECT_TRUE (toast.isToastVisible());
    h.tickAt (start + timing.totalMs);
    EXPECT_FALSE (toast.isToastVisible());
    EXPECT_EQ (h.heard, (std::vector<bool> { true, false }));
}

TEST (UiKitToast, TheClockStartsOnlyOnceTheOverlayIsOnScreen)
{
    ToastHarness h;
    addTimedEntry (h.first, 2, "Saved room not available", 1);
    auto& toast = h.open (false);
    // Without a size the strip would be empty, and a tick hides a toast whose strip is empty.
    toast.setSize (600, 40);   // sized but in no window

    ASSERT_TRUE (toast.isToastVisible());
    EXPECT_FALSE (toast.isAnimationStarted());
    h.tickAt (h.now + 100000.0);
    EXPECT_TRUE (toast.isToastVisible()) << "time off screen does not count";

    h.putOnScreen();
    h.tickAt (h.now + 10.0);
    EXPECT_TRUE (toast.isAnimationStarted());
    // At most 10 ms had passed on screen before this step, so the toast is at least 10 ms short of
    // its end. Had the 100000 ms off screen counted, it would be long gone.
    h.tickAt (h.now + toast.getTiming().totalMs - 20.0);
    EXPECT_TRUE (toast.isToastVisible());
}

TEST (UiKitToast, ClicksOutsideTheStripPassThroughAndInsideDismiss)
{
    ToastHarness h;
    addTimedEntry (h.first, 1, "Warning", 1);
    auto& toast = h.open();
    ASSERT_TRUE (toast.isToastVisible());

    // Default strip at scale 1: from x = 148 to width - 6, 28 high, centred vertically.
    EXPECT_EQ (toast.getToastBounds(), juce::Rectangle<int> (148, 6, 600 - 148 - 6, 28));

    sendClick (h.window, { 60, 20 });
    EXPECT_EQ (h.clicksBelow, 1);
    EXPECT_TRUE (toast.isToastVisible());

    // The same click must not do two things: it hides the toast, and the button's count stays at
    // 1.
    sendClick (h.window, { 300, 20 });
    EXPECT_EQ (h.clicksBelow, 1);
    EXPECT_FALSE (toast.isToastVisible());
    EXPECT_EQ (h.heard, (std::vector<bool> { false }));

    // Hidden, the strip lets clicks through too.
    sendClick (h.window, { 300, 20 });
    EXPECT_EQ (h.clicksBelow, 2);
}

TEST (UiKitToast, ListenersStartInStepAndHearTheDestructor)
{
    DiagnosticLog log;
    addTimedEntry (log, 1, "Warning", 1);
    std::vector<bool> heard;
    {
        ToastOverlay toast (&log, nullptr);
        toast.setOnVisibilityChanged ([&] (bool visible) { heard.push_back (visible); });
        EXPECT_EQ (heard, (std::vector<bool> { true }));
    }
    EXPECT_EQ (heard, (std::vector<bool> { true, false }));

    // Both logs may be null. The callback still hears the current state at once, and a tick finds
    // nothing to show.
    ToastOverlay quiet (nullptr, nullptr);
    quiet.setOnVisibilityChanged ([&] (bool visible) { heard.push_back (visible); });
    EXPECT_EQ (heard.back(), false);
    quiet.timerCallback();
    EXPECT_FALSE (quiet.isToastVisible());
}

TEST (UiKitToast, AnEmptyStripNeverDrawsAndHidesTheToast)
{
    ToastHarness h;
    addTimedEntry (h.first, 1, "Warning", 1);
    auto& toast = h.open();
    toast.setBoundsProvider ([] { return juce::Rectangle<int>(); });

    EXPECT_FALSE (toast.hitTest (300, 20));
    // Only 16 ms have passed and no lifetime is below 2000 ms, so it is the empty strip that hides
    // the toast.
    h.tickAt (h.now + 16);
    EXPECT_FALSE (toast.isToastVisible());

    // A provider's strip is used as given.
    toast.setBoundsProvider ([] { return juce::Rectangle<int> (10, 0, 100, 40); });
    addTimedEntry (h.first, 1, "Another warning", 2);
    h.tickAt (h.now + 1000);
    ASSERT_TRUE (toast.isToastVisible());
    EXPECT_TRUE (toast.hitTest (15, 5));
    EXPECT_FALSE (toast.hitTest (200, 5));
}

TEST (UiKitToast, AnEntryWithoutTextLeavesTheShownToastAlone)
{
    ToastHarness h;
    addTimedEntry (h.first, 1, "Warning", 1);
    auto& toast = h.open();

    // This entry is newer and of a higher level, and the tick is late enough for a poll, so only
    // its empty text keeps it from replacing the warning.
    addTimedEntry (h.first, 2, {}, 2);
    h.tickAt (h.now + 300);
    EXPECT_TRUE (toast.isToastVisible());
    EXPECT_EQ (toast.getMessage(), "Warning");
    EXPECT_EQ (toast.getLevel(), 1);
}

TEST (UiKitToast, PaintsTheMessageInItsLevelColourInsideTheStripOnly)
{
    for (const auto& [level, colour] : { std::pair (1, Palette::accentColour), std::pair (2, Palette::errorColour) })
    {
        DiagnosticLog log;
        addTimedEntry (log, level, "IIIIIIII HHHHHHHH", 1);
        ToastOverlay toast (&log, nullptr);
        toast.setScale (2.0f);
        toast.setSize (800, 80);
        const auto strip = toast.getToastBounds();
        // Twice the layout at scale 1: the left edge is 2 * 148 = 296, the right margin 12 and the
        // height 56, centred at (80 - 56) / 2 = 12.
        EXPECT_EQ (strip, juce::Rectangle<int> (24 + 260 + 12, 12, 800 - 24 - 260 - 24, 56));

        juce::Image image (juce::Image::ARGB, 800, 80, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            toast.paint (g);
        }

        auto exact = 0, outside = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 800; ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                if (! strip.contains (x, y) && pixel != juce::Colours::black)
                    ++outside;
                // Antialiased edges blend with the background and do not match, so only fully
                // covered pixels at full opacity count. The threshold of 20 leaves room for
                // differences in glyph shapes.
                if (pixel == colour)
                    ++exact;
            }

        EXPECT_GT (exact, 20) << level;
        EXPECT_EQ (outside, 0) << level;
    }
}
