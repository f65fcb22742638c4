#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>

/** The spectral view's geometry and the values its mouse gestures produce, as pure functions of
    sizes and values, shared by the view and by the tests that compute where to click. Times are
    in seconds; x is in the panel's own pixels. */
namespace SpectralViewLayout
{
    constexpr int padding = 8;

    /** The content area: the panel less its scaled padding on every side. */
    inline juce::Rectangle<int> contentBounds (int width, int height, float scale) noexcept
    {
        const auto p = (int) std::round ((float) padding * scale);
        return { p, p, juce::jmax (0, width - 2 * p), juce::jmax (0, height - 2 * p) };
    }

    inline float xForTime (float seconds, juce::Rectangle<int> content, float span) noexcept
    {
        return (float) content.getX() + seconds / span * (float) content.getWidth();
    }

    /** The time under x, at 0 left of the content and at most limitSeconds. */
    inline float timeAtX (float x, juce::Rectangle<int> content, float span, float limitSeconds) noexcept
    {
        if (content.getWidth() <= 0)
            return 0.0f;

        const auto t = (x - (float) content.getX()) / (float) content.getWidth() * span;
        return t < 0.0f ? 0.0f : juce::jmin (limitSeconds, t);
    }

    /** The zoom levels for a decay time, longest first: at most five, each shorter than the one
        before. */
    struct ZoomSpans
    {
        std::array<float, 5> spans {};
        int count = 0;
    };

    inline ZoomSpans zoomSpansFor (float decaySeconds) noexcept
    {
        const auto d = juce::jmax (0.001f, decaySeconds);
        ZoomSpans z;

        for (auto candidate : { d, juce::jmin (5.0f, d), juce::jmin (2.5f, d / 2.0f), 1.0f, 0.5f })
            if (z.count == 0 || candidate < z.spans[(size_t) z.count - 1])
                z.spans[(size_t) z.count++] = candidate;

        return z;
    }

    /** The zoom buttons' boxes (for hit tests: left and top inclusive). */
    inline juce::Rectangle<float> minusButton (juce::Rectangle<int> c, float scale) noexcept
    {
        return { (float) c.getRight() - 27.0f * scale, (float) c.getBottom() - 14.0f * scale, 12.0f * scale, 12.0f * scale };
    }

    inline juce::Rectangle<float> plusButton (juce::Rectangle<int> c, float scale) noexcept
    {
        return { (float) c.getRight() - 12.0f * scale, (float) c.getBottom() - 14.0f * scale, 12.0f * scale, 12.0f * scale };
    }

    inline bool hits (juce::Rectangle<float> box, juce::Point<float> p) noexcept
    {
        return p.x >= box.getX() && p.y >= box.getY() && p.x < box.getRight() && p.y < box.getBottom();
    }

    /** The icon's box: top right, as far from the top as the content is from the right. */
    inline juce::Rectangle<float> iconBox (int panelWidth, juce::Rectangle<int> c, float scale) noexcept
    {
        const auto size = 24.0f * scale;
        return { (float) c.getRight() - size, (float) (panelWidth - c.getRight()), size, size };
    }

    /** The grid step for a span: the candidate whose line count is nearest five. */
    inline float gridStep (float span) noexcept
    {
        float best = 4.0f;
        int bestLines = -1;

        for (auto step : { 0.025f, 0.05f, 0.1f, 0.5f, 1.0f, 2.0f, 4.0f })
        {
            const auto n = (int) std::floor (span / step);
            if (n < 1 || n > 8)
                continue;

            if (bestLines < 0 || std::abs (n - 5) < std::abs (bestLines - 5)
                || (std::abs (n - 5) == std::abs (bestLines - 5) && n > bestLines))
            {
                best = step;
                bestLines = n;
            }
        }

        return best;
    }

    /** The raw reverbTime for a time in a room of the given length, short of the full length. */
    inline float reverbFractionFor (float seconds, float irLengthSeconds) noexcept
    {
        return juce::jlimit (0.01f, 0.999f, seconds / irLengthSeconds);
    }

    /** The raw bpmReverbTime (eighth notes) for a time at a tempo, in quarter steps, short of
        the full length. */
    inline float beatUnitsFor (float seconds, double bpm) noexcept
    {
        const auto units = std::round ((double) seconds * (bpm / 30.0) * 4.0) / 4.0;
        return (float) juce::jlimit (0.25, 63.75, units);
    }

    /** The tapering gain at time t for a reverb time R and fade F (R < 0: no taper). */
    inline float taperGain (float t, float reverbSeconds, float fadeSeconds) noexcept
    {
        const auto fadeStart = reverbSeconds - fadeSeconds;

        if (reverbSeconds < 0.0f || t <= fadeStart)
            return 1.0f;
        if (t >= reverbSeconds || fadeStart >= reverbSeconds)
            return 0.0f;

        return (std::cos ((t - fadeStart) / fadeSeconds * juce::MathConstants<float>::pi) + 1.0f) * 0.5f;
    }

    /** fadeTime (ms) after a left drag by dx pixels: right shortens it. */
    inline float fadeTimeAfterDrag (float fadeAtPress, float dx, int contentWidth, float span) noexcept
    {
        const auto pixelsPerMs = (float) contentWidth / (span * 1000.0f);
        if (contentWidth <= 0 || pixelsPerMs <= 0.0f)
            return fadeAtPress;

        return juce::jlimit (1.0f, 1000.0f, fadeAtPress - dx / pixelsPerMs);
    }

    /** earlyLateMix after a right drag by dy pixels: up raises it. */
    inline float mixAfterDrag (float mixAtPress, float dy, int contentHeight) noexcept
    {
        if (contentHeight <= 0)
            return mixAtPress;

        return juce::jlimit (0.0f, 1.0f, mixAtPress - dy / (float) contentHeight);
    }
}

/** The spacetime view's geometry and drag, the same way. */
namespace SpacetimeViewLayout
{
    /** earlyLateMix after a vertical drag by dy pixels: down adds room. */
    inline float mixAfterDrag (float mixAtPress, float dy, int contentHeight) noexcept
    {
        if (contentHeight <= 0)
            return mixAtPress;

        return juce::jlimit (0.0f, 1.0f, mixAtPress + dy / (float) contentHeight);
    }
}
