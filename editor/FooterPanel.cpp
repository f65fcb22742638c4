/*
 * Shows the state of two diagnostic logs as badges, beside text for the convolver mode, renderer
 * and build. A timer polls the logs' change counters; when one moves it recounts the levels, may
 * start a short flash and repaints the badges, which draw purely from the footer's fields. The
 * same timer runs faster while a flash fades. A press on the badges opens or closes a call-out
 * list that reads the same logs, so the destructor has to silence that list before the logs can
 * go.
 */
#include "editor/FooterPanel.h"

#include "core/ConvolverModes.h"
#include "editor/EditorLayout.h"
#include "editor/LumiscaAudioProcessorEditor.h"
#include "ui_kit/CallOutBoxLauncher.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"

using TessvaneDSP::Palette;

namespace
{
    const juce::Colour labelColour = Palette::textMuted;

    // Level 0, 1, 2 rank by severity; anything else ranks below them all.
    int rankOf (int level) { return juce::isPositiveAndBelow (level, 3) ? level : -1; }

    /** The most severe level held in the log, or -2 for an empty or missing log. */
    int highestLevel (const DiagnosticLog* log)
    {
        if (log == nullptr || log->entries.empty())
            return -2;

        // Starting from a real entry keeps -2 for "nothing held": a log with only unknown levels
        // returns one of those. Levels 0, 7, 1 rank 0, -1, 1, so the result is 1.
        auto best = log->entries.front().level;
        for (const auto& entry : log->entries)
            if (rankOf (entry.level) > rankOf (best))
                best = entry.level;
        return best;
    }
}

FooterPanel::FooterPanel (LumiscaAudioProcessor& p, DiagnosticLog* processLogToShow, DiagnosticLog* instanceLogToShow)
    : processor (p), processLog (processLogToShow), instanceLog (instanceLogToShow)
{
    // The window background shows through; only the footer's own items paint.
    setFillBackground (false);
    setDrawBorder (false);
    setPadding (0);
    margin = EditorLayout::panelMargin;

    for (auto* label : { &modeLabel, &rendererLabel, &buildLabel })
    {
        label->setJustificationType (juce::Justification::centredRight);
        label->setColour (juce::Label::textColourId, labelColour);
        label->setFont (TessvaneDSP::makeFont (11.9f));
        label->setInterceptsMouseClicks (true, false);   // for the tooltip of a shortened text
        addAndMakeVisible (*label);
    }

    badges.setComponentID (EditorWidgetIds::notificationBadges);
    buildLabel.setComponentID (EditorWidgetIds::buildInfoLabel);
    addAndMakeVisible (badges);

    modeLabel.setText ("Mode Unknown", juce::dontSendNotification);
    rendererLabel.setText ("Renderer: --", juce::dontSendNotification);
    buildLabel.setText (makeBuildInfoText(), juce::dontSendNotification);

    // timerRate starts at 0, so this first call always starts the timer. The counts stay at zero
    // until the first tick, about 250 ms later, which also picks up entries logged before the
    // footer existed, provided the log's changeCount is no longer 0.
    updateTimerRate();
}

FooterPanel::~FooterPanel()
{
    stopTimer();

    // The list reads the processor's log through its own timer, and its box goes only on a later
    // turn of the message loop: stop the reading now, so it never touches a log that is gone.
    if (auto* list = popupList.getComponent())
        list->getContent().stopTimer();

    // Hidden first because dismiss() does not delete the box at once. The safe pointer is null if
    // the user has already closed it.
    if (auto* box = popupBox.getComponent())
    {
        box->setVisible (false);
        box->dismiss();
    }
}

juce::String FooterPanel::rendererStatusText (int status)
{
    // Indexed by the status number, so the order is fixed and the bound below must match the five
    // entries. A status of -1 or 5 gives "Unknown".
    static const char* const texts[] = { "Not tested", "Testing...", "OpenGL", "Software", "Software (user choice)" };
    return juce::isPositiveAndBelow (status, 5) ? juce::String (texts[status]) : juce::String ("Unknown");
}

juce::String FooterPanel::makeBuildInfoText()
{
    return juce::String ("v") + LUMISCA_VERSION_STRING + " [" + LUMISCA_COMMIT + "] " + LUMISCA_BUILD_CONFIG;
}

