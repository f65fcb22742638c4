/*
 * Draws a rotating three-quarter arc: start() shows it and starts a timer, each tick moves the
 * angle on, and paint() draws the arc from that angle.
 */
#include "ui_kit/LoadingSpinner.h"

#include "ui_kit/Palette.h"

namespace TessvaneDSP
{
LoadingSpinner::LoadingSpinner()
{
    setVisible (false);
    setInterceptsMouseClicks (false, false);
}

void LoadingSpinner::start()
{
    angle = 0.0f;
    setVisible (true);
    startTimer (50);
    repaint();
}

void LoadingSpinner::timerCallback()
{
    // Twelve ticks of 30 degrees at 50 ms make one turn in 600 ms.
    angle += 30.0f;
    if (angle >= 360.0f)
        angle -= 360.0f;
    repaint();
}

void LoadingSpinner::paint (juce::Graphics& g)
{
    // Insetting by the full stroke width keeps the outer half of the stroke inside the bounds.
    const auto t = 2.0f * scale;
    const auto area = getLocalBounds().toFloat().reduced (t);
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    const auto radius = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;
    const auto from = juce::degreesToRadians (angle);

    juce::Path arc;
    arc.addCentredArc (area.getCentreX(), area.getCentreY(), radius, radius, 0.0f, from, from + 4.712389f, true);

    g.setColour (Palette::controlActive);
    g.strokePath (arc, juce::PathStrokeType (t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace TessvaneDSP
