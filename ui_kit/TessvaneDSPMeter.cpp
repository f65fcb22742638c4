/*
 * Polls the level, peak, reference and marker callbacks on a timer, clamps each reading to the
 * meter range and keeps the results as the state that painting works from. A tick compares the new
 * readings with the stored ones and asks for a repaint when one has moved enough to see or the
 * clip state flips. Painting stacks its layers from the background up to the marker, and later
 * layers cover earlier ones, so their order matters.
 */
#include "ui_kit/TessvaneDSPMeter.h"

#include "ui_kit/Palette.h"

namespace TessvaneDSP
{
namespace
{
    float clampDb (float db)
    {
        return juce::jlimit (TessvaneDSPMeter::minDb, TessvaneDSPMeter::maxDb, db);
    }
}

TessvaneDSPMeter::TessvaneDSPMeter (LevelSource level, LevelSource peak, LevelSource reference)
    : levelSource (std::move (level)), peakSource (std::move (peak)), referenceSource (std::move (reference))
{
    startTimer (tickIntervalMs);
}

TessvaneDSPMeter::~TessvaneDSPMeter()
{
    stopTimer();
}

void TessvaneDSPMeter::setFlagSource (std::function<bool()> source)
{
    flagSource = std::move (source);
}

void TessvaneDSPMeter::timerCallback()
{
    const auto level = levelSource != nullptr ? clampDb (levelSource()) : -120.0f;
    const auto peak = peakSource != nullptr ? clampDb (peakSource()) : minDb;
    const auto reference = referenceSource != nullptr ? clampDb (referenceSource()) : -120.0f;

    auto changed = std::abs (level - shownLevel) > 0.3f || std::abs (reference - shownReference) > 0.3f;
    shownLevel = level;
    shownReference = reference;

    if (markerSource != nullptr)
    {
        const auto marker = clampDb (markerSource());
        changed = changed || std::abs (marker - shownMarker) > 0.3f;
        shownMarker = marker;
    }

    // A peak up to 0.5 dB under the line still counts as holding: with the line at -10, a peak of
    // -10.4 moves it to -10.4 and restarts the count, while -11 lets it run.
    if (peak >= heldPeak - 0.5f)
    {
        changed = changed || std::abs (peak - heldPeak) > 0.3f;
        heldPeak = peak;
        holdCounter = 0;
    }
    else
    {
        // Hold, then fall 1 dB per tick until the line meets the peak again.
        ++holdCounter;
        // With the defaults 2000 / 33 is 60 in whole numbers, so the line starts to fall on the
        // 61st tick.
        if (holdCounter > peakHoldMs / tickIntervalMs)
        {
            heldPeak = juce::jmax (peak, heldPeak - 1.0f);
            changed = true;
        }
    }

    const auto wasClipping = clipping;
    clipping = peak >= -0.5f;

    if (changed || clipping != wasClipping)
    {
        ++repaintRequests;
        repaint();
    }
}

void TessvaneDSPMeter::paint (juce::Graphics& g)
{
    const auto s = scale;
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    const auto x0 = 8.0f * s;
    const auto top = juce::jmin (H, 8.0f * s);
    const auto w = W - 8.0f * s;
    const auto h = H - top;
    // y grows downwards: with top 8 and h 120, 0 dB gives 8, -30 gives 68 and -60 gives 128.
    const auto yFor = [&] (float db) { return top + h - h * (clampDb (db) + 60.0f) / 60.0f; };

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (x0, top, w, h, 2.0f * s);

    const auto level = clampDb (shownLevel);
    const auto reference = clampDb (shownReference);

    const auto comparing = showComparison && referenceSource != nullptr && shownReference > minDb
                        && std::abs (shownReference - shownLevel) > 0.5f;
    const auto above = comparing && level > reference;
    const auto below = comparing && level < reference;

    // Above the reference, the bar stops there and the overlay paints the rest, so -10 against -20
    // fills to -20 and tints the 10 dB between.
    const auto fillTop = above ? reference : level;
    const auto filled = (fillTop + 60.0f) * h / 60.0f;
    auto free = h;

    if (filled > 0.0f)
    {
        const auto barHeight = juce::jmin (h, filled);
        free = h - barHeight;

        if (cleanStyle)
        {
            g.setColour (Palette::controlActive);
        }
        else
        {
            // The gradient spans the whole track, not the bar, so a colour stays at its dB value:
            // stop 0.25 is -45 dB and 0.55 is -27 dB.
            juce::ColourGradient gradient (Palette::meterMinValue, 0.0f, top + h, Palette::meterMaxValue, 0.0f, top, false);
            gradient.addColour (0.25, Palette::meterLowMid);
            gradient.addColour (0.55, Palette::meterHighMid);
            g.setGradientFill (gradient);
        }

        g.fillRect (x0, top + h - barHeight, w, barHeight);
    }

    if (above || below)
    {
        const auto y1 = yFor (above ? level : reference);
        const auto y2 = yFor (above ? reference : level);

        if (y2 > y1)
        {
            if (above)
                g.setColour (juce::Colour (flagSource != nullptr && flagSource() ? 0xccffff00u : 0xcc00ff00u));
            else
                g.setColour (juce::Colour (0x99ff0000u));

            g.fillRect (x0, y1, w, y2 - y1);
        }
    }

    if (heldPeak > minDb)
    {
        g.setColour (heldPeak >= 0.0f ? juce::Colour (0xffff0000u) : juce::Colours::white);
        g.fillRect (x0, yFor (heldPeak) - s, w, 2.0f * s);
    }

    if (clipping)
    {
        g.setColour (juce::Colour (0xffff0000u));
        // The strip shrinks to the unfilled height, so it does not cover a nearly full bar.
        g.fillRect (x0, top, w, juce::jmin (free, 4.0f * s));
    }

    if (markerSource != nullptr && shownMarker > minDb)
    {
        const auto y = yFor (shownMarker);
        juce::Path marker;
        marker.addTriangle (x0, y, x0 - 5.196f * s, y - 3.0f * s, x0 - 5.196f * s, y + 3.0f * s);
        g.setColour (markerColour);
        g.fillPath (marker);
    }
}
} // namespace TessvaneDSP