void FooterPanel::resized()
{
    const auto s = scale;
    const auto w = getWidth(), h = getHeight();
    const auto bh = juce::roundToInt (28.0f * s), bw = juce::roundToInt (130.0f * s);
    const auto used = juce::jmin (w, bw);

    // The badges keep their full size and are centred on the width they get: at scale 1 a footer
    // 100 wide puts them at x = -15, cut equally at both sides.
    badges.setBounds ((used - bw) / 2, (h - bh) / 2, bw, bh);

    // The remaining width is handed out from the right, build text first, then renderer, then
    // mode, so the mode label is the first to vanish. At scale 1 and w = 500, 362 remains after
    // the badges and gap: build gets 250, renderer 112 and mode 0.
    auto rest = w - used;
    rest -= juce::jmin (rest, juce::roundToInt (8.0f * s));

    const auto wb = juce::jmin (rest, juce::roundToInt (250.0f * s));
    rest -= wb;
    const auto wr = juce::jmin (rest, juce::roundToInt (180.0f * s));
    rest -= wr;
    const auto wm = juce::jmin (rest, juce::roundToInt (100.0f * s));

    const auto y = badges.getY();
    buildLabel.setBounds (w - wb, y, wb, bh);
    rendererLabel.setBounds (w - wb - wr, y, wr, bh);
    modeLabel.setBounds (w - wb - wr - wm, y, wm, bh);

    // The toast is laid over these two labels, so they give way to it; the build text stays
    // visible.
    modeLabel.setVisible (! toastVisible);
    rendererLabel.setVisible (! toastVisible);
    buildLabel.setColour (juce::Label::textColourId, labelColour);
}

void FooterPanel::setConvolverMode (int mode)
{
    convolverMode = mode;
    modeLabel.setText ("Mode " + getConvolverModeName (mode), juce::dontSendNotification);
}

void FooterPanel::setRendererStatus (int status, bool forcedFailure)
{
    // The status is kept even when the forced failure replaces its text, so getRendererStatus()
    // still returns what was passed in.
    rendererStatus = status;
    forcedOpenGLFailed = forcedFailure;

    if (forcedFailure)
    {
        rendererLabel.setText ("Renderer: Software (force_opengl failed)", juce::dontSendNotification);
        rendererLabel.setColour (juce::Label::textColourId, Palette::accentColour);
    }
    else
    {
        rendererLabel.setText ("Renderer: " + rendererStatusText (status), juce::dontSendNotification);
        // Undoes the accent colour that an earlier forced failure may have left.
        rendererLabel.setColour (juce::Label::textColourId, labelColour);
    }
}

void FooterPanel::setToastVisible (bool visible)
{
    if (visible == toastVisible)
        return;

    toastVisible = visible;
    // The size has not changed, so no layout would follow by itself; resized() is what applies the
    // flag to the labels.
    resized();
    repaint();
}

int FooterPanel::countBothLogs (int level) const
{
    // A null log counts as empty.
    return (processLog != nullptr ? processLog->countEntriesWithLevel (level) : 0)
         + (instanceLog != nullptr ? instanceLog->countEntriesWithLevel (level) : 0);
}

void FooterPanel::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const bool processChanged = processLog != nullptr && processLog->changeCount != lastProcessChangeCount;
    const bool instanceChanged = instanceLog != nullptr && instanceLog->changeCount != lastInstanceChangeCount;

    if (processChanged || instanceChanged)
    {
        // The flash shows the most severe level still held, not the level of the newest entry.
        const auto fromProcess = highestLevel (processLog), fromInstance = highestLevel (instanceLog);
        // The process log wins ties. The -2 tests are needed because rankOf() gives -1 both for an
        // empty log and for an unknown level: with an empty process log and a level 7 in the
        // instance log, only the test for -2 selects the 7.
        const auto level = (fromInstance != -2 && (fromProcess == -2 || rankOf (fromInstance) > rankOf (fromProcess)))
                               ? fromInstance : fromProcess;

        // A running flash is not replaced by a less severe one, but an equal or higher rank
        // restarts it at full strength. When both logs are empty, as after clearing, the counts
        // update without a flash.
        if (level != -2 && ! (flashAlpha > 0.0f && rankOf (level) < flashRank))
        {
            flashColour = TessvaneDSP::notificationLevelColour (level);
            flashAlpha = 0.1f;
            flashStartMs = now;
            flashRank = rankOf (level);
            updateTimerRate();
        }

        for (int i = 0; i < 3; ++i)
            counts[(size_t) i] = countBothLogs (i);

        // Remembered even when no flash started, otherwise every tick would count the same change
        // again.
        if (processLog != nullptr)  lastProcessChangeCount = processLog->changeCount;
        if (instanceLog != nullptr) lastInstanceChangeCount = instanceLog->changeCount;
        badges.repaint();
    }

    if (flashAlpha > 0.0f)
    {
        // The fade is linear over 200 ms: 0.1 at the start, 0.05 after 100 ms. A flash begun in
        // this same tick has an elapsed time of 0 and so keeps its full alpha.
        const auto elapsed = now - flashStartMs;

        if (elapsed >= 200.0)
        {
            flashAlpha = 0.0f;
            flashRank = -1;
            // Called after flashAlpha is cleared, since the rate is derived from it.
            updateTimerRate();
        }
        else
        {
            flashAlpha = 0.1f * (float) (1.0 - elapsed / 200.0);
        }

        badges.repaint();
    }
}

