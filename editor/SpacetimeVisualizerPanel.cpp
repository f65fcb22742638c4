/*
 * Draws arrival times on a linear axis of 0 to 50 ms across the content width, with heights
 * mirrored about the centre line. readValues() gathers everything the drawing depends on; the
 * timer compares it with lastDrawn to decide on a repaint, and paint() reads it afresh, so
 * repaints from other causes are current too. The mouse handlers do not draw: they set the mix
 * parameter, and the picture follows once a later tick reads a changed value.
 */
#include "editor/SpacetimeVisualizerPanel.h"

#include "core/LumiscaAudioProcessor.h"
#include "editor/PanelStyle.h"
#include "editor/SpectralViewLayout.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/KitPainting.h"

namespace
{
    constexpr float windowMs = 50.0f;

    // Linear in decibels, not in amplitude: -60 dB or less gives 0, -30 dB gives 0.5, and 0 dB or
    // more gives 1.
    float levelOfGain (float gainDb) noexcept
    {
        return juce::jlimit (0.0f, 1.0f, (gainDb + 60.0f) / 60.0f);
    }

    // Zero is left out because the source marker stands there; 50 ms itself is included.
    bool inWindow (float ms) noexcept
    {
        return ms > 0.0f && ms <= windowMs;
    }
}

// The comparison is exact. A field added to Drawn must be added here as well, or a change in it
// alone would not cause a repaint.
bool SpacetimeVisualizerPanel::Drawn::operator== (const Drawn& o) const noexcept
{
    return leftDelay == o.leftDelay && rightDelay == o.rightDelay && leftGainDb == o.leftGainDb && rightGainDb == o.rightGainDb
           && overallDelay == o.overallDelay && mix == o.mix && attenuationOn == o.attenuationOn
           && overallDelayOn == o.overallDelayOn && sampleRate == o.sampleRate;
}

SpacetimeVisualizerPanel::SpacetimeVisualizerPanel (LumiscaAudioProcessor& p) : processor (p)
{
    applyInsetPanelStyle (*this);

    icon = TessvaneDSP::loadEmbeddedDrawable ("direct_svg");
    if (icon != nullptr)
        icon->replaceColour (juce::Colours::black, juce::Colours::white);

    startTimer (timerIntervalMs);
}

SpacetimeVisualizerPanel::~SpacetimeVisualizerPanel()
{
    // Stopped first, so that no tick reads the members while they are being destroyed.
    stopTimer();
}

SpacetimeVisualizerPanel::Drawn SpacetimeVisualizerPanel::readValues() const
{
    Drawn d;
    d.leftDelay = processor.getLeftEarDelaySamples();
    d.rightDelay = processor.getRightEarDelaySamples();
    d.leftGainDb = processor.distanceGainDb[0].load();
    d.rightGainDb = processor.distanceGainDb[1].load();
    d.attenuationOn = processor.isDistanceAttenuationOn();
    d.overallDelayOn = processor.isOverallDistanceDelayOn();
    // Zeroed while the delay is off, so changes to a value that is not drawn cause no repaints.
    d.overallDelay = d.overallDelayOn ? processor.overallDelaySamples.load() : 0.0f;
    d.sampleRate = processor.currentSampleRate.load();
    d.mix = processor.getEarlyLateMix();
    return d;
}

void SpacetimeVisualizerPanel::timerCallback()
{
    const auto now = readValues();
    if (now == lastDrawn)
        return;

    // Values are loaded one by one, so a snapshot may mix old and new ones; the next tick then
    // finds a difference and repaints.
    lastDrawn = now;
    ++repaintsRequested;
    repaint();
}

