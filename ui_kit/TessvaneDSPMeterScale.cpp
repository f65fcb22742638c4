/*
 * Draws a tick and a label for each mark and a unit text under them, with ticks and unit placed
 * from the same top and span so they stay aligned as the size changes.
 */
#include "ui_kit/TessvaneDSPMeterScale.h"

#include "ui_kit/Fonts.h"
#include "ui_kit/Palette.h"

namespace TessvaneDSP
{
namespace
{
    int roundHalfAway (float v) { return (int) std::round (v); }

    struct ScaleSpan
    {
        int top, span;
    };

    // Both cuts are capped by the height that is left, so the span cannot go negative: height 200,
    // scale 1 and reserve 28 give top 8 and span 164.
    ScaleSpan spanFor (int height, float s, int reserve)
    {
        const auto top = juce::jmin (height, roundHalfAway (8.0f * s));
        const auto span = height - top - juce::jmin (height - top, roundHalfAway ((float) reserve * s));
        return { top, span };
    }
}

float TessvaneDSPMeterScale::yForDb (float dB) const
{
    const auto [top, span] = spanFor (getHeight(), scale, unitReserve);
    // With top 8 and span 164, -30 dB gives t = 0.5 and y = 90; equal limits would divide by zero.
    const auto t = (dB - minDb) / (maxDb - minDb);
    return (1.0f - t) * (float) span + (float) top;
}

void TessvaneDSPMeterScale::paint (juce::Graphics& g)
{
    const auto s = scale;
    const auto W = getWidth();
    const auto [top, span] = spanFor (getHeight(), s, unitReserve);
    const auto bottom = top + span;
    const auto colour = cleanStyle ? Palette::textMuted : Palette::textSecondary;
    const auto font = makeNumericFont (14.0f * s);
    const auto textX = roundHalfAway ((float) (tickLength + 4) * s);

    g.setColour (colour);
    g.setFont (font);

    for (const auto& mark : marks)
    {
        const auto y = yForDb ((float) mark.dB);
        g.drawLine (0.0f, y, (float) tickLength * s, y, s);
        g.drawText (mark.label, textX, juce::roundToInt (y) - roundHalfAway (7.0f * s), W - textX,
                    roundHalfAway (14.0f * s), juce::Justification::centredLeft, true);
    }

    g.drawText (unitText, textX, bottom + roundHalfAway ((float) unitGap * s), W - textX, roundHalfAway (20.0f * s),
                juce::Justification::centredLeft, true);
}
} // namespace TessvaneDSP
