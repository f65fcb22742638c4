/*
 * Turns the analyser's band levels into a live bar chart with a colour swatch and text readouts.
 * The timer is the one place that asks for a new analysis: it fills bands, then eases
 * smoothedBands towards it. paint() only reads, taking the bars and swatch from smoothedBands but
 * the total from the analyser's own levels, so the two can differ for a moment. The analyser is
 * held by reference and must outlive the component.
 */
#include "editor/FFTRingBufferTestComponent.h"

#include "ui_kit/FrequencyColourMap.h"

FFTRingBufferTestComponent::FFTRingBufferTestComponent (SpectrumAnalyser& a)
    : analyser (a),
      bands ((size_t) SpectrumAnalyser::numBands, 0.0f),
      smoothedBands ((size_t) SpectrumAnalyser::numBands, 0.0f)
{
    setName ("spectrumMonitor");
    startTimer (16);
}

FFTRingBufferTestComponent::~FFTRingBufferTestComponent()
{
    // The callback uses the band vectors and the analyser, so it has to stop before the members
    // go.
    stopTimer();
}

void FFTRingBufferTestComponent::timerCallback()
{
    // Writes through a bare pointer; the constructor gave bands its numBands elements for this.
    analyser.analyseLatest (bands.data());

    // One-pole smoothing: a band that jumps from 0 to 1 reads 0.3, 0.51, then 0.657 on successive
    // ticks.
    for (size_t i = 0; i < bands.size(); ++i)
        smoothedBands[i] = 0.7f * smoothedBands[i] + 0.3f * bands[i];

    // Hidden, it keeps its smoothing current but draws nothing.
    if (isShowing())
        repaint();
}

void FFTRingBufferTestComponent::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();

    g.setColour (juce::Colour (0xf01a1a2e));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 8.0f);
    g.setColour (juce::Colour (0x4cffffff));
    // Inset by 1 so that the 2 px stroke stays inside the bounds.
    g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, W - 2.0f), juce::jmax (0.0f, H - 2.0f), 8.0f, 2.0f);

    const auto titleHeight = juce::jmin (H, 25.0f);
    g.setColour (juce::Colours::white);
    g.setFont (14.0f);
    g.drawText ("Spectrum Monitor (` to close)", juce::Rectangle<float> (0.0f, 0.0f, W, titleHeight), juce::Justification::centred);

    const auto count = (int) smoothedBands.size();
    const auto& centres = analyser.getBandCentres();
    const auto top = titleHeight + 5.0f;
    const auto Wc = juce::jmax (0.0f, W - 20.0f), Hc = juce::jmax (0.0f, H - titleHeight - 10.0f);
    // Bars share the left 70 % of the content and the swatch takes the rest: at W = 420, Wc is
    // 400, the bars span 280 and the swatch is 100 wide from x = 300.
    const auto colW = 0.7f * Wc / (float) count;
    const auto baseline = top + Hc - 20.0f;

    for (int j = 0; j < count; ++j)
    {
        const auto f = centres[(size_t) j];
        const auto c = FrequencyColourMap::colourForFrequency (f, 20.0f, 20000.0f);
        const auto value = smoothedBands[(size_t) j];
        // The threshold keeps log10 away from zero; 0.0001 is itself -80 dB, so the floor joins
        // without a step.
        const auto dB = value > 0.0001f ? 20.0f * std::log10 (value) : -80.0f;
        // Maps -60..0 dB to 0..1 of the bar height: a value of 0.1 is -20 dB and fills two thirds,
        // and levels above 1 stop at the top.
        const auto barHeight = juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f) * (Hc - 20.0f);
        const auto bar = juce::Rectangle<float> (10.0f + (float) j * colW + 2.0f, baseline - barHeight, colW - 4.0f, barHeight);

        g.setColour (c);
        g.fillRoundedRectangle (bar, 2.0f);
        g.setColour (juce::Colour ((juce::uint8) (c.getRed() / 1.3f), (juce::uint8) (c.getGreen() / 1.3f), (juce::uint8) (c.getBlue() / 1.3f)));
        g.drawRoundedRectangle (bar, 2.0f, 1.0f);

        // With more than eight bands only every second one is labelled, as the columns get too
        // narrow.
        if (j % 2 == 0 || count <= 8)
        {
            g.setColour (juce::Colour (0xff808080));
            g.setFont (9.0f);
            const auto text = f >= 1000.0f ? juce::String (f / 1000.0f, 1) + "k" : juce::String ((int) f);
            g.drawText (text, juce::Rectangle<int> ((int) (10.0f + (float) j * colW), (int) (top + Hc - 18.0f), (int) colW, 16),
                        juce::Justification::centred);
        }
    }

    // The colour the spectral view would give this spectrum, and readouts.
    const auto swatchColour = FrequencyColourMap::spectrumColour (smoothedBands.data(), centres.data(), count, 20.0f, 20000.0f);
    const auto swatch = juce::Rectangle<float> (0.7f * Wc + 20.0f, top, juce::jmax (0.0f, Wc - 0.7f * Wc - 20.0f), juce::jmin (60.0f, Hc));
    g.setColour (swatchColour);
    g.fillRoundedRectangle (swatch, 6.0f);
    g.setColour (juce::Colour (0x80ffffff));
    g.drawRoundedRectangle (swatch, 6.0f, 1.0f);

    // Linear levels are added before the conversion to dB: two bands at 0.5 make 1.0, shown as 0
    // dB.
    float sum = 0.0f;
    for (auto v : analyser.getBandLevels())
        sum += v;

    auto y = swatch.getBottom();
    auto remaining = juce::jmax (0.0f, H - y);
    const auto gap = juce::jmin (remaining, 10.0f);
    y += gap;
    remaining -= gap;

    // Each call takes its height from what remains, so lines shrink to nothing at the bottom edge:
    // 40 px left gives 18, 18, 4 and 0.
    const auto line = [&] (const juce::String& text, juce::Colour colour, float fontHeight, float lineHeight)
    {
        const auto height = juce::jmin (remaining, lineHeight);
        g.setColour (colour);
        g.setFont (fontHeight);
        g.drawText (text, juce::Rectangle<float> (swatch.getX(), y, swatch.getWidth(), height), juce::Justification::left);
        y += height;
        remaining -= height;
    };

    line ("Blended: " + juce::String::formatted ("#%02X%02X%02X", swatchColour.getRed(), swatchColour.getGreen(), swatchColour.getBlue()),
          juce::Colours::white, 12.0f, 18.0f);
    line ("Total: " + juce::String (sum > 0.0001f ? 20.0f * std::log10 (sum) : -80.0f, 1) + " dB", juce::Colours::white, 12.0f, 18.0f);
    line ("SR: " + juce::String ((int) analyser.getSampleRate()) + " Hz", juce::Colour (0xff808080), 10.0f, 16.0f);
    line ("FFT: " + juce::String (SpectrumAnalyser::fftSize), juce::Colour (0xff808080), 10.0f, 16.0f);
}