void SpacetimeVisualizerPanel::paint (juce::Graphics& g)
{
    TessvaneDSPPanel::paint (g);

    const auto C = getContentBounds().toFloat();
    if (C.getWidth() <= 0.0f || C.getHeight() <= 0.0f)
        return;

    const auto s = scale;
    const auto v = readValues();
    const auto iconSquare = juce::Rectangle<float> (C.getRight() - 24.0f * s, C.getY(), 24.0f * s, 24.0f * s);

    const auto d = 1.0f - juce::jlimit (0.0f, 1.0f, v.mix);
    // The fallback rate avoids dividing by zero before a real one is set. At 44100 Hz, 441 samples
    // come to 10 ms.
    const auto sr = v.sampleRate > 0.0 ? v.sampleRate : 44100.0;
    const auto leftMs = (float) (v.leftDelay / sr * 1000.0), rightMs = (float) (v.rightDelay / sr * 1000.0);
    // With attenuation off, both ears are drawn at 0 dB, which is full height.
    const auto gL = v.attenuationOn ? v.leftGainDb : 0.0f, gR = v.attenuationOn ? v.rightGainDb : 0.0f;

    const auto cy = C.getY() + C.getHeight() / 2.0f;
    // A is the half height at 0 dB. With content 100 high and a mix of 0.25, the direct share is
    // 0.75 and A is 37.5.
    const auto A = C.getHeight() / 2.0f * d;
    const auto xOf = [&] (float ms) { return C.getX() + ms / windowMs * C.getWidth(); };

    // The wave from the source to the listener, fading by -6 dB per doubling of distance.
    if (v.overallDelayOn)
    {
        const auto D = (float) (v.overallDelay / sr * 1000.0);
        if (inWindow (D))
        {
            const auto G = (v.leftGainDb + v.rightGainDb) / 2.0f;
            juce::Path upper, lower;

            for (int i = 0; i <= 50; ++i)
            {
                const auto f = (float) i / 50.0f;
                // 2^(-G/6) is the distance ratio that loses G dB, and f moves evenly from 1 to
                // that ratio. For G = -12 the ratio is 4; halfway it is 2.5, giving about -7.9 dB
                // rather than -6.
                const auto level = v.attenuationOn ? juce::jlimit (-60.0f, 0.0f, -6.0f * std::log2 (1.0f + (std::pow (2.0f, -G / 6.0f) - 1.0f) * f))
                                                   : 0.0f;
                const auto amp = (level + 60.0f) / 60.0f * A;
                const auto x = C.getX() + f * D / windowMs * C.getWidth();

                if (i == 0)
                {
                    upper.startNewSubPath (x, cy - amp);
                    lower.startNewSubPath (x, cy + amp);
                }
                else
                {
                    upper.lineTo (x, cy - amp);
                    lower.lineTo (x, cy + amp);
                }
            }

            // Each outline drops to the centre line at the arrival time and returns along it to
            // the source, so the fill lies between curve and centre.
            for (auto* path : { &upper, &lower })
            {
                path->lineTo (xOf (D), cy);
                path->lineTo (C.getX(), cy);
                path->closeSubPath();
            }

            // The fade spans the whole content width, not just the wave, so a wave ending at 25 ms
            // stops at about half the starting alpha.
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x0d), C.getX(), cy,
                                                     juce::Colours::white.withAlpha ((juce::uint8) 0), C.getRight(), cy, false));
            g.fillPath (upper);
            g.fillPath (lower);
        }
    }

    // The source at 0 ms.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    g.fillRect (juce::Rectangle<float> (C.getX() - s, cy - A, 2.0f * s, 2.0f * A));

    // Time labels.
    g.setColour (juce::Colour (0xff808080).withAlpha ((juce::uint8) 0xcc));
    g.setFont (TessvaneDSP::makeNumericFont (9.0f * s));
    const auto p = (float) juce::roundToInt (2.0f * s), w = (float) juce::roundToInt (30.0f * s), h = (float) juce::roundToInt (12.0f * s);
    const std::pair<const char*, float> labels[] = { { "25ms", C.getX() + C.getWidth() / 2.0f + p }, { "50ms", C.getRight() - w - p } };

    for (auto [text, x] : labels)
    {
        const auto box = juce::Rectangle<float> (x, C.getY() + p, w, h).toNearestInt();
        // A label that would run under the icon's box is left out, whether or not the icon loaded.
        if (! box.isEmpty() && ! iconSquare.isEmpty() && box.toFloat().intersects (iconSquare))
            continue;
        g.drawFittedText (text, box, juce::Justification::left, 1, 1.0f);
    }

    // The direct sound at each ear.
    const auto X = std::abs (leftMs - rightMs) * 8.0f * s;
    const bool leftLater = leftMs > rightMs;
    const auto xl = xOf (leftMs), xr = xOf (rightMs);
    const auto leftSpan = leftLater ? juce::Range<float> (xl - s, xl + s + X) : juce::Range<float> (xl - s - X, xl + s);
    const auto rightSpan = leftLater ? juce::Range<float> (xr - s - X, xr + s) : juce::Range<float> (xr - s, xr + s + X);
    // Ears merge when both ends of their spans nearly coincide. At scale 1 and 400 pixels wide,
    // 0.05 ms apart gives 0.4 + 0.4 = 0.8 pixels, so they merge; 0.1 ms gives 1.6, so they do not.
    const bool merged = (inWindow (leftMs) || inWindow (rightMs))
                        && std::abs (leftSpan.getStart() - rightSpan.getStart()) < 1.5f * s
                        && std::abs (leftSpan.getEnd() - rightSpan.getEnd()) < 1.5f * s;

    if (merged)
    {
        const auto tm = (leftMs + rightMs) / 2.0f;
        // The mean is tested on its own, as one ear may lie inside the window and the mean just
        // past it.
        if (inWindow (tm))
        {
            const auto level = levelOfGain ((gL + gR) / 2.0f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
            g.fillRect (juce::Rectangle<float> (xOf (tm) - s, cy - A * level, 2.0f * s, 2.0f * A * level));
        }
    }
    else
    {
        if (inWindow (leftMs))
            drawEar (g, C, leftMs, gL, TessvaneDSP::Palette::leftChannel, leftLater, std::abs (leftMs - rightMs), cy, A);
        if (inWindow (rightMs))
            drawEar (g, C, rightMs, gR, TessvaneDSP::Palette::rightChannel, ! leftLater, std::abs (leftMs - rightMs), cy, A);
    }

    if (icon != nullptr && iconOpacity > 0.0f)
        icon->drawWithin (g, iconSquare, juce::RectanglePlacement::centred, iconOpacity);
}