// Picks 33 ms ticks while a flash is fading, about six steps in its 200 ms, and 250 ms ticks
// otherwise, so a log change can take a quarter of a second to show. Call it whenever flashAlpha
// moves to or from zero. The timer is restarted only when the rate differs, because a restart
// begins the interval afresh.
void FooterPanel::updateTimerRate()
{
    juce::ignoreUnused (processor);
    const auto wanted = flashAlpha > 0.0f ? 30 : 4;

    if (wanted != timerRate)
    {
        timerRate = wanted;
        startTimer (wanted == 30 ? 33 : 250);
    }
}

void FooterPanel::toggleNotificationList()
{
    if (processLog == nullptr && instanceLog == nullptr)
        return;

    if (auto* box = popupBox.getComponent())
    {
        box->dismiss();
        // The dismissed box may live a little longer; forgetting it here lets the next press open
        // a new one instead of dismissing the old one again. popupList stays set, so the
        // destructor can still reach the list while it exists.
        popupBox = nullptr;
        return;
    }

    auto container = std::make_unique<TessvaneDSP::NotificationPopupContainer> (processLog, instanceLog, scale);
    // Taken before the move, which leaves container empty.
    popupList = container.get();
    popupBox = TessvaneDSP::showInCallOutBox (std::move (container), this, badges.getScreenBounds());
}

void FooterPanel::Badges::paint (juce::Graphics& g)
{
    const auto s = owner.scale;
    const auto area = getLocalBounds().toFloat();

    if (area.isEmpty())
        return;

    const auto corner = 3.0f * s;
    const auto x = area.getX(), w = area.getWidth(), h = area.getHeight();
    const auto cy = area.getCentreY();

    g.setColour (Palette::backgroundMain);
    g.fillRoundedRectangle (area, corner);

    // Painted over the background but under the icons and numbers, so the flash tints the area
    // without dimming them.
    if (owner.flashAlpha > 0.0f)
    {
        g.setColour (owner.flashColour.withAlpha (owner.flashAlpha));
        g.fillRoundedRectangle (area, corner);
    }

    if (hovered)
        TessvaneDSP::drawHoverSheen (g, area, corner);

    g.setColour (Palette::controlInactive.withAlpha ((juce::uint8) 0x4c));
    // The half-pixel inset keeps the 1 px outline whole within the component.
    g.drawRoundedRectangle (x + 0.5f, area.getY() + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), corner, 1.0f);

    g.setFont (TessvaneDSP::makeFont (18.0f * s));

    for (int level = 0; level < 3; ++level)
    {
        const auto count = owner.counts[(size_t) level];
        // Slots are 42 apart: at scale 1 the icons start at 6, 48 and 90 and are 10 wide, with the
        // numbers 14 further in, at 20, 62 and 104.
        const auto ix = x + (6.0f + 42.0f * (float) level) * s;
        const auto cx = ix + 5.0f * s;
        g.setColour (count > 0 ? TessvaneDSP::notificationLevelColour (level) : Palette::textDisabled);

        if (level == DiagnosticLog::warning)
        {
            juce::Path triangle;
            triangle.addTriangle (cx, cy - 5.0f * s, ix, cy + 5.0f * s, ix + 10.0f * s, cy + 5.0f * s);
            g.strokePath (triangle, juce::PathStrokeType (1.0f));
            g.fillRect (juce::Rectangle<float> (cx - 0.6f * s, cy - 1.5f * s, 1.2f * s, 3.0f * s));
            g.fillEllipse (cx - 0.8f * s, cy + 2.5f * s - 0.8f * s, 1.6f * s, 1.6f * s);
        }
        else
        {
            g.drawEllipse (ix, cy - 5.0f * s, 10.0f * s, 10.0f * s, 1.0f);

            if (level == DiagnosticLog::info)
            {
                g.fillEllipse (cx - 0.8f * s, cy - 2.25f * s - 0.8f * s, 1.6f * s, 1.6f * s);
                g.fillRect (juce::Rectangle<float> (cx - 0.6f * s, cy - 0.75f * s, 1.2f * s, 3.5f * s));
            }
            else
            {
                g.drawLine (ix + 2.8f * s, cy - 2.2f * s, ix + 7.2f * s, cy + 2.2f * s, 1.0f);
                g.drawLine (ix + 7.2f * s, cy - 2.2f * s, ix + 2.8f * s, cy + 2.2f * s, 1.0f);
            }
        }

        // The last argument turns off the ellipsis, so a number too wide for its box is not
        // shortened to dots.
        g.drawText (juce::String (count), juce::Rectangle<float> (ix + 14.0f * s, cy - 9.0f * s, 20.0f * s, 18.0f * s),
                    juce::Justification::centredLeft, false);
    }

    // Measured from the right edge, unlike the slots, which are measured from the left.
    const auto px = x + w - 10.0f * s;
    juce::Path chevron;
    chevron.addTriangle (px - 3.0f * s, cy - 1.5f * s, px + 3.0f * s, cy - 1.5f * s, px, cy + 1.5f * s);
    g.setColour (Palette::textSecondary.withAlpha (0.7f));
    g.fillPath (chevron);
}