void SpacetimeVisualizerPanel::drawEar (juce::Graphics& g, juce::Rectangle<float> C, float ms, float gainDb, juce::Colour c,
                                        bool later, float separationMs, float cy, float fullHeight) const
{
    const auto s = scale;
    const auto x = C.getX() + ms / windowMs * C.getWidth();
    const auto level = levelOfGain (gainDb);
    const auto top = cy - fullHeight * level, bottom = cy + fullHeight * level;
    const auto X = separationMs * 8.0f * s;

    // Too small a gap to show a direction gives a plain bar. At scale 1 the pixel test decides,
    // below 0.125 ms; above scale 1.25 the 0.1 ms test does.
    if (separationMs < 0.1f || X < 1.0f)
    {
        const auto bar = juce::Rectangle<float> (x - s, top, 2.0f * s, bottom - top);
        g.setColour (c.withAlpha ((juce::uint8) 0x80));
        g.fillRect (bar);
        g.setColour (c.withAlpha ((juce::uint8) 0xb2));
        g.drawRect (bar, 1.0f);
        return;
    }

    // An arrow pointing later for the later ear, earlier for the other.
    const auto dir = later ? 1.0f : -1.0f;
    const auto back = x - dir * s, front = x + dir * s;
    juce::Path arrow;
    arrow.startNewSubPath (back, top);
    arrow.lineTo (back, bottom);
    arrow.lineTo (front, bottom);
    // A quadratic curve reaches only halfway to its control point, so the tip lies X / 2 beyond
    // the front edge: 2 pixels for a gap of 0.5 ms at scale 1.
    arrow.quadraticTo (front + dir * X, cy, front, top);
    arrow.closeSubPath();

    g.setColour (c.withAlpha ((juce::uint8) 0x80));
    g.fillPath (arrow);
    g.setColour (c.withAlpha ((juce::uint8) 0xb2));
    g.strokePath (arrow, juce::PathStrokeType (1.0f));
}

void SpacetimeVisualizerPanel::mouseDown (const juce::MouseEvent& event)
{
    const auto c = getContentBounds();
    const auto p = event.position;
    // Only a press inside the content starts a drag; the pointer may then leave it and the drag
    // goes on.
    dragging = p.x >= (float) c.getX() && p.y >= (float) c.getY() && p.x < (float) c.getRight() && p.y < (float) c.getBottom();
    dragStartY = p.y;
    mixAtPress = processor.getEarlyLateMix();
}

void SpacetimeVisualizerPanel::mouseDrag (const juce::MouseEvent& event)
{
    const auto c = getContentBounds();
    if (! dragging || c.getHeight() <= 0)
        return;

    if (auto* parameter = processor.parameters.getParameter (ParameterIds::earlyLateMix))
    {
        const auto& range = parameter->getNormalisableRange();
        // Measured from the press, not from the last event, so rounding does not build up. With
        // content 200 high and a mix of 0.5 at the press, 50 pixels down gives 0.75.
        const auto value = SpacetimeViewLayout::mixAfterDrag (mixAtPress, event.position.y - dragStartY, c.getHeight());
        // The value is snapped in the parameter's own units, then converted, because
        // setValueNotifyingHost() expects 0 to 1.
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    }
}

void SpacetimeVisualizerPanel::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}
